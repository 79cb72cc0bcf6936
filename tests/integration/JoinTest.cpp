// Joining as clients meet it: the list and the world size an admitted player
// gets, what earlier players hear of a newcomer, every refusal text, bans from
// BanList.dat by dotted address and by reverse name, and that neither a refused
// peer nor a repeated join request leaves anything behind.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <set>

using namespace vxtest;

namespace {

const std::string IN_USE = "Nickname is already in use.";
const std::string FORBIDDEN = "Forbidden nickname. Please rename your player.";
const std::string OLD_VERSION = "Incompatible client version. Supported version is 0.2.6.";
const std::string BANNED = "You have been banned from this server.";

std::vector<std::string> Names(const PlayerListMsg& list)
{
    std::vector<std::string> names;
    for (const auto& e : list.Entries) names.push_back(e.Name);
    return names;
}

std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

}  // namespace

TEST(Join, FirstPlayerGetsEmptyListThenWorldSizeAndIsLogged)
{
    ServerSettings s;
    s.MapWidth = 40;  // not the fixture's default, so the numbers must come from the settings
    s.MapHeight = 24;
    s.MapDepth = 56;
    ServerProcess server(s);
    ASSERT_TRUE(server.StartAndWaitReady());

    TestClient ann(server.Port());
    ASSERT_TRUE(ann.Connect());
    ASSERT_TRUE(ann.Send(Msg::Connect("Ann")));
    auto notPing = [](const Packet& p) { return p.Id() != NETMSG_PING_LIST; };
    auto list = ann.WaitUntil(notPing);
    auto map = ann.WaitUntil(notPing);
    ASSERT_TRUE(list && map) << "two messages wanted: the list, then the world size";

    EXPECT_EQ(list->Size(), 10u) << Hex(list->Data);
    auto parsed = ParsePlayerList(*list);
    ASSERT_TRUE(parsed) << Hex(list->Data);
    EXPECT_EQ(parsed->Reserved, 0);
    EXPECT_GT(parsed->OwnID, 0);
    EXPECT_EQ(parsed->Count, 0);
    auto size = ParseMapData(*map);
    ASSERT_TRUE(size) << Hex(map->Data);
    EXPECT_EQ(size->Width, 40);
    EXPECT_EQ(size->Height, 24);
    EXPECT_EQ(size->Depth, 56);
    for (const auto& p : {*list, *map}) {
        EXPECT_TRUE(p.Reliable);
        EXPECT_EQ(p.Channel, 0);
    }
    EXPECT_TRUE(ann.ExpectNothing(200)) << "nothing follows the world size";

    TestClient bob(server.Port());
    JoinResult b = bob.Join("Bob");
    ASSERT_TRUE(b.Admitted) << b.Error;
    EXPECT_NE(b.List.OwnID, parsed->OwnID);

    ASSERT_TRUE(server.WaitForLogLine("New Player: Bob"));
    const std::regex line("New Player: (Ann|Bob) Host: " + ops::LoopbackHostText() + " Port: ([0-9]+)");
    std::vector<long> ports;
    for (const auto& l : server.LogLines()) {
        std::smatch m;
        if (l.rfind("New Player: ", 0) != 0) continue;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l;
        ports.push_back(std::stol(m[2]));
    }
    ASSERT_EQ(ports.size(), 2u);
    for (long p : ports) EXPECT_TRUE(p > 0 && p < 65536) << p;
    EXPECT_NE(ports[0], ports[1]) << "each client has its own UDP port";
}

TEST(Join, ThirdPlayerIsAnnouncedToEachEarlierPlayerAndGetsBothInJoinOrder)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient a(server.Port()), b(server.Port()), c(server.Port());
    JoinResult ja = a.Join("Alpha");
    ASSERT_TRUE(ja.Admitted) << ja.Error;
    JoinResult jb = b.Join("Beta");
    ASSERT_TRUE(jb.Admitted) << jb.Error;
    ASSERT_TRUE(a.WaitFor(NETMSG_CONNECT)) << "Alpha hears of Beta";
    a.Drain(100);
    b.Drain(100);

    JoinResult jc = c.Join("Gamma");
    ASSERT_TRUE(jc.Admitted) << jc.Error;
    EXPECT_EQ(jc.List.Reserved, 0);
    EXPECT_EQ(jc.List.Count, 2);
    ASSERT_EQ(jc.List.Entries.size(), 2u);
    EXPECT_EQ(jc.List.Entries[0].Name, "Alpha");
    EXPECT_EQ(jc.List.Entries[0].ID, a.ID());
    EXPECT_EQ(jc.List.Entries[1].Name, "Beta");
    EXPECT_EQ(jc.List.Entries[1].ID, b.ID());
    std::set<int32_t> ids{a.ID(), b.ID(), c.ID()};
    EXPECT_EQ(ids.size(), 3u) << "every player has an ID of its own";

    for (TestClient* earlier : {&a, &b}) {
        std::vector<Packet> got = earlier->Drain(300);
        ASSERT_EQ(got.size(), 1u) << earlier->Name() << " got:" << Describe(got);
        auto note = ParsePlayerList(got[0]);
        ASSERT_TRUE(note) << Hex(got[0].Data);
        EXPECT_EQ(note->Reserved, 0);
        EXPECT_EQ(note->OwnID, earlier->ID()) << "the announcement carries the receiver's own ID";
        EXPECT_EQ(note->Count, 1);
        ASSERT_EQ(note->Entries.size(), 1u);
        EXPECT_EQ(note->Entries[0].Name, "Gamma");
        EXPECT_EQ(note->Entries[0].ID, c.ID());
        EXPECT_EQ(note->Entries[0].Godmode, 0);
        EXPECT_EQ(note->Entries[0].Crouching, 0);
    }
    EXPECT_TRUE(c.ExpectNothing(200));
}

