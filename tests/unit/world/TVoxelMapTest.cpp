// The world model: creation, cell order, and the object records' list and count.
#include "WorldFixture.h"

#include <functional>

using WorldVoxelMapTest = WorldTest;

TEST_F(WorldVoxelMapTest, CreateDefaultSizeIsAllAirAndModified)
{
    TVoxelMap& map = MakeMap(512, 64, 512);
    // 512 × 64 × 512 = 16,777,216 cells at one byte each, so a zero count equal to the size means
    // every cell holds kind 0 (air).
    EXPECT_EQ(map.Data.size(), 16777216u);
    EXPECT_EQ(std::count(map.Data.begin(), map.Data.end(), 0), 16777216);
    EXPECT_TRUE(map.GameObjects.empty());
    // A new map starts with Modified at 1. ClearModifiedFlag then returns 0 and leaves the flag at
    // 0.
    EXPECT_EQ(map.Modified, 1);
    EXPECT_EQ(map.ClearModifiedFlag(), 0);
    EXPECT_EQ(map.Modified, 0);
}

TEST_F(WorldVoxelMapTest, CreateRefusesImpossibleSizes)
{
    EXPECT_EQ(TVoxelMap::Create(-1, 4, 4), nullptr);
    // 65536 × 65536 = 2^32 cells, which is more than an int32_t index can reach, so Create returns
    // null instead of a map.
    EXPECT_EQ(TVoxelMap::Create(65536, 65536, 1), nullptr);  // more than INT32_MAX cells
    // A zero-sized map is still a valid map, not a failure.
    EXPECT_NE(TVoxelMap::Create(0, 0, 0), nullptr);
}

TEST_F(WorldVoxelMapTest, CellOrderIsXOuterZInner)
{
    TVoxelMap& map = MakeMap(4, 3, 2);
    // The index is (x·H + y)·D + z. For 4 × 3 × 2 that gives (1·3 + 2)·2 + 1 = 11. The far corner
    // (3, 2, 1) gives (3·3 + 2)·2 + 1 = 23, the last of 24 cells.
    EXPECT_EQ(map.CellIndex(1, 2, 1), 11u);
    // The last argument is the kind written into the cell, as the read of Data[11] confirms.
    map.Modify(1, 2, 1, 0, 0, 0, 7);
    EXPECT_EQ(map.Data[11], 7);
    EXPECT_EQ(map.CellIndex(3, 2, 1), map.Data.size() - 1);
}

TEST_F(WorldVoxelMapTest, AddAndRemoveKeepListAndCountInStep)
{
    // Both kinds are objects, so each Add puts a record in ObjectList. ObjectCount only counts
    // records whose kind has AdjustToNormal.
    Define(20, {.IsObject = true, .AdjustToNormal = true});
    Define(21, {.IsObject = true});
    TVoxelMap& map = MakeMap(4, 4, 4);

    TGameObject::Add(1, 1, 1, 0.5f, 0, 0, 20, map);
    TGameObject::Add(2, 2, 2, 0, 1, 0, 21, map);  // no AdjustToNormal: listed, not counted
    TGameObject::Add(3, 3, 3, 0, 0, 1, 20, map);
    EXPECT_EQ(TGameObject::ObjectList.size(), 3u);
    EXPECT_EQ(TGameObject::ObjectCount, 2);

    // Reuse: same record, same place in the list, new kind and normal.
    TGameObject* first = map.ObjectAt(1, 1, 1);
    // An Add on an occupied cell rewrites the existing record in place. Switching it from kind 20
    // to 21 takes the count from 2 to 1, and switching back to 20 raises it to 2 again.
    TGameObject::Add(1, 1, 1, 0, 0, -1, 21, map);
    EXPECT_EQ(map.ObjectAt(1, 1, 1), first);
    EXPECT_EQ(TGameObject::ObjectList.front().get(), first);
    EXPECT_EQ(first->Kind, 21);
    EXPECT_EQ(first->NZ, -1.0f);
    EXPECT_EQ(TGameObject::ObjectCount, 1);
    TGameObject::Add(1, 1, 1, 0, 0, 0, 20, map);
    EXPECT_EQ(TGameObject::ObjectCount, 2);

    // There is no record at (0, 0, 0), so neither the list nor the count changes.
    TGameObject::Remove(0, 0, 0, map);  // no record: nothing happens
    EXPECT_EQ(TGameObject::ObjectList.size(), 3u);
    TGameObject::Remove(3, 3, 3, map);
    EXPECT_EQ(TGameObject::ObjectList.size(), 2u);
    EXPECT_EQ(TGameObject::ObjectCount, 1);
    EXPECT_EQ(map.ObjectAt(3, 3, 3), nullptr);
    // The kind-21 record leaves the list, but the count stays at 1 because that record was never
    // counted.
    TGameObject::Remove(2, 2, 2, map);
    EXPECT_EQ(TGameObject::ObjectCount, 1);
    ASSERT_EQ(TGameObject::ObjectList.size(), 1u);
    EXPECT_EQ(TGameObject::ObjectList.front().get(), first);
}

