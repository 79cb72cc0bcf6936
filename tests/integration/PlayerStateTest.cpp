// Player state as players meet it: each report relayed to the others exactly
// in its layout, reports naming someone else ignored, the flags carried into a
// later player's list, the ready answer, departures, and the ping list that
// keeps coming while players flood the server with positions.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace vxtest;

namespace {

// Three joined players: A sends, B and C listen.
struct ThreePlayers {
    ServerProcess Server;
    TestClient A{Server.Port()}, B{Server.Port()}, C{Server.Port()};

    ::testing::AssertionResult Join()
    {
        if (!Server.StartAndWaitReady()) return ::testing::AssertionFailure() << "server did not start";
        const std::pair<TestClient*, const char*> players[] = {{&A, "Ann"}, {&B, "Bob"}, {&C, "Cid"}};
        for (auto [client, name] : players) {
            JoinResult r = client->Join(name);
            if (!r.Admitted) return ::testing::AssertionFailure() << name << ": " << r.Error;
        }
        A.Drain(100);
        B.Drain(50);
        C.Drain(50);
        return ::testing::AssertionSuccess();
    }
};

}  // namespace

// What one player's report makes the other two receive, and that the sender
// gets nothing back; A is first in the list, B in the middle, C last.
TEST(PlayerState, ReportsAreRelayedInTheirLayoutToEveryoneButTheSenderUnlessTheyNameSomeoneElse)
{
    ThreePlayers p;
    ASSERT_TRUE(p.Join());
    const int32_t a = p.A.ID(), b = p.B.ID(), c3 = p.C.ID();
    const Bytes extra = FromHex("DE AD BE EF 01 02 03 04 05 06 07 08");
    TestClient* players[] = {&p.A, &p.B, &p.C};

    struct Case {
        std::string What;
        Bytes Sent;
        std::optional<Bytes> Relayed;  // nothing: ignored
        int From = 0;                  // index into players
        uint8_t Channel = 0;
    };
    const std::vector<Case> cases = {
        {"position", Msg::Position(a, 1.5f, -2.25f, 300000.0f, 0.5f, -1.0f),
         Msg::Position(a, 1.5f, -2.25f, 300000.0f, 0.5f, -1.0f)},
        {"position with 12 bytes after it", Msg::Position(a, 7, 8, 9, 10, 11, extra), Msg::Position(a, 7, 8, 9, 10, 11)},
        {"position on channel 1", Msg::Position(a, 1, 2, 3, 4, 5), Msg::Position(a, 1, 2, 3, 4, 5), 0, 1},
        {"keyhit", Msg::Keyhit(a, 0x12345678), Msg::Keyhit(a, 0x12345678)},
        {"godmode", Msg::GodMode(a, 1), Msg::GodMode(a, 1)},
        {"crouching", Msg::Crouching(a, -7), Msg::Crouching(a, -7)},
        {"position from the middle of the list", Msg::Position(b, 9, 8, 7, 6, 5), Msg::Position(b, 9, 8, 7, 6, 5), 1},
        {"keyhit from the end of the list", Msg::Keyhit(c3, -1), Msg::Keyhit(c3, -1), 2},
        {"keyhit naming B", Msg::Keyhit(b, 5), std::nullopt},
        {"position naming B", Msg::Position(b, 1, 1, 1, 1, 1), std::nullopt},
        {"godmode naming B", Msg::GodMode(b, 1), std::nullopt},
        {"crouching naming B", Msg::Crouching(b, 1), std::nullopt},
        {"keyhit naming an ID nobody has", Msg::Keyhit(9999, 5), std::nullopt},
    };
    int32_t tag = 1000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TestClient& sender = *players[c.From];
        ASSERT_TRUE(sender.Send(c.Sent, c.Channel));
        const Bytes marker = Marker(sender.ID(), ++tag);
        ASSERT_TRUE(sender.Send(marker));
        for (TestClient* listener : players) {
            if (listener == &sender) continue;
            auto got = ReceivedBefore(*listener, marker);
            ASSERT_TRUE(got) << listener->Name() << " lost the marker";
            if (!c.Relayed) {
                EXPECT_TRUE(got->empty()) << listener->Name() << " got:" << Describe(*got);
                continue;
            }
            ASSERT_EQ(got->size(), 1u) << listener->Name() << " got:" << Describe(*got);
            EXPECT_EQ(Hex((*got)[0].Data), Hex(*c.Relayed)) << listener->Name();
            EXPECT_TRUE((*got)[0].Reliable);
            EXPECT_EQ((*got)[0].Channel, 0);
        }
        auto own = RepliesBeforeStart(sender);
        ASSERT_TRUE(own);
        EXPECT_TRUE(own->empty()) << "the sender got its own report back:" << Describe(*own);
    }

    // B's record was not touched by the reports naming it: a newcomer sees B as it was.
    TestClient d(p.Server.Port());
    JoinResult jd = d.Join("Dan");
    ASSERT_TRUE(jd.Admitted) << jd.Error;
    ASSERT_EQ(jd.List.Entries.size(), 3u);
    EXPECT_EQ(jd.List.Entries[1].ID, b);
    EXPECT_EQ(jd.List.Entries[1].Godmode, 0);
    EXPECT_EQ(jd.List.Entries[1].Crouching, 0);
}

