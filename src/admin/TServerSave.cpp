// admin/TServerSave.cpp — saving the world and the modification log: the
// autosave thread, one thread per savemap, and the save on an orderly stop.
// Saves never overlap: each runs whole under SaveLock, which comes before
// MapMutex in the lock order. Files are named after the local time
// ("Maps/Sun Dec 14 10-05-00 2025.dat", "Logs/... .log") and written atomically.
#include "server/TServer.h"

#include "admin/TLogger.h"
#include "common/Clock.h"
#include "common/TextFile.h"
#include "server/TConfiguration.h"
#include "server/TConfigurationService.h"
#include "server/TimeStamp.h"
#include "world/TVoxelMap.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

std::string FileStamp()
{
    std::string t = CurrentDateTime();
    std::replace(t.begin(), t.end(), ':', '-');
    return t;
}

}  // namespace

void TServer::AutoSave(int delaySeconds)
{
    if (delaySeconds <= 0) return;  // 0 or less: automatic saving is off
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(delaySeconds));  // no 32-bit millisecond overflow
        SaveMapIfModified();
    }
}

void TServer::ThreadedSave()
{
    if (SaveMapIfModified() == 0) AppendLog("Save ignored. Map has not been modified since last save.");
    SaveLogs();
}

void TServer::SaveOnStop()
{
    SaveMapIfModified();
    SaveLogs();
}

int TServer::SaveMapIfModified()
{
    std::lock_guard<std::mutex> saveLock(SaveLock);
    TVoxelMap* map = Map.load();
    if (!map) return 0;
    std::vector<uint8_t> zipped;
    const std::string name = "Maps/" + FileStamp() + ".dat";
    const uint32_t start = MilliClock();
    {
        std::lock_guard<std::recursive_mutex> lock(MapMutex);
        if (!map->Modified) return 0;
        zipped = ZipMap();
        map->ClearModifiedFlag();
    }
    const int32_t compressMs = ClockDiff(MilliClock(), start);

    if (!map->Save(name, zipped.data(), static_cast<int32_t>(zipped.size()))) {
        // The world was not written: it still counts as modified, so the next
        // autosave, savemap or stop tries again.
        std::lock_guard<std::recursive_mutex> lock(MapMutex);
        map->Modified = 1;
        AppendLog("Failed to save map " + name);
        return 1;
    }
    Config->LoadMap = name;
    if (!TConfigurationService::SaveConfigFileChecked())
        AppendLog("Failed to write Config.ini: the next start will not load " + name);
    AppendLog("Saved map to /" + name + ". Filesize: " + std::to_string(FileSize(name) / 1024) +
              "kb. Compression time: " + std::to_string(compressMs) + "ms.");
    return 1;
}

int TServer::SaveLogs()
{
    std::lock_guard<std::mutex> saveLock(SaveLock);
    const std::string stamp = FileStamp();
    std::string base = stamp + ".log";
    // A second log save within the same second must not replace the first file.
    for (int n = 2; FileExists("Logs/" + base); ++n) base = stamp + " (" + std::to_string(n) + ").log";
    // Saved and cleared under the log's lock at once, so no edit logged in
    // between is cleared without having been saved.
    if (!TLogger::SaveAndClear("Logs/" + base)) {
        AppendLog("Failed to save log " + base);
        return 0;
    }
    AppendLog("Saved log to " + base + ". Filesize: " + std::to_string(FileSize("Logs/" + base) / 1024) + "kb.");
    return 0;
}
