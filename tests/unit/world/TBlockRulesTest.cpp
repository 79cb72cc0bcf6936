// Block edits and interactions: bounds, object records, the water rule,
// triggers and the box replacement.
#include "WorldFixture.h"
#include "world/TScheduledBlock.h"

#include <array>

namespace {
// Short names for the two kinds the water and bounds cases place.
constexpr uint8_t STONE = TVoxelMap::BLOCK_STONE, WATER = TVoxelMap::BLOCK_WATER;
}

using WorldBlockRulesTest = WorldTest;

// In a 4x3x2 map the valid cells are x 0..3, y 0..2 and z 0..1, so 4, 3 and 2 are each one step
// past an edge and must read -1, like negative coordinates.
TEST_F(WorldBlockRulesTest, SaveAccessReadsInsideOnly)
{
    TVoxelMap& map = MakeMap(4, 3, 2);
    Cell(3, 2, 1) = 7;
    EXPECT_EQ(map.SaveAccess(0, 0, 0), 0);
    EXPECT_EQ(map.SaveAccess(3, 2, 1), 7);
    // The 64-bit coordinate INT32_MAX+5 lies beyond the 32-bit range and must also read -1.
    for (auto [x, y, z] : std::array<std::array<int64_t, 3>, 7>{
             {{-1, 0, 0}, {4, 0, 0}, {0, 3, 0}, {0, 0, 2}, {0, -1, 0}, {0, 0, -1}, {INT32_MAX + 5LL, 0, 0}}})
        EXPECT_EQ(map.SaveAccess(x, y, z), -1) << x << "," << y << "," << z;
}

// Modify takes a position, a normal and a kind. Object kinds get a record at the cell. The record
// survives plain-block writes over it and goes away only when an object cell is cleared to air.
TEST_F(WorldBlockRulesTest, ModifyKeepsRecordsInStepWithKinds)
{
    Define(20, {.IsObject = true, .AdjustToNormal = true});
    Define(21, {.IsObject = true, .AdjustToNormal = true});
    TVoxelMap& map = MakeMap(4, 4, 4);
    // Sets Modified to 0, so the checks below count only these edits.
    map.ClearModifiedFlag();

    map.Modify(1, 1, 1, 0, 1, 0, 20);
    TGameObject* record = map.ObjectAt(1, 1, 1);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(map.Modified, 1);
    // ObjectCount and ObjectList both track live records and must agree.
    EXPECT_EQ(TGameObject::ObjectCount, 1);

    map.Modify(1, 1, 1, 1, 0, 0, 21);  // object onto object: same record, new kind and normal
    EXPECT_EQ(map.ObjectAt(1, 1, 1), record);
    EXPECT_EQ(record->Kind, 21);
    EXPECT_EQ(record->NX, 1.0f);

    map.Modify(1, 1, 1, 0, 0, 0, STONE);  // a plain block leaves the record where it is
    EXPECT_EQ(map.ObjectAt(1, 1, 1), record);
    EXPECT_EQ(TGameObject::ObjectCount, 1);
    map.Modify(1, 1, 1, 0, 0, 0, 0);  // clearing a plain block does not remove it either
    EXPECT_EQ(map.ObjectAt(1, 1, 1), record);

    map.Modify(2, 2, 2, 0, 0, 1, 20);
    map.Modify(2, 2, 2, 0, 0, 0, 0);  // clearing an object block does
    EXPECT_EQ(map.ObjectAt(2, 2, 2), nullptr);
    // Clearing (2,2,2) removed its own record, so only the one at (1,1,1) remains.
    EXPECT_EQ(TGameObject::ObjectCount, 1);
    EXPECT_EQ(TGameObject::ObjectList.size(), 1u);
}

// Four coordinates outside the map, INT32_MIN among them, must not write a cell, create a record
// or move Modified or ChangeCounter.
TEST_F(WorldBlockRulesTest, ModifyOutsideChangesNothing)
{
    Define(20, {.IsObject = true, .AdjustToNormal = true});
    TVoxelMap& map = MakeMap(4, 4, 4);
    map.ClearModifiedFlag();
    const uint64_t changes = map.ChangeCounter;
    for (auto [x, y, z] : std::array<std::array<int32_t, 3>, 4>{{{-1, 0, 0}, {4, 0, 0}, {0, 4, 0}, {0, 0, INT32_MIN}}})
        map.Modify(x, y, z, 0, 0, 0, 20);
    // 4*4*4 = 64 cells, all still air.
    EXPECT_EQ(std::count(map.Data.begin(), map.Data.end(), 0), 64);
    EXPECT_TRUE(TGameObject::ObjectList.empty());
    EXPECT_EQ(map.Modified, 0);
    EXPECT_EQ(map.ChangeCounter, changes);
}

