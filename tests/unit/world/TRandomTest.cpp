// Terrain's random generator: the MINSTD sequence, seeding and the draw ranges.
#include "WorldFixture.h"
#include "world/TRandom.h"

#include <set>

using WorldRandomTest = WorldTest;

TEST_F(WorldRandomTest, SequenceAfterSeedOne)
{
    TRandom::SeedRandom(1);
    EXPECT_EQ(TRandom::State, 1);
    // A single RandomUnit call advances the state twice.
    const double first = TRandom::RandomUnit();
    // Two steps: 48271 (whose masked bits are the 48268 in the first value), then 182605794.
    EXPECT_EQ(TRandom::State, 182605794);
    // The first step's masked bits are the high part over 2^29. The second state, masked by
    // 0x1FFFFFF8 and scaled by 2^27, adds the low fraction.
    EXPECT_EQ(first, (48268 + (182605794 & 0x1FFFFFF8) / 134217728.0) / 536870912.0);
    EXPECT_DOUBLE_EQ(first, 8.990869022751369e-05);
    EXPECT_DOUBLE_EQ(TRandom::RandomUnit(), 0.4054104206446193);
}

TEST_F(WorldRandomTest, DegenerateSeedsFallBackTo4660)
{
    // After the sign bit is masked, these seeds become 0 or 2147483647. The test expects the
    // fallback 4660 for each of them.
    for (int32_t seed : {0, -1, 2147483647, INT32_MIN}) {
        TRandom::SeedRandom(seed);
        EXPECT_EQ(TRandom::State, 4660) << "seed " << seed;
    }
    TRandom::SeedRandom(-2);  // the sign bit is masked off
    EXPECT_EQ(TRandom::State, 0x7FFFFFFE);
}

TEST_F(WorldRandomTest, DrawsStayInRangeAndCoverIt)
{
    TRandom::SeedRandom(99);
    std::set<int32_t> vegetation, reversed;
    for (int i = 0; i < 2000; ++i) {
        vegetation.insert(TRandom::RandomInt(20, 23));
        // Reversed bounds still draw from 1 to 3 inclusive, and every value appears.
        reversed.insert(TRandom::RandomInt(3, 1));
        EXPECT_EQ(TRandom::RandomInt(5, 5), 5);
        const double unit = TRandom::RandomUnit();
        EXPECT_GE(unit, 0.0);
        EXPECT_LT(unit, 1.0);
        // With reversed bounds the result still lies in [-1, 1).
        const double real = TRandom::RandomReal(1.0, -1.0);
        EXPECT_GE(real, -1.0);
        EXPECT_LT(real, 1.0);
    }
    EXPECT_EQ(vegetation, (std::set<int32_t>{20, 21, 22, 23}));
    EXPECT_EQ(reversed, (std::set<int32_t>{1, 2, 3}));
}
