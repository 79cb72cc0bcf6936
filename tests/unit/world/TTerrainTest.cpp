// Terrain generation: the height field, the world a seed gives, and sizes the
// plain algorithm cannot handle.
#include "WorldFixture.h"
#include "world/TRandom.h"

#include <cmath>
#include <numbers>
#include <zlib.h>

namespace {

struct TWorldImage {
    std::vector<uint8_t> Cells;
    std::vector<std::array<int32_t, 4>> Records;  // kind, x, y, z in list order
    bool operator==(const TWorldImage&) const = default;
};

TWorldImage Image(const TVoxelMap& map)
{
    TWorldImage image{map.Data, {}};
    for (const auto& r : TGameObject::ObjectList) image.Records.push_back({r->Kind, r->X, r->Y, r->Z});
    return image;
}

// The column walk written plainly, cell by cell in x, z, y order, with the
// field side max(W, D - 1) and surface 0 on a flat field.
TWorldImage ReferenceWorld(int32_t W, int32_t H, int32_t D, int32_t seed)
{
    TWorldImage image{std::vector<uint8_t>(static_cast<size_t>(W) * H * D, 0), {}};
    auto cell = [&](int32_t x, int32_t y, int32_t z) -> uint8_t& { return image.Cells[(size_t(x) * H + y) * D + z]; };
    TRandom::SeedRandom(seed);
    float c[4];
    for (float& v : c) v = static_cast<float>(TRandom::RandomReal(0.0, 1.0));
    const THeightField f = TVoxelMap::DiamondSquare(std::max(W, D - 1), c[3], c[2], c[1], c[0]);
    float low = 1000.0f, high = -1000.0f;
    for (int32_t x = 0; x < W; ++x)
        for (int32_t z = 0; z < D; ++z) {
            low = std::min(low, f.At(x, z));
            high = std::max(high, f.At(x, z));
        }
    const int32_t water = static_cast<int32_t>(H * 0.25);
    for (int32_t x = 0; x < W; ++x)
        for (int32_t z = 0; z < D; ++z)
            for (int32_t y = 0; y <= H - 2; ++y) {
                int32_t surface = 0;
                if (high != low)
                    surface = static_cast<int32_t>(std::floor(
                        std::sin(90.0 * (double(f.At(x, z)) - low) / (double(high) - low) * (std::numbers::pi / 180.0)) *
                        H * 0.5));
                if (y == surface) {
                    if (y > water + 10) {
                        cell(x, y, z) = TVoxelMap::BLOCK_SNOW;
                    } else {
                        cell(x, y, z) = TVoxelMap::BLOCK_GRASS;
                        if (y >= water && TRandom::RandomInt(1, 30) == 1) {
                            const int32_t v = TRandom::RandomInt(20, 23);
                            cell(x, y + 1, z) = static_cast<uint8_t>(v);
                            image.Records.push_back({v, x, y + 1, z});
                        }
                    }
                } else if (y < surface) {
                    cell(x, y, z) = TVoxelMap::BLOCK_DIRT;
                } else if (y < water) {
                    cell(x, y, z) = TVoxelMap::BLOCK_WATER;
                }
            }
    return image;
}

}  // namespace

using WorldTerrainTest = WorldTest;

TEST_F(WorldTerrainTest, DiamondSquareOfSixLeavesUnreachedPointsZero)
{
    TRandom::SeedRandom(42);
    const THeightField f = TVoxelMap::DiamondSquare(6, 0.1f, 0.2f, 0.3f, 0.4f);
    ASSERT_EQ(f.Points.size(), 49u);
    EXPECT_EQ(std::make_tuple(f.At(0, 0), f.At(6, 0), f.At(6, 6), f.At(0, 6)), std::make_tuple(0.1f, 0.2f, 0.3f, 0.4f));
    for (int32_t x = 0; x <= 6; ++x)
        for (int32_t z = 0; z <= 6; ++z) {
            const bool unreached = x == 2 || x == 5 || z == 2 || z == 5;
            EXPECT_EQ(f.At(x, z) == 0.0f, unreached) << x << "," << z;
        }
    // Edge midpoints carry no noise: plain averages, computed in double.
    EXPECT_EQ(f.At(3, 0), static_cast<float>((double(0.1f) + double(0.2f)) * 0.5));
    // One draw per square: 1 on the first level, 4 on the second.
    const int32_t after = TRandom::State;
    TRandom::SeedRandom(42);
    for (int i = 0; i < 5; ++i) TRandom::RandomUnit();
    EXPECT_EQ(TRandom::State, after);
}

