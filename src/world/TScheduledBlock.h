// world/TScheduledBlock.h — pending delayed block changes: water that flows one
// cell per 300 ms into cells opened next to it. Main thread only (the edit
// rules create entries, the main loop's pass applies them), so the list has no
// lock of its own; the pass changes the world under TServer::MapMutex.
// ScheduledList owns the entries; Map is borrowed.
#pragma once
#include <cstdint>
#include <list>
#include <memory>

class TVoxelMap;

class TScheduledBlock {
public:
    int32_t X = 0, Y = 0, Z = 0;
    int32_t BlockType = 0;              // kind to place (the water rule passes BLOCK_WATER)
    TVoxelMap* Map = nullptr;           // the world to change
    uint32_t Timer = 0;                 // due time on the millisecond clock; due once ClockDiff(now, Timer) > 0

    // ---- class-level state ----
    static std::list<std::unique_ptr<TScheduledBlock>> ScheduledList;  // pending entries, creation order; main thread only

    // Appends an entry due `delay` ms from now; the list keeps it.
    static TScheduledBlock* Create(int32_t x, int32_t y, int32_t z, int32_t blockType, int32_t delay, TVoxelMap& map);
    // One pass: applies and removes every due entry, including those appended
    // during the pass. Takes TServer::MapMutex.
    static int Update();

    static void ResetClassState();      // no pending entries
};
