// world/TRandom.cpp — MINSTD steps and the draws built on them.
#include "world/TRandom.h"

#include <cmath>

int32_t TRandom::State = 4660;

namespace {
constexpr int32_t MODULUS = 2147483647;
constexpr int32_t MULTIPLIER = 48271;
constexpr int32_t QUOTIENT = MODULUS / MULTIPLIER;   // 44488
constexpr int32_t REMAINDER = MODULUS % MULTIPLIER;  // 3399

// Schrage's method keeps 48271 * state within 32 bits.
int32_t Step(int32_t state)
{
    int32_t next = MULTIPLIER * (state % QUOTIENT) - REMAINDER * (state / QUOTIENT);
    return next < 0 ? next + MODULUS : next;
}
}  // namespace

void TRandom::SeedRandom(int32_t seed)
{
    State = seed & 0x7FFFFFFF;
    // 0 and the modulus are fixed points of the generator.
    if (State == 0 || State == MODULUS) State = 4660;
}

double TRandom::RandomUnit()
{
    State = Step(State);
    const int32_t hi = State & 0x1FFFFFFC;
    State = Step(State);
    const int32_t lo = State & 0x1FFFFFF8;
    return (hi + lo / 134217728.0) / 536870912.0;
}

double TRandom::RandomReal(double a, double b)
{
    if (b > a) return RandomUnit() * (b - a) + a;
    return RandomUnit() * (a - b) + b;
}

int32_t TRandom::RandomInt(int32_t a, int32_t b)
{
    // 64-bit span: b - a + 1 may not fit in 32 bits.
    const int64_t r = int64_t{b} - a;
    if (r > 0) return static_cast<int32_t>(static_cast<int64_t>(std::trunc(RandomUnit() * static_cast<double>(r + 1))) + a);
    return static_cast<int32_t>(static_cast<int64_t>(std::trunc(RandomUnit() * static_cast<double>(1 - r))) + b);
}

void TRandom::ResetClassState()
{
    State = 4660;
}
