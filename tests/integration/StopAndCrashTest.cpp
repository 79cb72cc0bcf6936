// The orderly stop and crash safety. SIGTERM or SIGINT saves a changed world
// and the modification log, then the process exits with status 0 and the next
// start has the world; a second signal does not cut that save short. A server
// killed outright in the middle of saves leaves every file it writes either as
// it was or complete, and the next start comes up with the last complete world.
#include "MapDownload.h"
#include "OperatorSteps.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace vxtest;
using namespace vxtest::ops;

namespace {

// A world large enough that compressing and writing it takes a while.
ServerSettings BigWorld()
{
    ServerSettings s;
    s.MapWidth = 256;
    s.MapHeight = 64;
    s.MapDepth = 256;
    return s;
}

int64_t CellCount(const MapDataMsg& m)
{
    return int64_t(m.Width) * m.Height * m.Depth;
}

// Index of the first log line equal to `line`, or -1.
int IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    auto it = std::find(lines.begin(), lines.end(), line);
    return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
}

int CountFrom(const std::vector<std::string>& lines, int from, const std::string& prefix)
{
    int n = 0;
    for (int i = std::max(from, 0); i < static_cast<int>(lines.size()); ++i)
        if (lines[i].rfind(prefix, 0) == 0) ++n;
    return n;
}

// The names in a directory with their inode numbers: a file renamed over an
// existing name changes the state too.
std::vector<std::pair<std::string, ino_t>> DirState(const ServerProcess& server, const std::string& dir)
{
    std::vector<std::pair<std::string, ino_t>> state;
    for (const auto& name : server.ListDir(dir)) {
        struct stat st {};
        state.emplace_back(name, ::stat(server.Path(dir + "/" + name).c_str(), &st) == 0 ? st.st_ino : 0);
    }
    return state;
}

bool IsLeftoverTemp(const std::string& name)
{
    return name.find(".tmp.") != std::string::npos;
}

// The restarted server loaded the map file Config.ini names; with `compare`,
// the world it serves is exactly that file's (a download of a big world takes
// a second or so: the server paces it).
::testing::AssertionResult RunningWorldIsTheNamedMap(ServerProcess& server, bool compare,
                                                     std::vector<uint8_t>* cells = nullptr)
{
    const std::string named = ConfigValues(server.ReadFile("Config.ini"))["loadmap"];
    if (named.empty()) return ::testing::AssertionFailure() << "Config.ini names no map";
    if (server.CountLogLines("Loading map...") != 1) return ::testing::AssertionFailure() << "the map was not loaded";
    LoadedMap file = LoadCells(server.Path(named));
    if (!file.Ok) return ::testing::AssertionFailure() << named << ": " << file.Error;
    if (!compare) return ::testing::AssertionSuccess();
    MapDownloadResult world = DownloadMap(server.Port(), int64_t(file.Cells.size()));
    if (!world.Ok) return ::testing::AssertionFailure() << "download: " << world.Error;
    if (world.Cells != file.Cells) return ::testing::AssertionFailure() << "the server holds another world than " << named;
    if (cells) *cells = world.Cells;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(StopTest, SignalSavesTheChangedWorldAndTheLogThenExitsZero)
{
    struct Case {
        int Signal;
        std::string Name;
        bool SavedBefore;  // a savemap after the edit: nothing left to save on the stop
    };
    const std::vector<Case> cases = {{SIGTERM, "SIGTERM", false}, {SIGINT, "SIGINT", false}, {SIGTERM, "SIGTERM", true}};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.Name + (c.SavedBefore ? " after a savemap" : " with an unsaved edit"));
        ServerProcess server;
        ASSERT_TRUE(server.StartAndWaitReady());
        TestClient admin(server.Port());
        JoinResult joined;
        ASSERT_TRUE(JoinAsOperator(admin, &joined));
        const Edit edit{4, joined.Map.Height - 1, 4 + int32_t(i), 8};
        ASSERT_TRUE(ApplyEdits(admin, {edit}));
        if (c.SavedBefore) {
            ASSERT_EQ(Say(admin, "/savemap"), SAVING_REPLY);
            ASSERT_TRUE(WaitForCount(server, "Saved log to", 1));
        }
        const size_t mapsBefore = server.ListDir("Maps").size();
        const size_t logsBefore = server.ListDir("Logs").size();
        MapDownloadResult world = DownloadMap(server.Port(), CellCount(joined.Map));
        ASSERT_TRUE(world.Ok) << world.Error;

        ASSERT_TRUE(server.Signal(c.Signal));
        EXPECT_EQ(server.WaitExit(30000), 0);

        const auto lines = server.LogLines();
        const int received = IndexOf(lines, "Received " + c.Name + ", saving and stopping...");
        ASSERT_GE(received, 0) << "the stop was not logged";
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Server stopped");
        EXPECT_EQ(CountFrom(lines, received, "Saved map to"), c.SavedBefore ? 0 : 1);
        EXPECT_EQ(CountFrom(lines, received, "Saved log to"), 1);
        EXPECT_EQ(server.ListDir("Maps").size(), mapsBefore + (c.SavedBefore ? 0 : 1));
        EXPECT_EQ(server.ListDir("Logs").size(), logsBefore + 1);

        // The stop's log holds the edit unless a savemap logged it already.
        auto logs = SavedLogs(server);
        ASSERT_FALSE(logs.empty());
        auto logged = ParseModificationLog(server.ReadFile("Logs/" + logs.back().Name));
        ASSERT_TRUE(logged);
        if (c.SavedBefore) {
            EXPECT_TRUE(logged->empty());
        } else {
            ASSERT_EQ(logged->size(), 1u);
            ASSERT_EQ((*logged)[0].Actions.size(), 1u);
            EXPECT_EQ((*logged)[0].Actions[0][1], edit.X);
            EXPECT_EQ((*logged)[0].Actions[0][3], edit.Z);
        }

        ASSERT_TRUE(server.Restart());
        std::vector<uint8_t> restarted;
        EXPECT_TRUE(RunningWorldIsTheNamedMap(server, true, &restarted));
        EXPECT_TRUE(restarted == world.Cells) << "the next start lacks the world as it was at the stop";
    }
}