// A cell is opened (set to air) in a 3x3x3 map whose other cells hold the
// listed kinds (air elsewhere); either it floods at once, waits for water, or stays air.
TEST_F(WorldBlockRulesTest, WaterRule)
{
    // FLOODS: the cell becomes water at once. SCHEDULED: it stays air and exactly one water entry
    // is queued for it. STAYS_AIR: air with nothing queued.
    enum TOutcome { FLOODS, SCHEDULED, STAYS_AIR };
    struct TCase {
        const char* Name;
        std::array<int32_t, 3> Opened;
        std::vector<std::pair<std::array<int32_t, 3>, uint8_t>> Cells;
        TOutcome Outcome;
    };
    // Named neighbours of the centre (1,1,1): west and east vary x, north and south vary z, floor
    // and above vary y, so y is the vertical axis here.
    const std::pair<std::array<int32_t, 3>, uint8_t> westWater{{0, 1, 1}, WATER}, west{{0, 1, 1}, STONE},
        east{{2, 1, 1}, STONE}, north{{1, 1, 0}, STONE}, south{{1, 1, 2}, STONE}, floor{{1, 0, 1}, STONE},
        above{{1, 2, 1}, WATER};
    // Water beside or above floods at once only when no side and not the cell below are air.
    // Outside the map counts as solid but never as water, and water only below never floods.
    const TCase cases[] = {
        {"closed pocket, water beside", {1, 1, 1}, {westWater, east, north, south, floor}, FLOODS},
        {"closed pocket, water above", {1, 1, 1}, {west, east, north, south, floor, above}, FLOODS},
        {"water beside, air on a side", {1, 1, 1}, {westWater, north, south, floor}, SCHEDULED},
        {"water beside, air below", {1, 1, 1}, {westWater, east, north, south}, SCHEDULED},
        {"water above, air below", {1, 1, 1}, {west, east, north, south, above}, SCHEDULED},
        {"water only below", {1, 1, 1}, {west, east, north, south, {{1, 0, 1}, WATER}}, STAYS_AIR},
        {"no water", {1, 1, 1}, {west, east, north, south, floor}, STAYS_AIR},
        {"corner on the floor: outside counts solid", {0, 0, 0}, {{{1, 0, 0}, WATER}, {{0, 0, 1}, STONE}}, FLOODS},
        {"corner: outside is never water", {0, 0, 0}, {{{1, 0, 0}, STONE}, {{0, 0, 1}, STONE}}, STAYS_AIR},
        {"top corner: water above cannot exist", {2, 2, 2}, {{{1, 2, 2}, STONE}, {{2, 2, 1}, STONE}, {{2, 1, 2}, STONE}},
         STAYS_AIR},
    };
    for (const TCase& c : cases) {
        // Each case runs once from stone and once from air, so the outcome must depend on the
        // neighbours alone.
        for (bool alreadyAir : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (alreadyAir ? " (cell already air)" : ""));
            // The queue is emptied each run, so the size check counts only what this Modify
            // queued.
            TScheduledBlock::ResetClassState();
            TVoxelMap& map = MakeMap(3, 3, 3);
            for (const auto& [at, kind] : c.Cells) Cell(at[0], at[1], at[2]) = kind;
            auto [x, y, z] = c.Opened;
            if (!alreadyAir) Cell(x, y, z) = STONE;
            map.Modify(x, y, z, 0, 0, 0, 0);
            EXPECT_EQ(Cell(x, y, z), c.Outcome == FLOODS ? WATER : 0);
            // ASSERT stops the run before front() could be read from an empty queue.
            ASSERT_EQ(TScheduledBlock::ScheduledList.size(), c.Outcome == SCHEDULED ? 1u : 0u);
            if (c.Outcome == SCHEDULED) {
                const TScheduledBlock& e = *TScheduledBlock::ScheduledList.front();
                EXPECT_EQ(e.X, x);
                EXPECT_EQ(e.Y, y);
                EXPECT_EQ(e.Z, z);
                EXPECT_EQ(e.BlockType, WATER);
                EXPECT_EQ(e.Map, &map);
            }
        }
    }
}

