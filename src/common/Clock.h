// common/Clock.h — the millisecond clock: a 32-bit count of milliseconds since
// system start that wraps after 49.7 days. Every comparison of two readings goes
// through ClockDiff, which stays right across the wrap. Tests may pin the clock.
// Safe from any thread.
#pragma once
#include <cstdint>

uint32_t MilliClock();
// later - earlier as a signed distance: right as long as the readings are less
// than 24.8 days apart, whatever the wrap in between.
inline int32_t ClockDiff(uint32_t later, uint32_t earlier)
{
    return static_cast<int32_t>(later - earlier);
}
// Pins the clock to `value` (tests only); ClearClockOverride returns to the real one.
void SetClockOverride(uint32_t value);
void ClearClockOverride();
void SleepMs(uint32_t ms);