TEST_F(WorldTerrainTest, GenerateMatchesThePlainColumnWalk)
{
    // Odd sizes, Depth = Width + 1, Depth beyond it, a flat 1-wide field, and
    // heights where the surface reaches the top layers.
    const std::array<int32_t, 4> cases[] = {{16, 64, 16, 1},  {33, 64, 20, 77}, {6, 8, 7, 5},    {5, 9, 12, 9},
                                            {1, 1, 1, 3},     {1, 8, 1, 4},     {3, 2, 3, 8},    {17, 4, 3, 11},
                                            {40, 3, 40, 12}, {64, 40, 9, -6}};
    for (const auto& [w, h, d, seed] : cases) {
        SCOPED_TRACE(testing::Message() << w << "x" << h << "x" << d << " seed " << seed);
        const TWorldImage expected = ReferenceWorld(w, h, d, seed);
        Map.reset();
        TGameObject::ResetClassState();
        TVoxelMap& map = MakeMap(w, h, d);
        map.Generate(seed);
        const TWorldImage got = Image(map);
        EXPECT_EQ(got.Records, expected.Records);
        EXPECT_TRUE(got.Cells == expected.Cells);
        EXPECT_EQ(map.Modified, 1);
    }
}

TEST_F(WorldTerrainTest, SameSeedSameWorldAndItsLayers)
{
    for (int kind = 20; kind <= 23; ++kind) Define(kind, {.IsObject = true, .AdjustToNormal = kind != 23});
    TVoxelMap& first = MakeMap(64, 64, 64);
    first.Generate(2024);
    const TWorldImage image = Image(first);
    ASSERT_FALSE(image.Records.empty());
    int32_t counted = 0;
    for (const auto& r : image.Records) counted += r[0] != 23;
    EXPECT_EQ(TGameObject::ObjectCount, counted);

    // Layers: dirt, then one grass or snow cell, water up to y = 15 over grass,
    // vegetation only on grass at or above the water line, air above.
    for (int32_t x = 0; x < 64; ++x)
        for (int32_t z = 0; z < 64; ++z) {
            int32_t y = 0;
            while (Cell(x, y, z) == TVoxelMap::BLOCK_DIRT) ++y;
            const int32_t surface = y;
            ASSERT_LE(surface, 32);
            const uint8_t top = Cell(x, y++, z);
            EXPECT_EQ(top, surface > 26 ? TVoxelMap::BLOCK_SNOW : TVoxelMap::BLOCK_GRASS) << x << "," << z;
            while (y < 16) EXPECT_EQ(Cell(x, y++, z), TVoxelMap::BLOCK_WATER);
            if (Cell(x, y, z) != 0) {
                EXPECT_TRUE(top == TVoxelMap::BLOCK_GRASS && surface >= 16 && y == surface + 1);
                EXPECT_GE(Cell(x, y, z), 20);
                EXPECT_LE(Cell(x, y, z), 23);
                ASSERT_NE(first.ObjectAt(x, y, z), nullptr);
                EXPECT_EQ(first.ObjectAt(x, y, z)->Kind, Cell(x, y, z));
                ++y;
            }
            while (y < 64) EXPECT_EQ(Cell(x, y++, z), 0);
        }

    Map.reset();
    TGameObject::ResetClassState();
    TVoxelMap& second = MakeMap(64, 64, 64);
    second.Generate(2024);
    EXPECT_TRUE(Image(second) == image);
}

// A seed's world must not change between builds or machines (operators share
// seeds); these figures pin the world of one seed.
TEST_F(WorldTerrainTest, PinnedWorldOfOneSeed)
{
    TVoxelMap& map = MakeMap(128, 64, 96);
    map.Generate(12345);
    const uLong crc = crc32(0, map.Data.data(), static_cast<uInt>(map.Data.size()));
    EXPECT_EQ(crc, 0xdbcddd01u);
    EXPECT_EQ(TGameObject::ObjectList.size(), 186u);
}

TEST_F(WorldTerrainTest, SizesGenerationRefuses)
{
    struct TCase {
        int64_t W, H, D;
        const char* Error;
    };
    const TCase cases[] = {
        {512, 64, 512, ""},
        {1, 1, 1, ""},
        {16384, 7, 16384, ""},
        {0, 64, 512, "Map size 0 x 64 x 512 is not valid: every dimension must be at least 1."},
        {512, -1, 512, "Map size 512 x -1 x 512 is not valid: every dimension must be at least 1."},
        {16385, 1, 1, "Map size 16385 x 1 x 1 is too large: width and depth may be at most 16384."},
        {1, 1, 16385, "Map size 1 x 1 x 16385 is too large: width and depth may be at most 16384."},
        {16384, 8, 16384, "Map size 16384 x 8 x 16384 is too large: a world holds at most 2147483647 cells."},
    };
    for (const TCase& c : cases) EXPECT_EQ(TVoxelMap::CheckGenerateSize(c.W, c.H, c.D), c.Error);

    TVoxelMap& empty = MakeMap(0, 5, 5);
    empty.Generate(1);  // refused size: nothing happens
    EXPECT_TRUE(TGameObject::ObjectList.empty());
}
