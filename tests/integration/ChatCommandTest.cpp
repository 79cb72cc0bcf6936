// Chat and chat commands, as players meet them: ordinary lines relayed to the
// others and logged as they are, every command's reply in its success and
// failure forms, rights checked before the word count, command lines (and the
// passwords in them) never relayed nor logged, and the kick.
#include "OperatorSteps.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace vxtest;
using namespace vxtest::ops;

namespace {

// True when `wanted` occurs in `lines` as a subsequence (in this order).
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted)
{
    size_t at = 0;
    for (const auto& l : lines)
        if (at < wanted.size() && l == wanted[at]) ++at;
    if (at == wanted.size()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "log line \"" << wanted[at] << "\" missing or out of order";
}

}  // namespace

TEST(ChatCommandTest, ChatLinesReachEveryoneButTheSenderAndAreLoggedAsTheyAre)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient alice(server.Port()), bob(server.Port()), carol(server.Port()), ghost(server.Port());
    ASSERT_JOINS(alice, "Alice");
    ASSERT_JOINS(bob, "Bob");
    ASSERT_JOINS(carol, "Carol");
    ASSERT_TRUE(ghost.Connect());  // connected, never joined

    // Each line waits for its relay before the next is sent, so the order at
    // every receiver is known.
    struct Line {
        TestClient* From;
        std::string Text;
    };
    const std::string latin1 = "caf\xE9 100% <ok> \xA7";  // bytes above 127 pass unchanged
    const std::vector<Line> lines = {
        {&alice, "hello everyone"},
        {&alice, ""},                      // the empty line is chat, not a command
        {&bob, latin1},
        {&carol, " /adminlogin letmein"},  // a leading space: chat, relayed and logged
        {&alice, "two  spaces\tand a tab"},
    };
    std::map<TestClient*, std::vector<std::string>> expected;
    for (const auto& l : lines) {
        ASSERT_TRUE(l.From->Send(Msg::Chat(l.Text)));
        for (TestClient* c : {&alice, &bob, &carol}) {
            if (c == l.From) continue;
            ASSERT_TRUE(c->WaitForChat(l.Text, WAIT_MS)) << c->Name();
            expected[c].push_back(l.Text);
        }
    }

    // A peer that is no player is ignored: not relayed, not answered, not logged.
    ASSERT_TRUE(ghost.Send(Msg::Chat("ghost line")));
    ASSERT_TRUE(ghost.Send(Msg::Chat("/adminlogin letmein")));
    ASSERT_TRUE(alice.Send(Msg::Chat("after the ghost")));
    ASSERT_TRUE(bob.WaitForChat("after the ghost", WAIT_MS));
    ASSERT_TRUE(carol.WaitForChat("after the ghost", WAIT_MS));

    EXPECT_EQ(ChatTexts(alice), std::vector<std::string>{}) << "the sender got its own lines back";
    EXPECT_EQ(ChatTexts(bob), std::vector<std::string>{}) << "a line was relayed twice or the ghost's went out";
    EXPECT_EQ(ChatTexts(carol), std::vector<std::string>{});
    EXPECT_EQ(ChatTexts(ghost), std::vector<std::string>{}) << "a peer without a player was answered";

    std::vector<std::string> logged;
    for (const auto& l : lines) logged.push_back(l.Text);
    logged.push_back("after the ghost");
    auto log = server.LogLines();
    EXPECT_TRUE(InOrder(log, logged));
    EXPECT_EQ(std::count(log.begin(), log.end(), "ghost line"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "hello everyone"), 1) << "the server adds nothing to a line";
    EXPECT_NE(server.RawLog().find("] " + latin1 + "\r\n"), std::string::npos) << "Log.txt holds one byte per character";
    EXPECT_TRUE(ServerAnswers(server.Port()));
}

