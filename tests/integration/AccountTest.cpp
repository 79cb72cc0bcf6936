// Accounts and bans through the chat commands: register, log in (and only then
// edit), change the password, remove the account; Accounts.dat never holds a
// password and cleartext files of an earlier version are converted at start;
// banplayer and banip refuse the next join, never the connected player.
#include "MapDownload.h"
#include "OperatorSteps.h"

#include <cctype>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace vxtest;
using namespace vxtest::ops;

namespace {

const std::string BANNED = "You have been banned from this server.";

// Accounts.dat as names and credentials; fails on anything that is not a
// name line followed by an Argon2id credential line, or on a mode other than 0600.
::testing::AssertionResult AccountFileHolds(const ServerProcess& server, const std::vector<std::string>& names)
{
    std::vector<std::string> lines = FileLines(server.ReadFile("Accounts.dat"));
    if (lines.size() != 2 * names.size())
        return ::testing::AssertionFailure() << "Accounts.dat has " << lines.size() << " lines";
    for (size_t i = 0; i < names.size(); ++i) {
        if (lines[2 * i] != names[i])
            return ::testing::AssertionFailure() << "record " << i << " is named " << lines[2 * i];
        if (lines[2 * i + 1].rfind("$argon2id$", 0) != 0)
            return ::testing::AssertionFailure() << "record " << i << " holds no credential: " << lines[2 * i + 1];
    }
    int mode = FileMode(server.Path("Accounts.dat"));
    if (mode != 0600) return ::testing::AssertionFailure() << "Accounts.dat has mode " << std::oct << mode;
    return ::testing::AssertionSuccess();
}

// Sends an edit, then a chat line from the same client that `watcher` must
// receive: what the watcher holds before that line is all the edit caused.
// Returns whether the edit was relayed to the watcher.
bool EditRelayed(TestClient& editor, TestClient& watcher, const Edit& c, const std::string& marker)
{
    editor.Send(Msg::ModifyBlock(c.X, c.Y, c.Z, c.NX, c.NY, c.NZ, c.Kind));
    editor.Send(Msg::Chat(marker));
    std::vector<Packet> before;
    for (;;) {
        auto p = watcher.WaitForAny({NETMSG_MODIFY_BLOCK, NETMSG_CHAT}, WAIT_MS);
        if (!p) {
            ADD_FAILURE() << "the marker \"" << marker << "\" never reached " << watcher.Name();
            return false;
        }
        if (p->Id() == NETMSG_CHAT && ParseText(*p) == marker) break;
        before.push_back(*p);
    }
    if (before.empty()) return false;
    EXPECT_EQ(before.size(), 1u);
    const Packet& relay = before.front();
    EXPECT_EQ(relay.Data, Msg::ModifyBlock(c.X, c.Y, c.Z, c.NX, c.NY, c.NZ, c.Kind)) << "the relay differs";
    return true;
}

}  // namespace