TEST(StopTest, SecondSignalDoesNotCutTheSaveShort)
{
    ServerProcess server(BigWorld());
    ASSERT_TRUE(server.StartAndWaitReady(60000));
    TestClient admin(server.Port());
    JoinResult joined;
    ASSERT_TRUE(JoinAsOperator(admin, &joined));
    const Edit edit{100, joined.Map.Height - 1, 100, 6};
    ASSERT_TRUE(ApplyEdits(admin, {edit}));

    // More signals as soon as the stop has begun, while the world is saved.
    ASSERT_TRUE(server.Signal(SIGTERM));
    ASSERT_TRUE(server.WaitForLogLine("Received SIGTERM"));
    bool savedAlready = server.CountLogLines("Saved map to") > 0;
    for (int sig : {SIGTERM, SIGINT, SIGTERM}) server.Signal(sig);
    EXPECT_EQ(server.WaitExit(60000), 0);
    if (savedAlready) std::printf("note: the save had ended before the second signal\n");

    auto lines = server.LogLines();
    EXPECT_EQ(server.CountLogLines("Received SIG"), 1) << "the stop ran twice";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Server stopped");
    auto maps = SavedMaps(server);
    ASSERT_EQ(maps.size(), 1u);
    LoadedMap saved = LoadCells(server.Path(maps[0].Name));
    ASSERT_TRUE(saved.Ok) << saved.Error;
    EXPECT_EQ(saved.Cells[CellIndex(joined.Map, edit.X, edit.Y, edit.Z)], edit.Kind);
    EXPECT_EQ(ConfigValues(server.ReadFile("Config.ini"))["loadmap"], maps[0].Name);
}

// When a crash round kills the server after its savemap.
enum class KillAt {
    Delay,          // a fixed time after the reply
    MapWriting,     // as soon as Maps/ changes (a new temporary file, as a rule)
    ConfigWriting,  // as soon as Config.ini is being replaced
    LogWriting,     // as soon as Logs/ changes
};

// Kills the server (SIGKILL) once `now` holds, or after the time-out.
void KillWhen(ServerProcess& server, const std::function<bool()>& now, int timeoutMs = 10000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!now() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    server.Stop();
}