// One script of commands from three players, in order: each row's reply is the
// next chat its sender receives. Rows build on one another (logins, accounts,
// bans), so the order matters.
TEST(ChatCommandTest, EveryCommandAnswersItsSenderAloneAndNeverReachesTheLog)
{
    ServerSettings settings;
    settings.AdminPassword = "S3cret-Adm1n";  // the password of this Config.ini, not the fixture's default
    ServerProcess server(settings);
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient admin(server.Port()), plain(server.Port()), target(server.Port());
    ASSERT_JOINS(admin, "Admin");
    ASSERT_JOINS(plain, "Plain");
    ASSERT_JOINS(target, "Target");
    admin.Drain(100);
    plain.Drain(100);
    target.Drain(100);

    const std::string host = LoopbackHostText();
    const std::string rights = "You do not have sufficient rights to do that.";
    const std::string saving = SAVING_REPLY;
    struct Row {
        char Who;  // 'A' admin, 'P' plain player, 'T' target
        std::string Line;
        std::string Reply;
    };
    const std::vector<Row> rows = {
        // Administrator commands without rights: the rights text, whatever the words.
        {'P', "/kick", rights},
        {'P', "/KICK Target", rights},
        {'P', "/savemap", rights},
        {'P', "/registerplayer plain Pw-Plain-1", rights},
        {'P', "/registerplayer", rights},
        {'P', "/unregisterplayer target", rights},
        {'P', "/banplayer Target", rights},
        {'P', "/BanIp 10.20.30.40", rights},
        {'P', "/banip", rights},
        // Splitting: only the space separates words; the first word is quoted as typed.
        {'P', "/", "Unknown command ''."},
        {'P', "/ kick Target", "Unknown command ''."},
        {'P', "/kick\tTarget", "Unknown command 'kick\tTarget'."},
        {'P', "/Hello world", "Unknown command 'Hello'."},
        {'P', "/kick,", "Unknown command 'kick,'."},
        // adminlogin: exactly two words and the exact password of Config.ini.
        {'P', "/adminlogin", "Incorrect password."},
        {'P', "/adminlogin letmein", "Incorrect password."},
        {'P', "/adminlogin s3cret-adm1n", "Incorrect password."},
        {'P', "/adminlogin S3cret-Adm1n extra", "Incorrect password."},
        {'P', "/adminlogin  S3cret-Adm1n", "Incorrect password."},
        {'P', "/adminlogin S3cret-Adm1n ", "Incorrect password."},
        {'P', "/kick Target", rights},  // the failed logins gave no rights
        // login and changepassword without an account or a login.
        {'P', "/login", "Incorrect use of 'login'."},
        {'P', "/LOGIN a b", "Incorrect use of 'LOGIN'."},
        {'P', "/login Pw-Plain-2", "You are not registered."},
        {'P', "/changepassword Pw-Plain-3", "Incorrect use of 'changepassword'."},
        {'P', "/ChangePassword", "Incorrect use of 'ChangePassword'."},
        // The administrator: login, then wrong uses of every command.
        {'A', "/AdminLogin S3cret-Adm1n", ADMIN_REPLY},
        {'A', "/kick", "Incorrect use of 'kick'."},
        {'A', "/Kick", "Incorrect use of 'Kick'."},
        {'A', "/kick Admin", "Player Admin not found."},  // the sender cannot kick itself
        {'A', "/kick aDMIN", "Player aDMIN not found."},
        {'A', "/kick Nobody", "Player Nobody not found."},
        {'A', "/kick Target extra", "Player Target extra not found."},  // the rest of the line is the name
        {'A', "/kick  Target", "Player  Target not found."},
        {'A', "/kick ", "Player  not found."},
        {'A', "/banplayer", "Incorrect use of 'banplayer'."},
        {'A', "/banplayer Target extra", "Incorrect use of 'banplayer'."},
        {'A', "/banplayer Nobody", "Player Nobody not found."},
        {'A', "/banip", "Incorrect use of 'banip'."},
        {'A', "/banip  10.1.2.3", "Incorrect use of 'banip'."},  // two spaces: three words
        {'A', "/banip 10.1.2.3 ", "Incorrect use of 'banip'."},
        {'A', "/BANIP 10.1.2.3 x", "Incorrect use of 'BANIP'."},
        {'A', "/registerplayer", "Incorrect use of 'registerplayer'."},
        {'A', "/registerplayer Newbie", "Incorrect use of 'registerplayer'."},
        {'A', "/registerplayer Newbie Pw-Newbie-1 extra", "Incorrect use of 'registerplayer'."},
        {'A', "/registerplayer Newbie  Pw-Newbie-1", "Incorrect use of 'registerplayer'."},
        {'A', "/unregisterplayer", "Incorrect use of 'unregisterplayer'."},
        {'A', "/unregisterplayer a b", "Incorrect use of 'unregisterplayer'."},
        {'A', "/changepassword Pw-Admin-1", "Incorrect use of 'changepassword'."},  // admin is not logged in
        {'A', "/nosuch", "Unknown command 'nosuch'."},
        // Successes. Account and ban commands answer success whether or not
        // the account or entry existed.
        {'A', "/unregisterplayer Nobody", "Successfully removed player Nobody."},
        {'A', "/banip 10.9.8.7", "Successfully banned player with host mask 10.9.8.7."},
        {'A', "/registerplayer Target Pw-Target-1", "Successfully registered player Target."},
        {'T', "/changepassword Pw-Target-2", "Incorrect use of 'changepassword'."},  // registered, not logged in
        {'T', "/login Pw-Target-2", "Incorrect password."},
        {'T', "/login pw-target-1", "Incorrect password."},
        {'T', "/login Pw-Target-1", "You have been successfully logged in."},
        {'T', "/changepassword", "Incorrect use of 'changepassword'."},
        {'T', "/changepassword a b", "Incorrect use of 'changepassword'."},
        {'T', "/changepassword Pw-Target-2", "Your password has been changed successfully."},
        {'T', "/login Pw-Target-1", "Incorrect password."},
        {'T', "/login Pw-Target-2", "You have been successfully logged in."},
        {'A', "/registerplayer Extra Pw-Extra-1", "Successfully registered player Extra."},
        {'A', "/UNREGISTERPLAYER TARGET", "Successfully removed player TARGET."},
        {'T', "/changepassword Pw-Target-3", "Incorrect use of 'changepassword'."},  // the account is gone
        {'T', "/login Pw-Target-2", "You are not registered."},
        {'A', "/savemap", saving},
        {'A', "/SaveMap with any words", saving},
        {'A', "/banplayer target", "Successfully banned player target with host mask " + host + "."},
        {'A', "/kick target", "Successfully kicked player target."},
    };

    std::map<char, TestClient*> clients = {{'A', &admin}, {'P', &plain}, {'T', &target}};
    std::map<char, std::string> names = {{'A', "Admin"}, {'P', "Plain"}, {'T', "Target"}};
    std::vector<std::string> replyLines;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(1, row.Who) + " \"" + row.Line + "\"");
        EXPECT_EQ(Say(*clients[row.Who], row.Line), row.Reply);
        replyLines.push_back("(to " + names[row.Who] + "): " + row.Reply);
    }

    // Nothing but its own replies reached anybody: no command was relayed.
    EXPECT_EQ(ChatTexts(admin), std::vector<std::string>{});
    EXPECT_EQ(ChatTexts(plain), std::vector<std::string>{});

    // Only the successful account and ban commands changed the files.
    std::vector<std::string> accounts = FileLines(server.ReadFile("Accounts.dat"));
    ASSERT_EQ(accounts.size(), 2u);
    EXPECT_EQ(accounts[0], "extra");
    EXPECT_EQ(accounts[1].rfind("$argon2id$", 0), 0u);
    EXPECT_EQ(FileLines(server.ReadFile("BanList.dat")), (std::vector<std::string>{"10.9.8.7", host}));

    // The log holds every reply with its recipient, never a command line.
    ASSERT_TRUE(server.WaitForLogLine("Saved log to"));
    auto log = server.LogLines();
    EXPECT_TRUE(InOrder(log, replyLines));
    for (const auto& l : log) EXPECT_NE(l.rfind("/", 0), 0u) << "a command line was logged: " << l;
    const std::string raw = server.RawLog();
    for (const char* secret : {"S3cret-Adm1n", "s3cret-adm1n", "Pw-Plain-", "Pw-Target-", "pw-target-", "Pw-Extra-1",
                               "Pw-Newbie-1", "Pw-Admin-1"})
        EXPECT_EQ(raw.find(secret), std::string::npos) << secret << " reached Log.txt";
}

