// world/TScheduledBlock.cpp — the water pass: a due entry fills its cell if it
// is still air and schedules its open neighbours at the sides and below, never
// above; then it leaves the list whether or not it applied.
#include "world/TScheduledBlock.h"
#include "world/TVoxelMap.h"
#include "common/Clock.h"
#include "server/TServer.h"

#include <mutex>

std::list<std::unique_ptr<TScheduledBlock>> TScheduledBlock::ScheduledList;

TScheduledBlock* TScheduledBlock::Create(int32_t x, int32_t y, int32_t z, int32_t blockType, int32_t delay,
                                         TVoxelMap& map)
{
    auto entry = std::make_unique<TScheduledBlock>();
    entry->X = x;
    entry->Y = y;
    entry->Z = z;
    entry->BlockType = blockType;
    entry->Map = &map;
    entry->Timer = MilliClock() + static_cast<uint32_t>(delay);
    ScheduledList.push_back(std::move(entry));
    return ScheduledList.back().get();
}

int TScheduledBlock::Update()
{
    // The list is the main thread's alone: with nothing pending the pass does
    // not wait for the world's lock (a save may hold it while it compresses).
    if (ScheduledList.empty()) return 0;
    std::lock_guard<std::recursive_mutex> lock(TServer::MapMutex);
    // Entries appended by this pass land behind the cursor and are visited
    // too; std::list keeps the cursor valid across those appends.
    for (auto it = ScheduledList.begin(); it != ScheduledList.end();) {
        TScheduledBlock& e = **it;
        // Strictly later than the due time: an entry due this very millisecond
        // waits. ClockDiff keeps this right across the 49.7-day clock wrap.
        if (ClockDiff(MilliClock(), e.Timer) <= 0) {
            ++it;
            continue;
        }
        TVoxelMap& map = *e.Map;
        if (map.SaveAccess(e.X, e.Y, e.Z) == 0) {
            map.Modify(e.X, e.Y, e.Z, 0.0f, 0.0f, 0.0f, static_cast<uint8_t>(e.BlockType));
            const int32_t next[5][3] = {{e.X + 1, e.Y, e.Z}, {e.X - 1, e.Y, e.Z}, {e.X, e.Y - 1, e.Z},
                                        {e.X, e.Y, e.Z + 1}, {e.X, e.Y, e.Z - 1}};
            for (const auto& n : next)
                if (map.SaveAccess(n[0], n[1], n[2]) == 0)
                    Create(n[0], n[1], n[2], e.BlockType, TVoxelMap::WATER_UPDATE_DELAY, map);
        }
        it = ScheduledList.erase(it);
    }
    return 0;
}

void TScheduledBlock::ResetClassState()
{
    ScheduledList.clear();
}