TEST(AccountTest, RegisterLoginEditChangePasswordAndRemove)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient admin(server.Port()), watcher(server.Port());
    ASSERT_JOINS(admin, "Admin");
    JoinResult watching = watcher.Join("Watcher");
    ASSERT_TRUE(watching.Admitted) << watching.Error;
    ASSERT_EQ(Say(admin, "/adminlogin letmein"), ADMIN_REPLY);
    const int32_t top = watching.Map.Height - 1;  // the sky: placing there never moves water
    MapDownloadResult before = DownloadMap(server.Port(), int64_t(watching.Map.Width) * watching.Map.Height * watching.Map.Depth);
    ASSERT_TRUE(before.Ok) << before.Error;

    std::vector<Edit> accepted, dropped;
    auto edit = [&](TestClient& editor, const Edit& c) {
        bool relayed = EditRelayed(editor, watcher, c, MARKER + std::to_string(c.X));
        (relayed ? accepted : dropped).push_back(c);
        return relayed;
    };

    {
        TestClient builder(server.Port());
        ASSERT_JOINS(builder, "Builder");
        EXPECT_FALSE(edit(builder, {1, top, 1, 7})) << "an edit before login was accepted";

        EXPECT_EQ(Say(admin, "/registerplayer Builder Pw-One-1"), "Successfully registered player Builder.");
        EXPECT_TRUE(AccountFileHolds(server, {"builder"}));
        const std::string firstCredential = FileLines(server.ReadFile("Accounts.dat"))[1];

        // NETMSG_LOGIN reaches the client before the reply.
        ASSERT_TRUE(builder.Send(Msg::Chat("/login Pw-One-1")));
        auto first = builder.WaitForAny({NETMSG_LOGIN, NETMSG_CHAT}, WAIT_MS);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->Id(), NETMSG_LOGIN) << "the reply came before NETMSG_LOGIN";
        EXPECT_EQ(first->Size(), 1u);
        EXPECT_TRUE(first->Reliable);
        EXPECT_EQ(first->Channel, 0);
        EXPECT_TRUE(builder.WaitForChat("You have been successfully logged in.", WAIT_MS));
        EXPECT_TRUE(edit(builder, {10, top, 10, 6})) << "an edit after login was dropped";

        EXPECT_EQ(Say(builder, "/changepassword Pw-Two-2"), "Your password has been changed successfully.");
        EXPECT_TRUE(AccountFileHolds(server, {"builder"}));
        EXPECT_NE(FileLines(server.ReadFile("Accounts.dat"))[1], firstCredential);
        ASSERT_TRUE(builder.Disconnect());
    }
    {
        // A new connection starts without rights; the old password is dead.
        TestClient builder(server.Port());
        ASSERT_JOINS(builder, "builder");
        EXPECT_EQ(Say(builder, "/login Pw-One-1"), "Incorrect password.");
        EXPECT_FALSE(edit(builder, {2, top, 2, 7}));
        EXPECT_EQ(Say(builder, "/login Pw-Two-2"), "You have been successfully logged in.");
        EXPECT_TRUE(edit(builder, {11, top, 11, 8}));

        // Removing the account leaves the logged-in player its rights.
        EXPECT_EQ(Say(admin, "/unregisterplayer BUILDER"), "Successfully removed player BUILDER.");
        EXPECT_TRUE(AccountFileHolds(server, {}));
        EXPECT_TRUE(server.Exists("Accounts.dat"));
        EXPECT_TRUE(edit(builder, {12, top, 12, 6}));
        ASSERT_TRUE(builder.Disconnect());
    }
    {
        TestClient builder(server.Port());
        ASSERT_JOINS(builder, "Builder");
        EXPECT_EQ(Say(builder, "/login Pw-Two-2"), "You are not registered.");
        EXPECT_FALSE(edit(builder, {3, top, 3, 7}));
    }

    // The world holds exactly the accepted edits.
    std::vector<uint8_t> expected = before.Cells;
    for (const auto& c : accepted) expected[CellIndex(watching.Map, c.X, c.Y, c.Z)] = static_cast<uint8_t>(c.Kind);
    MapDownloadResult after = DownloadMap(server.Port(), int64_t(expected.size()));
    ASSERT_TRUE(after.Ok) << after.Error;
    EXPECT_TRUE(after.Cells == expected) << "the world does not hold exactly the " << accepted.size()
                                         << " accepted edits (" << dropped.size() << " dropped)";

    const std::string raw = server.RawLog();
    for (const char* secret : {"Pw-One-1", "Pw-Two-2"})
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret << " reached Log.txt";
}