TEST(ChatCommandTest, KickReachesEveryoneAndRemovesThePlayer)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient admin(server.Port()), victim(server.Port()), watcher(server.Port());
    ASSERT_JOINS(admin, "Admin");
    ASSERT_JOINS(victim, "Victim");
    ASSERT_JOINS(watcher, "Watcher");
    const int32_t victimId = victim.ID();
    ASSERT_EQ(Say(admin, "/adminlogin letmein"), ADMIN_REPLY);
    admin.Drain(100);
    victim.Drain(100);
    watcher.Drain(100);

    ASSERT_TRUE(admin.Send(Msg::Chat("/kick VICTIM")));

    // The administrator: the kick notice first, then the reply.
    auto first = admin.WaitForAny({NETMSG_KICK, NETMSG_CHAT}, WAIT_MS);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->Id(), NETMSG_KICK) << "the reply came before the kick notice";
    if (first->Id() == NETMSG_KICK) {
        EXPECT_EQ(ParseInt(*first), victimId);
    }
    EXPECT_TRUE(admin.WaitForChat("Successfully kicked player VICTIM.", WAIT_MS));

    // The kicked player and the others get the notice with the kicked ID.
    for (TestClient* c : {&victim, &watcher}) {
        auto kick = c->WaitFor(NETMSG_KICK, WAIT_MS);
        ASSERT_TRUE(kick) << c->Name();
        EXPECT_EQ(ParseInt(*kick), victimId) << c->Name();
    }

    // The server ends the kicked connection; the others learn of the departure.
    for (int waited = 0; !victim.ServerClosed() && waited < WAIT_MS; waited += 50) victim.Pump(50);
    EXPECT_TRUE(victim.ServerClosed()) << "the kicked peer is still connected";
    for (TestClient* c : {&admin, &watcher}) {
        auto gone = c->WaitFor(NETMSG_DISCONNECT, WAIT_MS);
        ASSERT_TRUE(gone) << c->Name();
        EXPECT_EQ(ParseInt(*gone), victimId) << c->Name();
    }
    EXPECT_TRUE(server.WaitForLogLine("Player disconnected: Victim"));

    // The player is gone from the registry: a newcomer's list names only the
    // two others, and the name is free again.
    TestClient late(server.Port());
    JoinResult joined = late.Join("Late");
    ASSERT_TRUE(joined.Admitted) << joined.Error;
    std::vector<std::string> listed;
    for (const auto& e : joined.List.Entries) listed.push_back(e.Name);
    EXPECT_EQ(listed, (std::vector<std::string>{"Admin", "Watcher"}));
    TestClient again(server.Port());
    EXPECT_TRUE(again.Join("Victim").Admitted);

    // The departure was handled once.
    EXPECT_EQ(server.CountLogLines("Player disconnected: Victim"), 1);
    EXPECT_EQ(ChatTexts(watcher), std::vector<std::string>{}) << "the command or its reply reached a bystander";
}