// Rounds of: start, log in, rewrite Accounts.dat and BanList.dat, edit, savemap,
// and SIGKILL at some point of the save. After every kill each file the server
// writes must be whole under its final name, and the next start must come up
// with the world Config.ini names.
TEST(CrashTest, KillDuringSavesLeavesEveryFileWholeAndTheLastCompleteWorld)
{
    ServerProcess server(BigWorld());
    ASSERT_TRUE(server.StartAndWaitReady(60000));
    struct Round {
        KillAt When;
        int DelayMs = 0;
    };
    const std::vector<Round> rounds = {
        {KillAt::Delay, 0},   {KillAt::MapWriting}, {KillAt::ConfigWriting}, {KillAt::LogWriting},
        {KillAt::Delay, 30},  {KillAt::MapWriting}, {KillAt::ConfigWriting}, {KillAt::LogWriting},
        {KillAt::Delay, 60},
    };
    std::vector<std::string> bans;

    for (size_t round = 0; round < rounds.size(); ++round) {
        const Round& r = rounds[round];
        SCOPED_TRACE("round " + std::to_string(round));
        {
            TestClient admin(server.Port());
            JoinResult joined = admin.Join("Admin");
            ASSERT_TRUE(joined.Admitted) << joined.Error;
            // The account written before the last kill still logs in.
            if (round > 0) {
                EXPECT_EQ(Say(admin, "/login pw"), "You have been successfully logged in.");
            }
            ASSERT_EQ(Say(admin, "/adminlogin letmein"), ADMIN_REPLY);
            ASSERT_EQ(Say(admin, "/registerplayer Admin pw"), "Successfully registered player Admin.");
            ASSERT_EQ(Say(admin, "/login pw"), "You have been successfully logged in.");
            bans.push_back("10.0.0." + std::to_string(round));
            ASSERT_EQ(Say(admin, "/banip " + bans.back()), "Successfully banned player with host mask " + bans.back() + ".");
            ASSERT_TRUE(ApplyEdits(admin, {{int32_t(round) * 3, joined.Map.Height - 1, 7, 6}}));

            const auto mapsBefore = DirState(server, "Maps"), logsBefore = DirState(server, "Logs");
            const std::string configBefore = server.ReadFile("Config.ini");
            ASSERT_EQ(Say(admin, "/savemap"), SAVING_REPLY);
            switch (r.When) {
            case KillAt::Delay:
                std::this_thread::sleep_for(std::chrono::milliseconds(r.DelayMs));
                server.Stop();
                break;
            case KillAt::MapWriting:
                KillWhen(server, [&] { return DirState(server, "Maps") != mapsBefore; });
                break;
            case KillAt::ConfigWriting:
                KillWhen(server, [&] {
                    for (const auto& name : server.ListDir("."))
                        if (name.rfind("Config.ini.tmp", 0) == 0) return true;
                    return server.ReadFile("Config.ini") != configBefore;
                });
                break;
            case KillAt::LogWriting:
                KillWhen(server, [&] { return DirState(server, "Logs") != logsBefore; });
                break;
            }
        }

        // Config.ini: whole, and naming a complete map when it names one.
        auto config = ConfigValues(server.ReadFile("Config.ini"));
        for (const char* key : {"port", "inbandwidth", "outbandwidth", "maxplayers", "mapwidth", "mapheight",
                                "mapdepth", "adminpassword", "loadmap", "autosavedelay"})
            EXPECT_EQ(config.count(key), 1u) << "Config.ini lacks " << key;
        EXPECT_EQ(config["port"], std::to_string(server.Port()));
        EXPECT_EQ(config["adminpassword"], "letmein");
        if (!config["loadmap"].empty()) {
            EXPECT_EQ(config["loadmap"].rfind("Maps/", 0), 0u);
            EXPECT_TRUE(server.Exists(config["loadmap"])) << config["loadmap"];
        }

        // Every map under a final name loads; temporary files may be left over.
        for (const auto& name : server.ListDir("Maps")) {
            if (IsLeftoverTemp(name)) continue;
            EXPECT_TRUE(name.size() > 4 && name.substr(name.size() - 4) == ".dat") << name;
            LoadedMap map = LoadCells(server.Path("Maps/" + name));
            EXPECT_TRUE(map.Ok) << name << ": " << map.Error;
            EXPECT_EQ(map.Width, 256);
            EXPECT_EQ(map.Height, 64);
            EXPECT_EQ(map.Depth, 256);
        }
        for (const auto& name : server.ListDir("Logs")) {
            if (IsLeftoverTemp(name)) continue;
            EXPECT_TRUE(ParseModificationLog(server.ReadFile("Logs/" + name))) << name << " is not a whole log";
        }

        // Accounts.dat and BanList.dat hold everything answered before the kill.
        auto accounts = FileLines(server.ReadFile("Accounts.dat"));
        ASSERT_EQ(accounts.size(), 2u);
        EXPECT_EQ(accounts[0], "admin");
        EXPECT_EQ(accounts[1].rfind("$argon2id$", 0), 0u);
        EXPECT_EQ(FileMode(server.Path("Accounts.dat")), 0600);
        EXPECT_EQ(FileLines(server.ReadFile("BanList.dat")), bans);

        // The next start comes up with the named world, or a fresh one when
        // no save has completed yet.
        ASSERT_TRUE(server.Restart(60000));
        if (!config["loadmap"].empty()) {
            EXPECT_TRUE(RunningWorldIsTheNamedMap(server, false));
        } else {
            EXPECT_EQ(server.CountLogLines("Generating map..."), 1);
        }
    }

    // A save left to finish before the kill is the world of the next start.
    TestClient admin(server.Port());
    JoinResult joined;
    ASSERT_TRUE(JoinAsOperator(admin, &joined));
    const Edit last{200, joined.Map.Height - 1, 200, 8};
    ASSERT_TRUE(ApplyEdits(admin, {last}));
    ASSERT_EQ(Say(admin, "/savemap"), SAVING_REPLY);
    ASSERT_TRUE(server.WaitForLogLine("Saved map to"));
    const std::string newest = SavedMaps(server).back().Name;
    server.Stop();
    ASSERT_TRUE(server.Restart(60000));
    EXPECT_EQ(ConfigValues(server.ReadFile("Config.ini"))["loadmap"], newest);
    std::vector<uint8_t> cells;
    ASSERT_TRUE(RunningWorldIsTheNamedMap(server, true, &cells));
    EXPECT_EQ(cells[CellIndex(joined.Map, last.X, last.Y, last.Z)], last.Kind);
}
