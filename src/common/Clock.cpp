/*
 * Backs the header's millisecond clock with the system's monotonic clock unless a test has pinned
 * it through the two atomic variables below, and puts the calling thread to sleep for a given
 * time.
 */
#include "common/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>

namespace {
std::atomic<bool> Overridden{false};
std::atomic<uint32_t> OverrideValue{0};
}

uint32_t MilliClock()
{
    if (Overridden.load(std::memory_order_relaxed)) return OverrideValue.load(std::memory_order_relaxed);
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // Only the low 32 bits are kept, which is why the reading wraps: after 4294967296 ms, about
    // 49.7 days, it comes back to 0.
    return static_cast<uint32_t>(ms);
}

void SetClockOverride(uint32_t value)
{
    OverrideValue.store(value);
    Overridden.store(true);
}

void ClearClockOverride()
{
    Overridden.store(false);
}

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
