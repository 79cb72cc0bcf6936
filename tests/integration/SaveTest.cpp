// Saving as an operator meets it: savemap writes the world under Maps/ and the
// modification log under Logs/, Config.ini then names the map and the next
// start loads exactly that world; an unchanged world is not saved again; a
// failed save is retried by the next one; autosave writes a changed world after
// its delay and nothing else, and is off for a delay of 0 or less.
#include "MapDownload.h"
#include "OperatorSteps.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace vxtest;
using namespace vxtest::ops;

TEST(SaveTest, SavemapWritesWorldLogAndConfigAndTheNextStartLoadsThatWorld)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient admin(server.Port());
    JoinResult joined;
    ASSERT_TRUE(JoinAsOperator(admin, &joined));
    const MapDataMsg dims = joined.Map;
    const int32_t top = dims.Height - 1;
    const std::vector<Edit> edits = {
        {5, top, 5, 6}, {6, top, 6, 8}, {7, top, 7, 30, 0.0f, 0.0f, 1.0f},  // 30: a door, an object with a normal
    };
    const time_t before = std::time(nullptr);
    ASSERT_TRUE(ApplyEdits(admin, edits));
    const int64_t cells = int64_t(dims.Width) * dims.Height * dims.Depth;
    MapDownloadResult world = DownloadMap(server.Port(), cells);
    ASSERT_TRUE(world.Ok) << world.Error;
    for (const auto& e : edits) ASSERT_EQ(world.Cells[CellIndex(dims, e.X, e.Y, e.Z)], e.Kind);

    EXPECT_EQ(Say(admin, "/savemap"), SAVING_REPLY);
    ASSERT_TRUE(server.WaitForLogLine("Saved log to"));
    const time_t after = std::time(nullptr);

    // The world file: named after the local time, reported with its size,
    // holding exactly the world, and named in Config.ini.
    auto maps = SavedMaps(server);
    ASSERT_EQ(maps.size(), 1u) << "no well-formed \"Saved map to\" line";
    const std::string mapName = maps[0].Name;
    EXPECT_EQ(server.ListDir("Maps"), std::vector<std::string>{mapName.substr(5)});
    EXPECT_EQ(maps[0].Kb, SizeOf(server.Path(mapName)) / 1024);
    LoadedMap saved = LoadCells(server.Path(mapName));
    ASSERT_TRUE(saved.Ok) << saved.Error;
    EXPECT_EQ(saved.Width, dims.Width);
    EXPECT_EQ(saved.Height, dims.Height);
    EXPECT_EQ(saved.Depth, dims.Depth);
    EXPECT_TRUE(saved.Cells == world.Cells) << "the saved cells differ from the server's world";

    auto config = ConfigValues(server.ReadFile("Config.ini"));
    EXPECT_EQ(config["loadmap"], mapName);
    EXPECT_EQ(config["mapwidth"], std::to_string(dims.Width));
    EXPECT_EQ(config["mapheight"], std::to_string(dims.Height));
    EXPECT_EQ(config["mapdepth"], std::to_string(dims.Depth));
    EXPECT_EQ(config["adminpassword"], "letmein");
    EXPECT_EQ(config["port"], std::to_string(server.Port()));
    EXPECT_EQ(FileMode(server.Path("Config.ini")), 0600) << "Config.ini holds the administrator password";

    // The modification log: the one player with its three edits.
    auto logs = SavedLogs(server);
    ASSERT_EQ(logs.size(), 1u) << "no well-formed \"Saved log to\" line";
    EXPECT_EQ(server.ListDir("Logs"), std::vector<std::string>{logs[0].Name});
    EXPECT_EQ(logs[0].Kb, SizeOf(server.Path("Logs/" + logs[0].Name)) / 1024);
    auto logged = ParseModificationLog(server.ReadFile("Logs/" + logs[0].Name));
    ASSERT_TRUE(logged) << "the log file does not have the layout of a modification log";
    ASSERT_EQ(logged->size(), 1u);
    EXPECT_EQ((*logged)[0].Name, "Admin");
    EXPECT_EQ((*logged)[0].Host, LoopbackHostText());
    ASSERT_EQ((*logged)[0].Actions.size(), edits.size());
    for (size_t i = 0; i < edits.size(); ++i) {
        const auto& a = (*logged)[0].Actions[i];
        EXPECT_EQ(std::vector<int32_t>(a.begin(), a.begin() + 5),
                  (std::vector<int32_t>{1, edits[i].X, edits[i].Y, edits[i].Z, edits[i].Kind}));
        EXPECT_GE(a[5], static_cast<int32_t>(before));
        EXPECT_LE(a[5], static_cast<int32_t>(after));
    }

    // The next start loads that world, object record and all.
    ASSERT_TRUE(server.Restart());
    EXPECT_EQ(server.CountLogLines("Loading map..."), 1);
    EXPECT_EQ(server.CountLogLines("Generating map..."), 0);
    TestClient again(server.Port());
    JoinResult rejoined = again.Join("Again");
    ASSERT_TRUE(rejoined.Admitted) << rejoined.Error;
    EXPECT_EQ(rejoined.Map.Width, dims.Width);
    EXPECT_EQ(rejoined.Map.Height, dims.Height);
    EXPECT_EQ(rejoined.Map.Depth, dims.Depth);
    MapDownloadResult reloaded = DownloadMap(server.Port(), cells);
    ASSERT_TRUE(reloaded.Ok) << reloaded.Error;
    EXPECT_TRUE(reloaded.Cells == world.Cells) << "the restarted server holds another world";
    bool door = false;
    for (const auto& o : reloaded.Objects())
        if (o.X == 7 && o.Y == top && o.Z == 7) door = o.NX == 0.0f && o.NY == 0.0f && o.NZ == 1.0f;
    EXPECT_TRUE(door) << "the door's record and normal did not survive the restart";
}

