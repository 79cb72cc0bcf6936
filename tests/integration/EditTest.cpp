// Block edits and block use as players meet them: only logged-in players
// edit, an edit reaches the others and the saved world and log, anyone may
// open a door, and water runs into an opened channel one step at a time.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>

using namespace vxtest;

namespace {

constexpr uint8_t AIR = 0, GRASS = 1, DIRT = 2, WOOD = 4, STONE = 6, BRICK = 8, WATER = 9, GRASS_TUFT = 20,
                  DOOR = 30, OPEN_DOOR = 31;

// 16 x 8 x 16: a stone floor (y 0), dirt on its x < 8 half (y 1), air above.
MapFile Yard()
{
    MapFile f;
    f.Width = 16;
    f.Height = 8;
    f.Depth = 16;
    f.Cells.assign(16 * 8 * 16, AIR);
    for (int x = 0; x < 16; ++x)
        for (int z = 0; z < 16; ++z) {
            f.At(x, 0, z) = STONE;
            if (x < 8) f.At(x, 1, z) = DIRT;
        }
    return f;
}

// A server loading the map, with Op (who will be administrator), Ed and Obs joined.
struct Players {
    ServerProcess Server{LoadingWorld()};
    TestClient Op{Server.Port()}, Ed{Server.Port()}, Obs{Server.Port()};

    ::testing::AssertionResult Start(const MapFile& world)
    {
        Server.WriteFile("Maps/world.dat", MapFileBytes(world.Width, world.Height, world.Depth, world.Cells));
        if (auto r = Server.StartAndWaitReady(); !r) return r;
        for (TestClient* c : {&Op, &Ed, &Obs}) {
            std::string name = c == &Op ? "Op" : c == &Ed ? "Ed" : "Obs";
            JoinResult j = c->Join(name);
            if (!j.Admitted) return ::testing::AssertionFailure() << name << ": " << j.Error;
        }
        for (TestClient* c : {&Op, &Ed, &Obs}) c->Drain(50);
        return ::testing::AssertionSuccess();
    }

    // The real login path: Op becomes administrator and registers Ed, then Ed logs in.
    ::testing::AssertionResult LogInEd()
    {
        if (!Op.Send(Msg::Chat("/adminlogin letmein"))) return ::testing::AssertionFailure() << "send failed";
        if (auto r = Op.WaitForChat("Password accepted. You are now in admin mode."); !r) return r;
        Op.Send(Msg::Chat("/registerplayer Ed secret"));
        if (auto r = Op.WaitForChat("Successfully registered player Ed."); !r) return r;
        Ed.Send(Msg::Chat("/login secret"));
        if (auto r = Ed.WaitForChat("You have been successfully logged in."); !r) return r;
        Ed.ClearQueue();  // NETMSG_LOGIN
        return ::testing::AssertionSuccess();
    }

    // What `from` sent reached each of the others exactly as `relay`, and
    // came back to nobody; with no relay it reached nobody at all.
    void ExpectRelay(TestClient& from, const std::optional<Bytes>& relay, int32_t tag)
    {
        const Bytes marker = Marker(from.ID(), tag);
        ASSERT_TRUE(from.Send(marker));
        for (TestClient* c : {&Op, &Ed, &Obs}) {
            if (c == &from) continue;
            auto got = ReceivedBefore(*c, marker);
            ASSERT_TRUE(got) << c->Name();
            if (relay) {
                ASSERT_EQ(got->size(), 1u) << c->Name() << " got:" << Describe(*got);
                EXPECT_EQ(Hex((*got)[0].Data), Hex(*relay)) << c->Name();
            } else {
                EXPECT_TRUE(got->empty()) << c->Name() << " got:" << Describe(*got);
            }
        }
        auto own = RepliesBeforeStart(from);
        ASSERT_TRUE(own);
        EXPECT_TRUE(own->empty()) << from.Name() << " got its own message back:" << Describe(*own);
    }

    MapDownloadResult Download(const MapFile& world)
    {
        return DownloadMap(Server.Port(), int64_t{world.Width} * world.Height * world.Depth);
    }
};

// The one file in `dir` that is not `except`.
std::string OnlyNewFile(const ServerProcess& server, const std::string& dir, const std::string& except = "")
{
    std::vector<std::string> names = server.ListDir(dir);
    names.erase(std::remove(names.begin(), names.end(), except), names.end());
    return names.size() == 1 ? dir + "/" + names[0] : "";
}

Bytes Record(int32_t x, int32_t y, int32_t z, float nx, float ny, float nz)
{
    return ByteWriter().Int(x).Int(y).Int(z).Float(nx).Float(ny).Float(nz).Data();
}

}  // namespace

