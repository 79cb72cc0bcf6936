// world/TRandom.h — the random generator of terrain generation: Park-Miller
// MINSTD (multiplier 48271, modulus 2^31 - 1) by Schrage's method, so a seed
// gives the same world on every machine. Main thread, during start-up only.
#pragma once
#include <cstdint>

class TRandom {
public:
    // ---- class-level state ----
    static int32_t State;               // 1 .. 2^31 - 2; 4660 at start; main thread only

    static void SeedRandom(int32_t seed);   // state = seed AND 0x7FFFFFFF; 0 and 2^31 - 1 become 4660
    static double RandomUnit();             // [0, 1); advances the state twice
    static double RandomReal(double a, double b);   // between a and b, in either order
    static int32_t RandomInt(int32_t a, int32_t b); // a .. b inclusive, in either order

    static void ResetClassState();      // state 4660
};