TEST(SaveTest, UnchangedWorldIsNotSavedAgainButEveryLogIsKept)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient admin(server.Port());
    ASSERT_TRUE(admin.Join("Admin").Admitted);
    ASSERT_EQ(Say(admin, "/adminlogin letmein"), ADMIN_REPLY);

    // A fresh world counts as changed: the first savemap writes it. The next
    // ones find nothing to save, and come within a second or so of each
    // other, so their logs would share a name.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Say(admin, "/savemap"), SAVING_REPLY);
    ASSERT_TRUE(WaitForCount(server, "Saved log to", 3));
    EXPECT_EQ(server.CountLogLines("Save ignored. Map has not been modified since last save."), 2);
    EXPECT_EQ(SavedMaps(server).size(), 1u);
    EXPECT_EQ(server.ListDir("Maps").size(), 1u);

    auto logs = SavedLogs(server);
    ASSERT_EQ(logs.size(), 3u) << "a \"Saved log to\" line is malformed";
    std::vector<std::string> names;
    for (const auto& l : logs) names.push_back(l.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(server.ListDir("Logs"), names) << "a log replaced another, or a reported name is not on disk";

    // The first log lists the administrator; saving cleared the log, so the
    // next ones are empty periods: P = 0, four bytes, reported as 0 kb.
    auto first = ParseModificationLog(server.ReadFile("Logs/" + logs[0].Name));
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].Name, "Admin");
    EXPECT_TRUE((*first)[0].Actions.empty());
    for (size_t i = 1; i < logs.size(); ++i) {
        EXPECT_EQ(server.ReadFile("Logs/" + logs[i].Name), std::string(4, '\0')) << logs[i].Name;
        EXPECT_EQ(logs[i].Kb, 0);
    }
}

TEST(SaveTest, MissingDirectoriesFailTheSaveAndTheNextSaveRetries)
{
    ServerSettings settings;
    settings.MakeMaps = false;
    settings.MakeLogs = false;
    ServerProcess server(settings);
    ASSERT_TRUE(server.StartAndWaitReady());
    const std::string configBefore = server.ReadFile("Config.ini");
    TestClient admin(server.Port());
    JoinResult joined;
    ASSERT_TRUE(JoinAsOperator(admin, &joined));
    const Edit edit{9, joined.Map.Height - 1, 9, 6};
    ASSERT_TRUE(ApplyEdits(admin, {edit}));

    EXPECT_EQ(Say(admin, "/savemap"), SAVING_REPLY);
    ASSERT_TRUE(server.WaitForLogLine("Failed to save log "));
    std::vector<std::string> failures;
    for (const auto& l : server.LogLines())
        if (l.rfind("Failed to save ", 0) == 0) failures.push_back(l);
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_TRUE(std::regex_match(failures[0], std::regex("^Failed to save map Maps/" + STAMP + "\\.dat$"))) << failures[0];
    EXPECT_TRUE(std::regex_match(failures[1], std::regex("^Failed to save log " + STAMP + "\\.log$"))) << failures[1];
    EXPECT_EQ(server.CountLogLines("Saved "), 0);
    EXPECT_EQ(server.ReadFile("Config.ini"), configBefore) << "Config.ini changed after a failed save";
    EXPECT_FALSE(server.Exists("Maps")) << "the server is not to create Maps/";
    EXPECT_FALSE(server.Exists("Logs")) << "the server is not to create Logs/";

    // Once the directories exist, the next save writes the world without a
    // further change (the failed save left it counted as changed) and the log
    // still holding the edit (a failed log save keeps the log).
    ASSERT_TRUE(std::filesystem::create_directory(server.Path("Maps")));
    ASSERT_TRUE(std::filesystem::create_directory(server.Path("Logs")));
    EXPECT_EQ(Say(admin, "/savemap"), SAVING_REPLY);
    ASSERT_TRUE(server.WaitForLogLine("Saved log to"));
    EXPECT_EQ(server.CountLogLines("Save ignored."), 0);
    auto maps = SavedMaps(server);
    ASSERT_EQ(maps.size(), 1u);
    EXPECT_EQ(ConfigValues(server.ReadFile("Config.ini"))["loadmap"], maps[0].Name);
    EXPECT_EQ(server.ListDir("Maps"), std::vector<std::string>{maps[0].Name.substr(5)});
    LoadedMap saved = LoadCells(server.Path(maps[0].Name));
    ASSERT_TRUE(saved.Ok) << saved.Error;
    MapDownloadResult world = DownloadMap(server.Port(), int64_t(saved.Cells.size()));
    ASSERT_TRUE(world.Ok) << world.Error;
    EXPECT_TRUE(saved.Cells == world.Cells);
    EXPECT_EQ(saved.Cells[CellIndex(joined.Map, edit.X, edit.Y, edit.Z)], edit.Kind);

    auto logs = SavedLogs(server);
    ASSERT_EQ(logs.size(), 1u);
    auto logged = ParseModificationLog(server.ReadFile("Logs/" + logs[0].Name));
    ASSERT_TRUE(logged);
    ASSERT_EQ(logged->size(), 1u);
    ASSERT_EQ((*logged)[0].Actions.size(), 1u);
    EXPECT_EQ((*logged)[0].Actions[0][1], edit.X);
}