TEST(Edit, OnlyLoggedInPlayersEditAndEachEditIsRelayedSavedAndLogged)
{
    const MapFile yard = Yard();
    Players p;
    ASSERT_TRUE(p.Start(yard));
    int32_t tag = 0;

    // Not logged in yet: dropped without a word.
    ASSERT_TRUE(p.Ed.Send(Msg::ModifyBlock(6, 2, 6, 0, 1, 0, BRICK)));
    p.ExpectRelay(p.Ed, std::nullopt, ++tag);
    ASSERT_TRUE(p.LogInEd());

    struct Case {
        std::string What;
        int32_t X, Y, Z;
        float NX, NY, NZ;
        int32_t Kind;
        std::optional<uint8_t> Cell;  // the cell afterwards; nothing: outside the world
    };
    const std::vector<Case> cases = {
        {"brick on the dirt", 3, 2, 3, 0, 1, 0, BRICK, BRICK},
        {"kind 257 is grass", 4, 2, 3, 0, 1, 0, 257, GRASS},
        {"kind 0 takes the floor away", 5, 0, 5, 0, 1, 0, AIR, AIR},
        {"a tuft keeps its normal", 2, 2, 2, 0, 0, 1, GRASS_TUFT, GRASS_TUFT},
        {"x at the width", 16, 1, 1, 0, 1, 0, BRICK, std::nullopt},
        {"y below the floor", 0, -1, 0, 0, 1, 0, WOOD, std::nullopt},
    };
    const int32_t t0 = static_cast<int32_t>(std::time(nullptr));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        const Bytes edit = Msg::ModifyBlock(c.X, c.Y, c.Z, c.NX, c.NY, c.NZ, c.Kind);
        ASSERT_TRUE(p.Ed.Send(edit));
        p.ExpectRelay(p.Ed, edit, ++tag);
    }
    const int32_t t1 = static_cast<int32_t>(std::time(nullptr));

    ASSERT_TRUE(p.Op.Send(Msg::Chat("/savemap")));
    ASSERT_TRUE(p.Server.WaitForLogLine("Saved map to "));
    ASSERT_TRUE(p.Server.WaitForLogLine("Saved log to "));

    MapFile expected = yard;
    for (const auto& c : cases)
        if (c.Cell) expected.At(c.X, c.Y, c.Z) = *c.Cell;
    MapFile saved;
    std::string mapPath = OnlyNewFile(p.Server, "Maps", "world.dat");
    ASSERT_FALSE(mapPath.empty()) << "one saved map wanted";
    ASSERT_TRUE(ParseMapFile(p.Server.ReadFile(mapPath), saved));
    ASSERT_EQ(saved.Cells.size(), expected.Cells.size());
    for (size_t i = 0; i < expected.Cells.size(); ++i)
        ASSERT_EQ(int(saved.Cells[i]), int(expected.Cells[i])) << "cell index " << i;
    EXPECT_EQ(saved.RecordCount, 1);
    EXPECT_EQ(Hex(saved.Records), Hex(Record(2, 2, 2, 0, 0, 1)));

    std::string logPath = OnlyNewFile(p.Server, "Logs");
    ASSERT_FALSE(logPath.empty()) << "one saved log wanted";
    auto parsedLog = ops::ParseModificationLog(p.Server.ReadFile(logPath));
    ASSERT_TRUE(parsedLog) << "a damaged modification log";
    const auto& log = *parsedLog;
    ASSERT_EQ(log.size(), 3u);
    const std::string host = ops::LoopbackHostText();
    const char* names[] = {"Op", "Ed", "Obs"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(log[i].Name, names[i]);
        EXPECT_EQ(log[i].Host, host);
    }
    EXPECT_TRUE(log[0].Actions.empty());
    EXPECT_TRUE(log[2].Actions.empty());
    ASSERT_EQ(log[1].Actions.size(), cases.size()) << "the edit made before the login is not logged";
    for (size_t i = 0; i < cases.size(); ++i) {
        const auto& r = log[1].Actions[i];
        const auto& c = cases[i];
        SCOPED_TRACE(c.What);
        EXPECT_EQ(r[0], 1);
        EXPECT_EQ(r[1], c.X);
        EXPECT_EQ(r[2], c.Y);
        EXPECT_EQ(r[3], c.Z);
        EXPECT_EQ(r[4], c.Kind) << "logged as sent";
        EXPECT_GE(r[5], t0);
        EXPECT_LE(r[5], t1 + 1);
    }
}