// Every refusal is told to the client alone and leaves no record: the player
// already in sees nothing and a later list does not name the refused peer.
TEST(Join, RefusalsGiveTheirReasonAndLeaveNoTrace)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient ann(server.Port());
    ASSERT_TRUE(ann.Join("Ann").Admitted);

    struct Case {
        std::string Name;
        int32_t Version;
        std::optional<std::string> Denial;  // nothing: admitted
    };
    const std::vector<Case> cases = {
        {"ANN", CLIENT_VERSION, IN_USE},          // in use, in another case
        {"ann", 519, IN_USE},                     // the name is judged before the version
        {"kesto", CLIENT_VERSION, FORBIDDEN},
        {"KESTO", CLIENT_VERSION, FORBIDDEN},
        {"kEsTo", CLIENT_VERSION, FORBIDDEN},
        {" Carl", CLIENT_VERSION, FORBIDDEN},
        {"Ca rl", CLIENT_VERSION, FORBIDDEN},
        {"Carl ", CLIENT_VERSION, FORBIDDEN},
        {"", CLIENT_VERSION, FORBIDDEN},
        {"", 517, FORBIDDEN},                     // forbidden wins over the version
        {"Carl", 517, OLD_VERSION},
        {"Carl", 519, OLD_VERSION},
        {"Carl", 0, OLD_VERSION},
        {"kesto1", CLIENT_VERSION, std::nullopt}, // merely contains the forbidden name
        {"Tab\tName", CLIENT_VERSION, std::nullopt},
    };
    std::vector<std::unique_ptr<TestClient>> admitted;
    for (const auto& c : cases) {
        SCOPED_TRACE("name \"" + c.Name + "\", version " + std::to_string(c.Version));
        auto client = std::make_unique<TestClient>(server.Port());
        JoinResult r = client->Join(c.Name, c.Version);
        if (c.Denial) {
            EXPECT_FALSE(r.Admitted);
            EXPECT_EQ(r.Denied, c.Denial) << r.Error;
        } else {
            EXPECT_TRUE(r.Admitted) << r.Error;
            admitted.push_back(std::move(client));
        }
        ann.Pump(1);
    }

    // Ann heard of the two admitted players and of nobody else.
    std::vector<std::string> heard;
    for (const auto& p : ann.Drain(300)) {
        auto note = ParsePlayerList(p);
        ASSERT_TRUE(note) << "unexpected packet " << Hex(p.Data);
        for (const auto& e : note->Entries) heard.push_back(e.Name);
    }
    EXPECT_EQ(heard, (std::vector<std::string>{"kesto1", "Tab\tName"}));

    // A name refused for the version alone is free: no record kept it.
    TestClient carl(server.Port());
    JoinResult jc = carl.Join("Carl");
    ASSERT_TRUE(jc.Admitted) << jc.Error;
    EXPECT_EQ(Names(jc.List), (std::vector<std::string>{"Ann", "kesto1", "Tab\tName"}));
    EXPECT_EQ(server.CountLogLines("New Player: "), 4) << "a refusal writes no log line";
    EXPECT_TRUE(server.Running());
}

