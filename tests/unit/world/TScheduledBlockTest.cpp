// Scheduled water: due times on the wrapping clock, the order new entries are
// made in, and how water spreads through opened cells.
#include "WorldFixture.h"
#include "world/TScheduledBlock.h"

#include <array>

namespace {
constexpr uint8_t STONE = TVoxelMap::BLOCK_STONE, WATER = TVoxelMap::BLOCK_WATER;
}

using WorldScheduledBlockTest = WorldTest;

TEST_F(WorldScheduledBlockTest, DueOnlyAfterTheDelayHasPassed)
{
    // Starting times near the clock's wrap and its signed midpoint.
    for (uint32_t t : {1000u, 0xFFFFFF00u, 0xFFFFFED4u, 0x7FFFFF00u}) {
        SCOPED_TRACE(t);
        TScheduledBlock::ResetClassState();
        TVoxelMap& map = MakeMap(1, 1, 1);
        SetClockOverride(t);
        const TScheduledBlock* e = TScheduledBlock::Create(0, 0, 0, WATER, TVoxelMap::WATER_UPDATE_DELAY, map);
        EXPECT_EQ(e->Timer, t + 300);
        SetClockOverride(t + 300);
        TScheduledBlock::Update();
        EXPECT_EQ(Cell(0, 0, 0), 0) << "due at this very millisecond: waits";
        EXPECT_EQ(TScheduledBlock::ScheduledList.size(), 1u);
        SetClockOverride(t + 301);
        TScheduledBlock::Update();
        EXPECT_EQ(Cell(0, 0, 0), WATER);
        EXPECT_TRUE(TScheduledBlock::ScheduledList.empty());
    }
}

TEST_F(WorldScheduledBlockTest, NewEntriesInOrderSidesAndBelowNeverAbove)
{
    struct TCase {
        std::array<int32_t, 3> At;
        std::vector<std::array<int32_t, 3>> Scheduled;
    };
    const TCase cases[] = {
        {{1, 1, 1}, {{2, 1, 1}, {0, 1, 1}, {1, 0, 1}, {1, 1, 2}, {1, 1, 0}}},
        {{0, 0, 0}, {{1, 0, 0}, {0, 0, 1}}},  // nothing outside the map, nothing below the floor
    };
    for (const TCase& c : cases) {
        TScheduledBlock::ResetClassState();
        TVoxelMap& map = MakeMap(3, 3, 3);
        SetClockOverride(5000);
        TScheduledBlock::Create(c.At[0], c.At[1], c.At[2], WATER, 300, map);
        SetClockOverride(5301);
        TScheduledBlock::Update();
        std::vector<std::array<int32_t, 3>> made;
        for (const auto& e : TScheduledBlock::ScheduledList) {
            made.push_back({e->X, e->Y, e->Z});
            EXPECT_EQ(e->Timer, 5601u);
            EXPECT_EQ(e->BlockType, WATER);
        }
        EXPECT_EQ(made, c.Scheduled);
    }
}

TEST_F(WorldScheduledBlockTest, EntriesForCellsNoLongerAirAreDropped)
{
    TVoxelMap& map = MakeMap(3, 3, 3);
    SetClockOverride(0);
    TScheduledBlock::Create(1, 1, 1, WATER, 300, map);
    TScheduledBlock::Create(1, 1, 1, WATER, 300, map);  // a second entry for the same cell
    TScheduledBlock::Create(2, 2, 2, WATER, 300, map);
    TScheduledBlock::Create(3, 0, 0, WATER, 300, map);  // outside the map
    map.Modify(2, 2, 2, 0, 0, 0, STONE);                 // filled by an edit before it falls due
    SetClockOverride(301);
    TScheduledBlock::Update();
    EXPECT_EQ(Cell(1, 1, 1), WATER);
    EXPECT_EQ(Cell(2, 2, 2), STONE);
    // Only the first entry of (1, 1, 1) scheduled anything: its five neighbours.
    EXPECT_EQ(TScheduledBlock::ScheduledList.size(), 5u);
}

// A reservoir at x = 0 behind a stone wall at x = 1 in a 5 x 3 x 1 slice.
// Opening the wall's middle cell lets water flow one cell per 300 ms into every
// air cell reachable sideways or downwards, never up.
TEST_F(WorldScheduledBlockTest, WaterSpreadsThroughAnOpenedWall)
{
    TVoxelMap& map = MakeMap(5, 3, 1);
    for (int32_t y = 0; y < 3; ++y) {
        Cell(0, y, 0) = WATER;
        Cell(1, y, 0) = STONE;
    }
    uint32_t now = 0xFFFFFE00u;  // the flow crosses the clock's wrap
    SetClockOverride(now);
    map.Modify(1, 1, 0, 0, 0, 0, 0);
    ASSERT_EQ(TScheduledBlock::ScheduledList.size(), 1u);

    auto column = [&](int32_t x) { return std::array<uint8_t, 3>{Cell(x, 0, 0), Cell(x, 1, 0), Cell(x, 2, 0)}; };
    const std::array<uint8_t, 3> air{0, 0, 0};
    // After each step of 301 ms: which cells have water.
    now += 301;
    SetClockOverride(now);
    TScheduledBlock::Update();
    EXPECT_EQ(column(1), (std::array<uint8_t, 3>{STONE, WATER, STONE}));
    EXPECT_EQ(column(2), air);
    now += 301;
    SetClockOverride(now);
    TScheduledBlock::Update();
    EXPECT_EQ(column(2), (std::array<uint8_t, 3>{0, WATER, 0}));
    EXPECT_EQ(column(3), air);
    for (int step = 0; step < 5; ++step) {
        now += 301;
        SetClockOverride(now);
        TScheduledBlock::Update();
    }
    for (int32_t x = 2; x < 5; ++x) EXPECT_EQ(column(x), (std::array<uint8_t, 3>{WATER, WATER, 0})) << "x " << x;
    EXPECT_TRUE(TScheduledBlock::ScheduledList.empty());
}