// Interacting with a trigger cell that has a record writes the low 8 bits of ReplaceWith into the
// cell and then applies ReplaceBlocks around it. Each such interaction marks the map modified.
TEST_F(WorldBlockRulesTest, InteractConditions)
{
    TBlockType& closed = Define(30, {.IsObject = true, .AdjustToNormal = true});
    closed.IsTrigger = true;
    closed.ReplaceWith = 31;
    TBlockType& open = Define(31, {.IsObject = true, .AdjustToNormal = true});
    open.IsTrigger = true;
    open.ReplaceWith = 30 + 256;  // only the low 8 bits reach the cell
    Define(40, {.IsObject = true}).IsTrigger = true;          // a trigger that does nothing
    Define(41, {.IsObject = true});                           // not a trigger
    TBlockType& toAir = Define(42, {.IsObject = true});       // removes itself, then replaces around
    toAir.IsTrigger = true;
    // 256 has low byte 0, so this trigger turns its own cell into air. Likewise 30+256 = 286
    // reaches the cell as 30.
    toAir.ReplaceWith = 256;
    // Pairs 42→41 and 5→6: the centre is already air when the pairs run, so 42→41 finds nothing,
    // while cell (0,0,0) holding 5 becomes 6.
    toAir.ReplaceBlocks = {42, 41, 5, 6};

    struct TCase {
        const char* Name;
        uint8_t Kind;
        bool WithRecord;
        uint8_t KindAfter;
        int ModifiedAfter;
    };
    const TCase cases[] = {
        {"closed door opens", 30, true, 31, 1},
        {"open door closes", 31, true, 30, 1},
        {"trigger without a record does nothing", 30, false, 30, 0},
        {"not a trigger", 41, true, 41, 0},
        {"undefined kind", 77, true, 77, 0},
        {"trigger without effects only marks the map", 40, true, 40, 1},
        {"effects use the type read first", 42, true, 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The map and the records are cleared, so each case starts with no record but the one it
        // adds.
        Map.reset();
        TGameObject::ResetClassState();
        TVoxelMap& map = MakeMap(3, 3, 3);
        Cell(1, 1, 1) = c.Kind;
        Cell(0, 0, 0) = 5;
        // The record gets normal (0,0,1); the check below expects the replaced block to keep NZ
        // 1.0.
        if (c.WithRecord) TGameObject::Add(1, 1, 1, 0, 0, 1, c.Kind, map);
        map.ClearModifiedFlag();
        map.Interact(1, 1, 1);
        // x = 3 lies just outside the 3-wide map.
        map.Interact(3, 1, 1);  // outside: ignored
        EXPECT_EQ(Cell(1, 1, 1), c.KindAfter);
        EXPECT_EQ(map.Modified, c.ModifiedAfter);
        // Only a change to a non-air kind has a record to check.
        if (c.KindAfter != c.Kind && c.KindAfter != 0) {
            // The replaced block keeps its record and normal.
            ASSERT_NE(map.ObjectAt(1, 1, 1), nullptr);
            EXPECT_EQ(map.ObjectAt(1, 1, 1)->Kind, c.KindAfter);
            EXPECT_EQ(map.ObjectAt(1, 1, 1)->NZ, 1.0f);
            EXPECT_EQ(TGameObject::ObjectList.size(), 1u);
        }
        if (c.Kind == 42) {
            EXPECT_EQ(map.ObjectAt(1, 1, 1), nullptr);
            EXPECT_EQ(Cell(0, 0, 0), 6);  // ReplaceBlocks of the type read before the cell became air
        }
    }
}

// The box runs from centre-16 up to centre+16 exclusive on each axis, clipped to the map. Centre
// 100 gives 84..116. Centre y 10 gives 0..26, clipped from -6. Centre 19 in a 20-wide map gives
// 3..20, clipped from 35.
TEST_F(WorldBlockRulesTest, ReplaceBlocksBoxIsClippedAndHalfOpen)
{
    struct TCase {
        std::array<int32_t, 3> Size, Centre, Low, High;  // High exclusive
    };
    const TCase cases[] = {
        {{40, 40, 40}, {0, 0, 0}, {0, 0, 0}, {16, 16, 16}},
        {{512, 64, 512}, {100, 10, 100}, {84, 0, 84}, {116, 26, 116}},
        {{20, 20, 20}, {19, 19, 19}, {3, 3, 3}, {20, 20, 20}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Centre[0]);
        TVoxelMap& map = MakeMap(c.Size[0], c.Size[1], c.Size[2]);
        // Every cell starts as 1, so the pair (1,2) marks each cell the box visits with 2.
        std::fill(map.Data.begin(), map.Data.end(), 1);
        map.ReplaceBlocks(c.Centre[0], c.Centre[1], c.Centre[2], {1, 2});
        // low and high start at the extremes so the first match sets them. high stores
        // coordinate+1 to compare against the exclusive bound.
        std::array<int32_t, 3> low{INT32_MAX, INT32_MAX, INT32_MAX}, high{-1, -1, -1};
        int64_t changed = 0;
        for (int32_t x = 0; x < map.Width; ++x)
            for (int32_t y = 0; y < map.Height; ++y)
                for (int32_t z = 0; z < map.Depth; ++z)
                    if (Cell(x, y, z) == 2) {
                        ++changed;
                        low = {std::min(low[0], x), std::min(low[1], y), std::min(low[2], z)};
                        high = {std::max(high[0], x + 1), std::max(high[1], y + 1), std::max(high[2], z + 1)};
                    }
        EXPECT_EQ(low, c.Low);
        EXPECT_EQ(high, c.High);
        // The count must equal the box volume, e.g. 32*26*32 for the second case, so the marked
        // cells fill the box with no holes.
        EXPECT_EQ(changed, int64_t{c.High[0] - c.Low[0]} * (c.High[1] - c.Low[1]) * (c.High[2] - c.Low[2]));
    }
}

// Pairs are read as from-kind then to-kind. Each cell takes the first pair whose from-kind matches
// and is not looked up again, so with {1,2,2,3} a 1 becomes 2, not 3. A from-kind above 255 never
// equals a cell.
TEST_F(WorldBlockRulesTest, ReplaceBlocksFirstMatchingPairOnce)
{
    Define(20, {.IsObject = true, .AdjustToNormal = true});
    Define(21, {.IsObject = true, .AdjustToNormal = true});
    struct TCase {
        const char* Name;
        std::vector<int32_t> Pairs;
        std::array<uint8_t, 4> Before, After;
    };
    const TCase cases[] = {
        {"first pair wins", {1, 2, 1, 3}, {1, 1, 4, 0}, {2, 2, 4, 0}},
        {"each cell matched once", {1, 2, 2, 3}, {1, 2, 1, 0}, {2, 3, 2, 0}},
        {"from-kind beyond a byte never matches", {257, 9, 4, 5}, {1, 4, 1, 0}, {1, 5, 1, 0}},
        {"to-kind keeps its low 8 bits", {1, 258}, {1, 0, 0, 0}, {2, 0, 0, 0}},
        {"air can be a from-kind", {0, 7}, {0, 1, 0, 1}, {7, 1, 7, 1}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TVoxelMap& map = MakeMap(4, 1, 1);
        for (int32_t x = 0; x < 4; ++x) Cell(x, 0, 0) = c.Before[x];
        map.ReplaceBlocks(0, 0, 0, c.Pairs);
        for (int32_t x = 0; x < 4; ++x) EXPECT_EQ(Cell(x, 0, 0), c.After[x]) << "x " << x;
    }

    // An object cell is replaced with its own record's normal.
    Map.reset();
    // Records are cleared too, so the object count below sees only this map's record.
    TGameObject::ResetClassState();
    TVoxelMap& map = MakeMap(2, 1, 1);
    map.Modify(0, 0, 0, 0.25f, 0.5f, -1, 20);
    // Replacing an object cell reuses its record. The normal set by Modify, NY 0.5 among it, is
    // kept and only the kind becomes 21, with no second record created.
    map.ReplaceBlocks(0, 0, 0, {20, 21});
    ASSERT_NE(map.ObjectAt(0, 0, 0), nullptr);
    EXPECT_EQ(map.ObjectAt(0, 0, 0)->Kind, 21);
    EXPECT_EQ(map.ObjectAt(0, 0, 0)->NY, 0.5f);
    EXPECT_EQ(TGameObject::ObjectCount, 1);
}