TEST(PlayerState, ReportsFromAPeerThatNeverJoinedAreIgnored)
{
    ThreePlayers p;
    ASSERT_TRUE(p.Join());
    TestClient stranger(p.Server.Port());
    ASSERT_TRUE(stranger.Connect());
    // The stranger's peer may even hold an ID a player had; it names A's to be sure to name a player.
    for (const auto& report : {Msg::Keyhit(p.A.ID(), 1), Msg::Position(p.A.ID(), 1, 2, 3, 4, 5),
                               Msg::GodMode(p.A.ID(), 1), Msg::Crouching(p.A.ID(), 1)}) {
        SCOPED_TRACE(Hex(report));
        ASSERT_TRUE(stranger.Send(report));
        auto own = RepliesBeforeStart(stranger);
        ASSERT_TRUE(own);
        EXPECT_TRUE(own->empty()) << Describe(*own);
        const Bytes marker = Marker(p.A.ID(), 1);
        ASSERT_TRUE(p.A.Send(marker));
        for (TestClient* listener : {&p.B, &p.C}) {
            auto got = ReceivedBefore(*listener, marker);
            ASSERT_TRUE(got);
            EXPECT_TRUE(got->empty()) << listener->Name() << " got:" << Describe(*got);
        }
    }
    // A's flags are still 0 for a newcomer.
    TestClient d(p.Server.Port());
    JoinResult jd = d.Join("Dan");
    ASSERT_TRUE(jd.Admitted) << jd.Error;
    EXPECT_EQ(jd.List.Entries[0].Godmode, 0);
    EXPECT_EQ(jd.List.Entries[0].Crouching, 0);
}

TEST(PlayerState, GodModeAndCrouchingReachALaterPlayersList)
{
    ThreePlayers p;
    ASSERT_TRUE(p.Join());
    ASSERT_TRUE(p.A.Send(Msg::GodMode(p.A.ID(), 1)));
    ASSERT_TRUE(p.C.Send(Msg::Crouching(p.C.ID(), 1)));
    ASSERT_TRUE(p.B.Send(Msg::Position(p.B.ID(), 1, 2, 3, 4, 5)));  // not part of the list
    ASSERT_TRUE(p.B.WaitUntil([&](const Packet& q) { return q.Data == Msg::GodMode(p.A.ID(), 1); }));
    ASSERT_TRUE(p.B.WaitUntil([&](const Packet& q) { return q.Data == Msg::Crouching(p.C.ID(), 1); }));
    ASSERT_TRUE(p.A.WaitUntil([&](const Packet& q) { return q.Id() == NETMSG_POSITION; }));

    TestClient d(p.Server.Port());
    JoinResult jd = d.Join("Dan");
    ASSERT_TRUE(jd.Admitted) << jd.Error;
    ASSERT_EQ(jd.List.Entries.size(), 3u);
    const int32_t want[3][2] = {{1, 0}, {0, 0}, {0, 1}};  // god mode, crouching of Ann, Bob, Cid
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(jd.List.Entries[i].Godmode, want[i][0]) << jd.List.Entries[i].Name;
        EXPECT_EQ(jd.List.Entries[i].Crouching, want[i][1]) << jd.List.Entries[i].Name;
    }
}

TEST(PlayerState, DoneGeneratingIsAnsweredEveryTimeToPlayersAndStrangersAlike)
{
    ThreePlayers p;
    ASSERT_TRUE(p.Join());
    TestClient stranger(p.Server.Port());
    ASSERT_TRUE(stranger.Connect());
    for (TestClient* asker : {&p.A, &stranger}) {
        ASSERT_TRUE(asker->Send(Msg::DoneGenerating()));
        ASSERT_TRUE(asker->Send(Msg::DoneGenerating()));
        for (int i = 0; i < 2; ++i) {
            auto start = asker->WaitFor(NETMSG_START_GAME);
            ASSERT_TRUE(start) << "answer " << i + 1;
            EXPECT_EQ(start->Size(), 1u) << Hex(start->Data);
        }
        EXPECT_TRUE(asker->ExpectNothing(100));
    }
    EXPECT_TRUE(p.B.ExpectNothing(100));
}