TEST(AccountTest, CleartextFileOfAnEarlierVersionIsConvertedAtStart)
{
    ServerProcess server;
    // alice and Bob with passwords in clear; carol's record ends before its password line.
    ASSERT_TRUE(server.WriteFile("Accounts.dat", "alice\r\nOpen-Sesame-7\r\nBob\r\nHunter-2-x\r\ncarol"));
    ::chmod(server.Path("Accounts.dat").c_str(), 0644);
    ASSERT_TRUE(server.StartAndWaitReady());

    const std::string converted = server.ReadFile("Accounts.dat");
    EXPECT_TRUE(AccountFileHolds(server, {"alice", "Bob", "carol"}));
    for (const char* secret : {"Open-Sesame-7", "Hunter-2-x"})
        EXPECT_EQ(converted.find(secret), std::string::npos) << secret << " is still in Accounts.dat";

    struct Case {
        std::string Name, Line, Reply;
    };
    const std::vector<Case> cases = {
        {"Alice", "/login Open-Sesame-7", "You have been successfully logged in."},
        {"alice", "/login open-sesame-7", "Incorrect password."},
        {"carol", "/login ", "You have been successfully logged in."},  // the empty password
        {"carol", "/login x", "Incorrect password."},
        {"bob", "/login Hunter-2-x", "You are not registered."},  // stored as "Bob": looked up exactly
    };
    auto runCases = [&] {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.Name + " \"" + c.Line + "\"");
            TestClient client(server.Port());
            ASSERT_JOINS(client, c.Name);
            EXPECT_EQ(Say(client, c.Line), c.Reply);
            client.Disconnect();  // frees the name for the next case
        }
    };
    runCases();

    // A file of credentials is read as it is and not rewritten.
    ASSERT_TRUE(server.Restart());
    EXPECT_EQ(server.ReadFile("Accounts.dat"), converted);
    runCases();
}

TEST(BanTest, BanplayerRefusesTheNextJoinButKeepsTheConnectedPlayer)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    const std::string host = LoopbackHostText();
    TestClient admin(server.Port()), target(server.Port());
    ASSERT_JOINS(admin, "Admin");
    ASSERT_JOINS(target, "Target");
    ASSERT_EQ(Say(admin, "/adminlogin letmein"), ADMIN_REPLY);

    EXPECT_EQ(Say(admin, "/banplayer TARGET"), "Successfully banned player TARGET with host mask " + host + ".");
    EXPECT_EQ(server.ReadFile("BanList.dat"), host + "\r\n");

    // Still connected and heard.
    ASSERT_TRUE(target.Send(Msg::Chat("still here")));
    EXPECT_TRUE(admin.WaitForChat("still here", WAIT_MS));

    // Every next join from that host is refused, the banned player's included.
    TestClient other(server.Port());
    JoinResult refused = other.Join("Other");
    EXPECT_FALSE(refused.Admitted);
    EXPECT_EQ(refused.Denied.value_or("<no denial>"), BANNED);
    ASSERT_TRUE(target.Disconnect());
    TestClient back(server.Port());
    EXPECT_EQ(back.Join("Target").Denied.value_or("<no denial>"), BANNED);
    EXPECT_EQ(server.CountLogLines("New Player: Other"), 0);

    // The list outlives the process.
    ASSERT_TRUE(server.Restart());
    TestClient fresh(server.Port());
    EXPECT_EQ(fresh.Join("Fresh").Denied.value_or("<no denial>"), BANNED);
    EXPECT_TRUE(ServerAnswers(server.Port()));
}

// banip bans by the dotted address or the reverse name, ignoring case; the
// loopback client has the reverse name localhost (when the lookup finds one)
// and must still be caught by its address.
TEST(BanTest, BanipMatchesTheAddressOrTheNameIgnoringCase)
{
    const std::string host = LoopbackHostText();
    std::string shouted = host;
    for (auto& ch : shouted) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    struct Case {
        std::string Entry;
        bool Bans;
    };
    const std::vector<Case> cases = {
        {"127.0.0.1", true},
        {shouted, true},
        {"127.0.0.2", false},
        {"127.0.0", false},  // whole text only, no prefix
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("banip " + c.Entry);
        ServerProcess server;
        ASSERT_TRUE(server.StartAndWaitReady());
        TestClient admin(server.Port());
        ASSERT_JOINS(admin, "Admin");
        ASSERT_EQ(Say(admin, "/adminlogin letmein"), ADMIN_REPLY);
        EXPECT_EQ(Say(admin, "/banip " + c.Entry), "Successfully banned player with host mask " + c.Entry + ".");
        EXPECT_EQ(server.ReadFile("BanList.dat"), c.Entry + "\r\n");

        TestClient next(server.Port());
        JoinResult j = next.Join("Next");
        if (c.Bans) {
            EXPECT_EQ(j.Denied.value_or("<admitted>"), BANNED);
        } else {
            EXPECT_TRUE(j.Admitted) << j.Error;
        }
        // The administrator, connected from the same host, stays.
        EXPECT_EQ(Say(admin, "/nosuch"), "Unknown command 'nosuch'.");
    }
}
