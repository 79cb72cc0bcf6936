// bench/bench_world.cpp — what the world costs an operator: generating the
// default 512 x 64 x 512 world at start-up (against a 16 MiB memset, the floor
// for touching every cell once), compressing and saving it, and loading it.
#include "TestPaths.h"
#include "server/TServer.h"
#include "world/TGameObject.h"
#include "world/TLuaImporter.h"
#include "world/TVoxelMap.h"
#include "world/TWorld.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <unistd.h>

namespace {

// 512 x 64 x 512 is 16,777,216 cells, so the byte-per-cell buffer of the memset baseline is
// exactly 16 MiB.
constexpr int32_t W = 512, H = 64, D = 512;

// Every benchmark starts from a fresh block catalogue; a load error is printed and the benchmark
// still runs.
void LoadCatalogue()
{
    TWorld::ResetClassState();
    const std::string error = TLuaImporter::LoadBlocksFrom(SourceDir() + "/data/Blocks.lua");
    if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
}

// The process id in the name keeps two benchmark runs at once from writing the same temporary
// file.
std::string TempFile()
{
    return (std::filesystem::temp_directory_path() / ("bench_world_" + std::to_string(getpid()) + ".dat")).string();
}

void BM_Memset16MiB(benchmark::State& state)
{
    std::vector<uint8_t> cells(size_t{W} * H * D, 0);
    int value = 0;
    for (auto _ : state) {
        // ++value makes each pass write a different byte, and ClobberMemory keeps the stores from
        // being dropped as unobserved.
        std::memset(cells.data(), ++value, cells.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(cells.size()));
}
BENCHMARK(BM_Memset16MiB)->Unit(benchmark::kMillisecond);

void BM_Generate512x64x512(benchmark::State& state)
{
    LoadCatalogue();
    int32_t seed = 1;
    for (auto _ : state) {
        // Creating the empty map and clearing object records stay outside the timed region, so
        // only Generate is measured; a new seed each pass gives a different world.
        state.PauseTiming();
        std::unique_ptr<TVoxelMap> map;  // the old world and its records go first
        TGameObject::ResetClassState();
        map = TVoxelMap::Create(W, H, D);
        state.ResumeTiming();
        map->Generate(seed++);
        benchmark::DoNotOptimize(map->Data.data());
        // Destroying the map is also untimed.
        state.PauseTiming();
        map.reset();
        state.ResumeTiming();
    }
    TWorld::ResetClassState();
}
BENCHMARK(BM_Generate512x64x512)->Unit(benchmark::kMillisecond);

void BM_ZipMapAndSave(benchmark::State& state)
{
    LoadCatalogue();
    std::unique_ptr<TVoxelMap> map = TVoxelMap::Create(W, H, D);
    map->Generate(7);
    // ZipMap takes no map, so the map is published through TServer::Map, which is cleared again
    // before the map is destroyed.
    TServer::Map = map.get();
    const std::string path = TempFile();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> zipped = TServer::ZipMap();
        if (!map->Save(path, zipped.data(), static_cast<int32_t>(zipped.size()))) state.SkipWithError("save failed");
        // Only the last pass's compressed size is reported.
        bytes = zipped.size();
    }
    state.counters["compressed_KiB"] = double(bytes) / 1024;
    state.counters["records"] = TGameObject::ObjectCount;
    TServer::Map = nullptr;
    std::filesystem::remove(path);
    map.reset();
    TWorld::ResetClassState();
}
BENCHMARK(BM_ZipMapAndSave)->Unit(benchmark::kMillisecond);

void BM_LoadMap(benchmark::State& state)
{
    LoadCatalogue();
    const std::string path = TempFile();
    {
        std::unique_ptr<TVoxelMap> map = TVoxelMap::Create(W, H, D);
        map->Generate(7);
        TServer::Map = map.get();
        const std::vector<uint8_t> zipped = TServer::ZipMap();
        map->Save(path, zipped.data(), static_cast<int32_t>(zipped.size()));
        TServer::Map = nullptr;
    }
    for (auto _ : state) {
        state.PauseTiming();
        // Object records from the previous load are cleared untimed, so each load starts from the
        // same class state.
        TGameObject::ResetClassState();
        state.ResumeTiming();
        std::string error;
        std::unique_ptr<TVoxelMap> loaded = TVoxelMap::LoadMap(path, error);
        if (!loaded) state.SkipWithError(error.c_str());
        benchmark::DoNotOptimize(loaded.get());
        state.PauseTiming();
        loaded.reset();
        state.ResumeTiming();
    }
    std::filesystem::remove(path);
    TWorld::ResetClassState();
}
BENCHMARK(BM_LoadMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