TEST(PlayerState, DepartureIsAnnouncedLoggedAndForgotten)
{
    ThreePlayers p;
    ASSERT_TRUE(p.Join());
    const int32_t a = p.A.ID();
    ASSERT_TRUE(p.A.Disconnect());
    for (TestClient* rest : {&p.B, &p.C}) {
        auto note = rest->WaitFor(NETMSG_DISCONNECT);
        ASSERT_TRUE(note) << rest->Name();
        EXPECT_EQ(ParseInt(*note), a) << Hex(note->Data);
    }
    ASSERT_TRUE(p.Server.WaitForLogLine("Player disconnected: Ann"));

    // A peer that never joined leaves without a word.
    {
        TestClient stranger(p.Server.Port());
        ASSERT_TRUE(stranger.Connect());
        stranger.Pump(100);  // ENet leaves a goodbye unacknowledged that overtakes the connection itself
        ASSERT_TRUE(stranger.Disconnect());
    }
    EXPECT_TRUE(p.B.ExpectNothing(200));
    EXPECT_EQ(p.Server.CountLogLines("Player disconnected: "), 1);

    p.B.ClearQueue();
    auto ping = p.B.WaitFor(NETMSG_PING_LIST, 3000);
    ASSERT_TRUE(ping);
    auto entries = ParsePingList(*ping);
    ASSERT_TRUE(entries) << Hex(ping->Data);
    ASSERT_EQ(entries->size(), 2u) << Hex(ping->Data);
    EXPECT_EQ((*entries)[0].ID, p.B.ID());
    EXPECT_EQ((*entries)[1].ID, p.C.ID());

    TestClient d(p.Server.Port());
    JoinResult jd = d.Join("Dan");
    ASSERT_TRUE(jd.Admitted) << jd.Error;
    ASSERT_EQ(jd.List.Entries.size(), 2u);
    EXPECT_EQ(jd.List.Entries[0].Name, "Bob");
    EXPECT_EQ(jd.List.Entries[1].Name, "Cid");
}

// The ping list names every player in joining order with the bandwidths its
// client declared, and it keeps coming while both players send positions
// every 20 ms: a busy server must not starve its once-a-second work.
TEST(PlayerState, PingListOfTwoPlayersKeepsComingUnderAFloodOfPositions)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient::Options declared;
    declared.InBandwidth = 50000;
    declared.OutBandwidth = 20000;
    TestClient a(server.Port(), declared), b(server.Port());
    ASSERT_TRUE(a.Join("Ann").Admitted);
    ASSERT_TRUE(b.Join("Bob").Admitted);

    for (TestClient* c : {&a, &b}) {
        c->ClearQueue();
        auto ping = c->WaitFor(NETMSG_PING_LIST, 3000);
        ASSERT_TRUE(ping) << c->Name();
        EXPECT_EQ(ping->Size(), 41u) << Hex(ping->Data);
        auto e = ParsePingList(*ping);
        ASSERT_TRUE(e && e->size() == 2) << Hex(ping->Data);
        EXPECT_EQ((*e)[0].ID, a.ID());
        // ENet's own bandwidth negotiation may later replace a client's incoming
        // figure by the server's outgoing limit, 0 here; the outgoing one stays.
        EXPECT_TRUE((*e)[0].InBandwidth == 50000 || (*e)[0].InBandwidth == 0) << (*e)[0].InBandwidth;
        EXPECT_EQ((*e)[0].OutBandwidth, 20000);
        EXPECT_EQ((*e)[1].ID, b.ID());
        EXPECT_EQ((*e)[1].InBandwidth, 0);
        EXPECT_EQ((*e)[1].OutBandwidth, 0);
        for (const auto& entry : *e) {
            EXPECT_GE(entry.Ping, 0);
            EXPECT_TRUE(entry.Loss >= 0.0f && entry.Loss <= 1.0f) << entry.Loss;
        }
    }

    // About 3.5 s of positions, 20 ms apart from each player.
    int pings[2] = {0, 0}, positions[2] = {0, 0};
    TestClient* clients[2] = {&a, &b};
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
    for (float step = 0; std::chrono::steady_clock::now() < end; ++step) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(clients[i]->Send(Msg::Position(clients[i]->ID(), step, 0, 0, 0, 0)));
            clients[i]->Pump(10);
            for (const auto& q : clients[i]->Drain(0, true)) {
                if (q.Id() == NETMSG_PING_LIST) {
                    EXPECT_EQ(q.Size(), 41u);
                    ++pings[i];
                } else if (q.Id() == NETMSG_POSITION) {
                    ++positions[i];
                }
            }
        }
    }
    for (int i = 0; i < 2; ++i) {
        // Three or four lists are due; two leave ample room for a slow machine.
        EXPECT_GE(pings[i], 2) << clients[i]->Name() << " got " << pings[i] << " ping lists";
        EXPECT_GT(positions[i], 0) << clients[i]->Name() << " got no relayed positions";
    }
}