TEST(Join, BanListEntriesMatchDottedAddressOrReverseNameInAnyCase)
{
    const std::string reverse = ops::LoopbackHostText();
    struct Case {
        std::string BanList;
        bool Banned;
    };
    std::vector<Case> cases = {
        {"127.0.0.1\r\n", true},
        {"10.1.2.3\r\nother.example\r\n127.0.0.2\r\n", false},
    };
    // Where 127.0.0.1 has a reverse name, an entry naming it bans too.
    if (reverse != "127.0.0.1") cases.push_back({"some.host\r\n" + Upper(reverse) + "\r\n", true});

    for (const auto& c : cases) {
        SCOPED_TRACE("BanList.dat: " + c.BanList);
        ServerProcess server;
        ASSERT_TRUE(server.WriteFile("BanList.dat", c.BanList));
        ASSERT_TRUE(server.StartAndWaitReady());
        for (int attempt = 0; attempt < 2; ++attempt) {
            // The second attempt under the same name shows the first left no record holding it.
            TestClient bob(server.Port());
            JoinResult r = bob.Join("Bob");
            if (c.Banned) {
                EXPECT_EQ(r.Denied, BANNED) << r.Error;
            } else {
                EXPECT_TRUE(r.Admitted) << r.Error;
                bob.Disconnect();
                ASSERT_TRUE(server.WaitForLogLine("Player disconnected: Bob"));
            }
        }
        EXPECT_EQ(server.CountLogLines("New Player: "), c.Banned ? 0 : 2);
        EXPECT_TRUE(ServerAnswers(server.Port()));
    }
}

// A ban refusal makes a record and takes it away again: the player already in
// hears nothing, and the ping list it gets names it alone.
TEST(Join, BannedPeerLeavesNoRecordBehind)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient ann(server.Port());
    ASSERT_TRUE(ann.Join("Ann").Admitted);
    ASSERT_TRUE(ann.Send(Msg::Chat("/adminlogin letmein")));
    ASSERT_TRUE(ann.WaitForChat("Password accepted. You are now in admin mode."));
    ASSERT_TRUE(ann.Send(Msg::Chat("/banip 127.0.0.1")));
    ASSERT_TRUE(ann.WaitForChat("Successfully banned player with host mask 127.0.0.1."));

    for (const std::string name : {"Bob", "Bob"}) {
        TestClient bob(server.Port());
        JoinResult r = bob.Join(name);
        EXPECT_EQ(r.Denied, BANNED) << r.Error;
    }
    EXPECT_TRUE(ann.ExpectNothing(300));
    ann.ClearQueue();
    auto ping = ann.WaitFor(NETMSG_PING_LIST, 3000);
    ASSERT_TRUE(ping);
    auto entries = ParsePingList(*ping);
    ASSERT_TRUE(entries) << Hex(ping->Data);
    ASSERT_EQ(entries->size(), 1u) << Hex(ping->Data);
    EXPECT_EQ((*entries)[0].ID, ann.ID());
    EXPECT_EQ(server.CountLogLines("New Player: "), 1);
}

// A peer that is a player already and asks again is ignored: no answer, no
// second record, and its state and its place in the relays stay as they were.
TEST(Join, RepeatedJoinRequestFromAPlayerIsIgnored)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient ann(server.Port()), bob(server.Port());
    ASSERT_TRUE(ann.Join("Ann").Admitted);
    ASSERT_TRUE(bob.Join("Bob").Admitted);
    ASSERT_TRUE(bob.Send(Msg::GodMode(bob.ID(), 1)));
    ASSERT_TRUE(ann.WaitFor(NETMSG_CONNECT));
    ASSERT_TRUE(ann.WaitUntil([&](const Packet& p) { return p.Data == Msg::GodMode(bob.ID(), 1); }));

    for (const auto& again : {Msg::Connect("Bob"), Msg::Connect("BOB"), Msg::Connect("Robert"),
                              Msg::Connect("", 1), Msg::Connect("Robert", 517)}) {
        SCOPED_TRACE(Hex(again));
        ASSERT_TRUE(bob.Send(again));
        auto replies = RepliesBeforeStart(bob);
        ASSERT_TRUE(replies) << "Bob's connection must stay up";
        EXPECT_TRUE(replies->empty()) << Describe(*replies);
    }
    EXPECT_TRUE(bob.IsConnected());
    EXPECT_TRUE(ann.ExpectNothing(200));

    // Bob still gets relays.
    ASSERT_TRUE(ann.Send(Msg::Crouching(ann.ID(), 1)));
    EXPECT_TRUE(bob.WaitUntil([&](const Packet& p) { return p.Data == Msg::Crouching(ann.ID(), 1); }));

    TestClient cid(server.Port());
    JoinResult jc = cid.Join("Cid");
    ASSERT_TRUE(jc.Admitted) << jc.Error;
    ASSERT_EQ(Names(jc.List), (std::vector<std::string>{"Ann", "Bob"}));
    EXPECT_EQ(jc.List.Entries[1].ID, bob.ID());
    EXPECT_EQ(jc.List.Entries[1].Godmode, 1) << "Bob's state was not reset";
    EXPECT_EQ(server.CountLogLines("New Player: "), 3);
}