// Using a door needs no login; a peer that never joined cannot.
TEST(Edit, AnyPlayerOpensAndClosesADoor)
{
    const MapFile yard = Yard();
    Players p;
    ASSERT_TRUE(p.Start(yard));
    ASSERT_TRUE(p.LogInEd());
    int32_t tag = 0;
    const Bytes door = Msg::ModifyBlock(8, 1, 8, 0, 0, 1, DOOR);
    ASSERT_TRUE(p.Ed.Send(door));
    p.ExpectRelay(p.Ed, door, ++tag);

    const Bytes use = Msg::Interaction(8, 1, 8);
    TestClient stranger(p.Server.Port());
    ASSERT_TRUE(stranger.Connect());
    ASSERT_TRUE(stranger.Send(use));
    auto strangerGot = RepliesBeforeStart(stranger);
    ASSERT_TRUE(strangerGot);
    EXPECT_TRUE(strangerGot->empty()) << Describe(*strangerGot);
    p.ExpectRelay(p.Obs, std::nullopt, ++tag);

    MapDownloadResult d = p.Download(yard);
    ASSERT_TRUE(d.Ok) << d.Error;
    EXPECT_EQ(int(d.Cells[yard.Index(8, 1, 8)]), DOOR) << "a stranger cannot open it";

    for (uint8_t after : {OPEN_DOOR, DOOR}) {
        SCOPED_TRACE("to kind " + std::to_string(after));
        ASSERT_TRUE(p.Obs.Send(use));
        p.ExpectRelay(p.Obs, use, ++tag);
        d = p.Download(yard);
        ASSERT_TRUE(d.Ok) << d.Error;
        EXPECT_EQ(int(d.Cells[yard.Index(8, 1, 8)]), after);
        EXPECT_EQ(Hex(d.Records), Hex(Record(8, 1, 8, 0, 0, 1))) << "the door keeps its normal";
    }
}

// A basin of water behind one wall cell, and a channel beyond it:
//
//   y 2, z 2:   x 1..3 water | x 4 wall | x 5..9 channel (air)
//   the channel turns into z 3 at x 7, drops to y 1 at x 9,
//   has one air cell above it at (6, 3, 2) and an air pocket at (12, 2, 2)
//   that no water can reach. Everything else is stone.
//
// Opening the wall lets the water in one cell per step, sideways and down,
// never up: a cell fills only after every cell nearer the basin has.
TEST(Edit, WaterRunsIntoAnOpenedChannelStepByStep)
{
    MapFile world;
    world.Width = 16;
    world.Height = 8;
    world.Depth = 8;
    world.Cells.assign(16 * 8 * 8, STONE);
    for (int x = 1; x <= 3; ++x)
        for (int y = 2; y <= 4; ++y)
            for (int z = 1; z <= 3; ++z) world.At(x, y, z) = WATER;
    struct Reach {
        int X, Y, Z, Steps;  // steps after the opened wall cell itself
    };
    const std::vector<Reach> channel = {{4, 2, 2, 0}, {5, 2, 2, 1}, {6, 2, 2, 2}, {7, 2, 2, 3},
                                        {8, 2, 2, 4}, {7, 2, 3, 4}, {9, 2, 2, 5}, {9, 1, 2, 6}};
    for (const auto& c : channel)
        if (c.Steps > 0) world.At(c.X, c.Y, c.Z) = AIR;
    world.At(6, 3, 2) = AIR;
    world.At(12, 2, 2) = AIR;

    Players p;
    ASSERT_TRUE(p.Start(world));
    ASSERT_TRUE(p.LogInEd());
    MapDownloadResult d = p.Download(world);
    ASSERT_TRUE(d.Ok) << d.Error;
    ASSERT_TRUE(d.Cells == world.Cells) << "still water does not move by itself";

    ASSERT_TRUE(p.Ed.Send(Msg::ModifyBlock(4, 2, 2, 0, 0, 0, AIR)));
    const auto opened = std::chrono::steady_clock::now();
    const auto deadline = opened + std::chrono::seconds(20);
    std::vector<int> fronts;  // how far the water had come, per download
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        d = p.Download(world);
        ASSERT_TRUE(d.Ok) << d.Error;
        int front = -1;
        for (const auto& c : channel)
            if (d.Cells[world.Index(c.X, c.Y, c.Z)] == WATER) front = std::max(front, c.Steps);
        for (const auto& c : channel) {
            const bool wet = d.Cells[world.Index(c.X, c.Y, c.Z)] == WATER;
            if (c.Steps < front) {
                EXPECT_TRUE(wet) << "(" << c.X << ", " << c.Y << ", " << c.Z << ") dry behind the water's front";
            } else if (c.Steps > front) {
                EXPECT_FALSE(wet);
            }
        }
        EXPECT_EQ(int(d.Cells[world.Index(6, 3, 2)]), AIR) << "water never rises";
        EXPECT_EQ(int(d.Cells[world.Index(12, 2, 2)]), AIR) << "the pocket is out of reach";
        fronts.push_back(front);
        done = front == 6;
    }
    ASSERT_TRUE(done) << "the water did not reach the end of the channel";
    EXPECT_GE(std::chrono::steady_clock::now() - opened, std::chrono::milliseconds(7 * 300))
        << "seven steps of 300 ms cannot be done sooner";
    // Between an empty channel and a full one, some download saw it part-filled.
    EXPECT_TRUE(std::any_of(fronts.begin(), fronts.end(), [](int f) { return f >= 0 && f < 6; }))
        << "the water arrived all at once";

    // Nothing else changed: the basin stays full, the rest stays stone.
    MapFile expected = world;
    for (const auto& c : channel) expected.At(c.X, c.Y, c.Z) = WATER;
    EXPECT_TRUE(d.Cells == expected.Cells);
}