TEST_F(WorldVoxelMapTest, PackedRecordsAreLittleEndianInListOrder)
{
    Define(20, {.IsObject = true, .AdjustToNormal = true});
    Define(21, {.IsObject = true});
    TVoxelMap& map = MakeMap(300, 2, 2);
    // Each packed record is 24 bytes: three little-endian 32-bit coordinates, then three IEEE
    // floats. 258 = 0x0102 gives the bytes 2, 1, 0, 0, and 1.0f = 0x3F800000 gives 0, 0, 0x80,
    // 0x3F. Only AdjustToNormal kinds are packed, so three adds make 2 × 24 = 48 bytes.
    TGameObject::Add(258, 1, 0, 1.0f, -2.0f, 0.5f, 20, map);
    TGameObject::Add(0, 0, 0, 9, 9, 9, 21, map);  // not packed
    TGameObject::Add(1, 0, 1, 0, 0, 0, 20, map);
    const std::vector<uint8_t> bytes = map.ObjectRecords();
    ASSERT_EQ(bytes.size(), 48u);
    const std::vector<uint8_t> first(bytes.begin(), bytes.begin() + 24);
    EXPECT_EQ(first, (std::vector<uint8_t>{2, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,      // 258, 1, 0
                                           0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0, 0, 0, 0, 0x3F}));  // 1.0, -2.0, 0.5
    // The second packed record starts at byte 24, so its x lies there and its z lies at byte 32.
    EXPECT_EQ(bytes[24], 1);
    EXPECT_EQ(bytes[32], 1);
}

// Cached copies of the world (the download's compressed snapshot) are remade
// when this counter moves, so every kind of change must move it.
TEST_F(WorldVoxelMapTest, ChangeCounterMovesWithEveryChange)
{
    Define(20, {.IsObject = true, .AdjustToNormal = true});
    TBlockType& door = Define(30, {.IsObject = true});
    door.IsTrigger = true;
    door.ReplaceWith = 31;
    TVoxelMap& map = MakeMap(8, 8, 8);
    // The entries run in order and share one map. For example, "remove" deletes the record that
    // "add" placed.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"generate", [&] { map.Generate(3); }},
        {"modify", [&] { map.Modify(1, 7, 1, 0, 0, 0, 5); }},
        {"add", [&] { TGameObject::Add(2, 7, 2, 0, 1, 0, 20, map); }},
        {"remove", [&] { TGameObject::Remove(2, 7, 2, map); }},
        {"interact", [&] {
             // This places a trigger (kind 30, ReplaceWith 31) for Interact to act on. Because
             // this Modify already moves the counter, the inner check measures Interact alone.
             map.Modify(3, 7, 3, 0, 0, 1, 30);
             const uint64_t before = map.ChangeCounter;
             map.Interact(3, 7, 3);
             EXPECT_GT(map.ChangeCounter, before);
         }},
        {"load", [&] {
             const std::vector<uint8_t> block{0x78, 0x9c, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01};  // zlib of nothing
             // Even an empty cell block, with null and zero as the last two arguments, must still
             // advance the counter.
             map.Load(block.data(), static_cast<int32_t>(block.size()), nullptr, 0);
         }},
    };
    for (const auto& [name, change] : changes) {
        const uint64_t before = map.ChangeCounter;
        change();
        EXPECT_GT(map.ChangeCounter, before) << name;
    }
}
