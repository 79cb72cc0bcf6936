// bench/bench_download.cpp — what the world download costs an operator: the
// work behind one download with the compressed snapshot cached and not, the
// main thread's stall while a download copies the world, and, on the real
// server, the CPU of 1 against 32 simultaneous downloads and the resident
// memory after start-up with the default 512 x 64 x 512 world.
#include "MapDownload.h"
#include "ServerProcess.h"
#include "TestPaths.h"
#include "protocol/TMapDownload.h"
#include "server/TServer.h"
#include "world/TLuaImporter.h"
#include "world/TVoxelMap.h"
#include "world/TWorld.h"

#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace {

std::unique_ptr<TVoxelMap> DefaultWorld()
{
    TWorld::ResetClassState();
    TMapSnapshot::ResetClassState();
    TLuaImporter::LoadBlocksFrom(SourceDir() + "/data/Blocks.lua");
    auto map = TVoxelMap::Create(512, 64, 512);
    map->Generate(12345);
    TServer::Map = map.get();
    return map;
}

// The download's own work: the compressed cells and the object records.
void DownloadWork()
{
    uint32_t compressMs = 0;
    auto zipped = TMapSnapshot::Get(compressMs);
    benchmark::DoNotOptimize(zipped->data());
    auto records = TServer::Map.load()->ObjectRecords();
    benchmark::DoNotOptimize(records.data());
}

void BM_OneDownloadSnapshotNotCached(benchmark::State& state)
{
    auto map = DefaultWorld();
    for (auto _ : state) {
        {
            std::lock_guard<std::recursive_mutex> lock(TServer::MapMutex);
            ++map->ChangeCounter;  // an edit since the last download
        }
        DownloadWork();
    }
    TServer::Map = nullptr;
}
BENCHMARK(BM_OneDownloadSnapshotNotCached)->Unit(benchmark::kMillisecond);

void BM_OneDownloadSnapshotCached(benchmark::State& state)
{
    auto map = DefaultWorld();
    DownloadWork();
    for (auto _ : state) DownloadWork();
    TServer::Map = nullptr;
}
BENCHMARK(BM_OneDownloadSnapshotCached)->Unit(benchmark::kMicrosecond);

// 32 downloads of an unchanged world arriving at once, right after an edit.
void BM_32SimultaneousDownloadsAfterAnEdit(benchmark::State& state)
{
    auto map = DefaultWorld();
    for (auto _ : state) {
        {
            std::lock_guard<std::recursive_mutex> lock(TServer::MapMutex);
            ++map->ChangeCounter;
        }
        std::vector<std::thread> threads;
        for (int i = 0; i < 32; ++i) threads.emplace_back(DownloadWork);
        for (auto& t : threads) t.join();
    }
    TServer::Map = nullptr;
}
BENCHMARK(BM_32SimultaneousDownloadsAfterAnEdit)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime();

// The longest time the main thread waits for MapMutex while a download makes
// a fresh snapshot (the copy of the cells is the only part under the lock).
void BM_MainThreadStallDuringSnapshot(benchmark::State& state)
{
    auto map = DefaultWorld();
    double worstMs = 0;
    for (auto _ : state) {
        {
            std::lock_guard<std::recursive_mutex> lock(TServer::MapMutex);
            ++map->ChangeCounter;
        }
        std::atomic<bool> done{false};
        std::thread download([&] {
            DownloadWork();
            done = true;
        });
        while (!done) {
            auto t0 = std::chrono::steady_clock::now();
            { std::lock_guard<std::recursive_mutex> lock(TServer::MapMutex); }
            double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
            worstMs = std::max(worstMs, ms);
        }
        download.join();
    }
    state.counters["worst_stall_ms"] = worstMs;
    TServer::Map = nullptr;
}
BENCHMARK(BM_MainThreadStallDuringSnapshot)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- the real server ----

double ProcessCpuMs(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::istringstream rest(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    return 1000.0 * static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long long ResidentKiB(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(f, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
    return -1;
}

vxtest::ServerSettings DefaultWorldSettings()
{
    vxtest::ServerSettings s;
    s.MapWidth = 512;
    s.MapHeight = 64;
    s.MapDepth = 512;
    return s;
}

// CPU the server spends on n simultaneous downloads of an unchanged world
// (the snapshot is made by the first of them). Each download is paced, so the
// wall time is seconds; the figure is the server's CPU.
void BM_ServerDownloads(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    vxtest::ServerProcess server(DefaultWorldSettings());
    if (!server.StartAndWaitReady()) {
        state.SkipWithError("server did not start");
        return;
    }
    for (auto _ : state) {
        double before = ProcessCpuMs(server.Pid());
        std::vector<std::thread> clients;
        std::atomic<int> complete{0};
        for (int i = 0; i < n; ++i)
            clients.emplace_back([&] {
                auto r = vxtest::DownloadMap(server.Port(), 512 * 64 * 512, 120000);
                if (r.Ok) ++complete;
                else std::fprintf(stderr, "download failed: %s\n", r.Error.c_str());
            });
        for (auto& t : clients) t.join();
        state.counters["server_cpu_ms"] = ProcessCpuMs(server.Pid()) - before;
        state.counters["complete"] = complete.load();
    }
}
BENCHMARK(BM_ServerDownloads)->Arg(1)->Arg(32)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ServerResidentMemoryAfterStartup(benchmark::State& state)
{
    vxtest::ServerProcess server(DefaultWorldSettings());
    if (!server.StartAndWaitReady()) {
        state.SkipWithError("server did not start");
        return;
    }
    for (auto _ : state) state.counters["rss_mib"] = static_cast<double>(ResidentKiB(server.Pid())) / 1024.0;
}
BENCHMARK(BM_ServerResidentMemoryAfterStartup)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