TEST(SaveTest, AutosaveWritesAChangedWorldAfterItsDelayAndNothingElse)
{
    ServerSettings settings;
    settings.AutoSaveDelay = 1;
    ServerProcess server(settings);
    ASSERT_TRUE(server.StartAndWaitReady());

    // The fresh world counts as changed: the first check saves it.
    ASSERT_TRUE(WaitForCount(server, "Saved map to", 1));
    // Unchanged since: several checks pass and write nothing.
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    EXPECT_EQ(server.CountLogLines("Saved map to"), 1);
    EXPECT_EQ(server.ListDir("Maps").size(), 1u);

    TestClient admin(server.Port());
    JoinResult joined;
    ASSERT_TRUE(JoinAsOperator(admin, &joined));
    const Edit edit{20, joined.Map.Height - 1, 21, 8};
    ASSERT_TRUE(ApplyEdits(admin, {edit}));
    ASSERT_TRUE(WaitForCount(server, "Saved map to", 2));

    auto maps = SavedMaps(server);
    ASSERT_EQ(maps.size(), 2u);
    EXPECT_EQ(ConfigValues(server.ReadFile("Config.ini"))["loadmap"], maps[1].Name);
    LoadedMap saved = LoadCells(server.Path(maps[1].Name));
    ASSERT_TRUE(saved.Ok) << saved.Error;
    EXPECT_EQ(saved.Cells[CellIndex(joined.Map, edit.X, edit.Y, edit.Z)], edit.Kind);
    MapDownloadResult world = DownloadMap(server.Port(), int64_t(saved.Cells.size()));
    ASSERT_TRUE(world.Ok) << world.Error;
    EXPECT_TRUE(saved.Cells == world.Cells);
    // Autosave writes no modification log and says nothing else.
    EXPECT_TRUE(server.ListDir("Logs").empty());
    EXPECT_EQ(server.CountLogLines("Save ignored"), 0);
}

TEST(SaveTest, AutosaveIsOffForAZeroOrNegativeDelay)
{
    // Both servers wait through the same few seconds; each holds a fresh,
    // hence changed, world that any autosave check would write.
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int delay : {0, -1}) {
        ServerSettings settings;
        settings.AutoSaveDelay = delay;
        servers.push_back(std::make_unique<ServerProcess>(settings));
        ASSERT_TRUE(servers.back()->StartAndWaitReady());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    for (auto& server : servers) {
        SCOPED_TRACE("AutoSaveDelay = " + std::to_string(server->Settings().AutoSaveDelay));
        EXPECT_EQ(server->CountLogLines("Saved map to"), 0);
        EXPECT_TRUE(server->ListDir("Maps").empty());
        // savemap still saves.
        TestClient admin(server->Port());
        ASSERT_TRUE(admin.Join("Admin").Admitted);
        ASSERT_EQ(Say(admin, "/adminlogin letmein"), ADMIN_REPLY);
        EXPECT_EQ(Say(admin, "/savemap"), SAVING_REPLY);
        EXPECT_TRUE(server->WaitForLogLine("Saved map to"));
        EXPECT_TRUE(ServerAnswers(server->Port()));
    }
}
