// world/TTerrain.cpp — terrain generation: a midpoint-displacement height
// field, turned into dirt columns capped with grass or snow, water up to a
// quarter of the height, and vegetation (with object records) on one grass
// column in thirty at or above the water line. The world is a function of the
// seed and the size alone: heights are stored as float, computed in double,
// and the build disables contraction into fused multiply-adds.
//
// Sizes the plain algorithm cannot handle, decided here:
// - The field has Width + 1 points along z, too few when Depth > Width + 1, so
//   its side is max(Width, Depth - 1): every column exists, and every size the
//   plain algorithm handles gets exactly its field and its world.
// - A flat field (lowest == highest height, e.g. a 1 x H x 1 world) would divide
//   zero by zero; every column then gets surface 0.
// - CheckGenerateSize refuses dimensions below 1, more than INT32_MAX cells and
//   a field side above MAX_GENERATE_SIDE (the field alone would need gigabytes).
#include "world/TVoxelMap.h"
#include "world/TGameObject.h"
#include "world/TRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

std::string TVoxelMap::CheckGenerateSize(int64_t width, int64_t height, int64_t depth)
{
    const std::string size = std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(depth);
    if (width < 1 || height < 1 || depth < 1)
        return "Map size " + size + " is not valid: every dimension must be at least 1.";
    if (width > MAX_GENERATE_SIDE || depth > MAX_GENERATE_SIDE)
        return "Map size " + size + " is too large: width and depth may be at most " +
               std::to_string(MAX_GENERATE_SIDE) + ".";
    if (width * height * depth > INT32_MAX)
        return "Map size " + size + " is too large: a world holds at most " + std::to_string(INT32_MAX) + " cells.";
    return "";
}

THeightField TVoxelMap::DiamondSquare(int32_t n, float a, float b, float c, float d)
{
    THeightField f;
    f.N = std::max(n, 0);
    n = f.N;
    f.Points.assign(static_cast<size_t>(n + 1) * (n + 1), 0.0f);
    f.At(0, 0) = a;
    f.At(n, 0) = b;
    f.At(n, n) = c;
    f.At(0, n) = d;
    if (n == 0) return f;

    const float scale = 1.0f / static_cast<float>(n);
    auto p = [&f](int32_t x, int32_t z) -> double { return f.At(x, z); };
    for (int32_t step = n; step > 1; step /= 2) {
        const int32_t half = step / 2;
        for (int32_t i = 0; i <= n - step; i += step)
            for (int32_t j = 0; j <= n - step; j += step) {
                f.At(i + half, j) = static_cast<float>((p(i, j) + p(i + step, j)) * 0.5);
                f.At(i, j + half) = static_cast<float>((p(i, j) + p(i, j + step)) * 0.5);
                f.At(i + half, j + step) = static_cast<float>((p(i, j + step) + p(i + step, j + step)) * 0.5);
                f.At(i + step, j + half) = static_cast<float>((p(i + step, j) + p(i + step, j + step)) * 0.5);
                f.At(i + half, j + half) = static_cast<float>(
                    (p(i, j) + p(i + step, j) + p(i, j + step) + p(i + step, j + step)) * 0.25);
                // Only square centres get noise, at most step / n: one draw per square.
                f.At(i + half, j + half) =
                    static_cast<float>(p(i + half, j + half) + TRandom::RandomReal(-1.0, 1.0) * step * scale);
            }
    }
    return f;
}

namespace {

// One row (fixed x and y) of a fresh map: dirt below each column's surface,
// the column's top block at it, `above` (water or air) over it. Sixteen
// columns at a time while y fits in a byte: surface8 holds the surfaces
// clamped to 255, which compares with such a y exactly as the full value does.
void FillRow(uint8_t* row, int32_t depth, int32_t y, const int32_t* surface, const uint8_t* surface8,
             const uint8_t* top, uint8_t above)
{
    using TBytes16 = uint8_t __attribute__((vector_size(16)));
    int32_t z = 0;
    if (y < 255) {
        const TBytes16 ys = TBytes16{} + static_cast<uint8_t>(y);
        const TBytes16 dirt = TBytes16{} + TVoxelMap::BLOCK_DIRT, over = TBytes16{} + above;
        for (; z + 16 <= depth; z += 16) {
            TBytes16 s, t;
            std::memcpy(&s, surface8 + z, 16);
            std::memcpy(&t, top + z, 16);
            const TBytes16 below = reinterpret_cast<TBytes16>(ys < s), at = reinterpret_cast<TBytes16>(ys == s);
            const TBytes16 cells = (below & dirt) | (at & t) | (~(below | at) & over);
            std::memcpy(row + z, &cells, 16);
        }
    }
    for (; z < depth; ++z)
        row[z] = y < surface[z] ? TVoxelMap::BLOCK_DIRT : (y == surface[z] ? top[z] : above);
}

}  // namespace

int TVoxelMap::Generate(int32_t seed)
{
    if (!CheckGenerateSize(Width, Height, Depth).empty()) return 0;
    const int32_t W = Width, H = Height, D = Depth;

    TRandom::SeedRandom(seed);
    const float first = static_cast<float>(TRandom::RandomReal(0.0, 1.0));
    const float second = static_cast<float>(TRandom::RandomReal(0.0, 1.0));
    const float third = static_cast<float>(TRandom::RandomReal(0.0, 1.0));
    const float fourth = static_cast<float>(TRandom::RandomReal(0.0, 1.0));
    // First draw to corner [0, W], second [W, W], third [W, 0], fourth [0, 0].
    const THeightField field = DiamondSquare(std::max(W, D - 1), fourth, third, second, first);

    float low = 1000.0f, high = -1000.0f;
    for (int32_t x = 0; x < W; ++x)
        for (int32_t z = 0; z < D; ++z) {
            low = std::min(low, field.At(x, z));
            high = std::max(high, field.At(x, z));
        }
    const int32_t waterLevel = static_cast<int32_t>(H * 0.25);
    const double range = static_cast<double>(high) - low;
    constexpr double RADIANS_PER_DEGREE = std::numbers::pi / 180.0;

    // Per x slab: each column's surface and top block first (the random draws
    // happen here, in z order, as the column walk would make them), then the
    // slab's rows are written whole, in memory order. The top layer
    // (y = H - 1) only ever receives vegetation.
    std::vector<int32_t> surface(D);
    std::vector<uint8_t> top(D), plant(D), surface8(D);
    for (int32_t x = 0; x < W; ++x) {
        int32_t highestRow = std::min(waterLevel, H - 1) - 1;
        for (int32_t z = 0; z < D; ++z) {
            int32_t s = 0;
            if (range > 0.0) {
                const double degrees = 90.0 * (static_cast<double>(field.At(x, z)) - low) / range;
                s = static_cast<int32_t>(std::floor(std::sin(degrees * RADIANS_PER_DEGREE) * H * 0.5));
            }
            surface[z] = s;
            surface8[z] = static_cast<uint8_t>(std::min(s, 255));
            top[z] = 0;
            plant[z] = 0;
            highestRow = std::max(highestRow, std::min(s, H - 2));
            if (s > H - 2) continue;  // the surface row lies in the top layer, which the column walk skips
            if (s > waterLevel + 10) {
                top[z] = BLOCK_SNOW;
                continue;
            }
            top[z] = BLOCK_GRASS;
            if (s >= waterLevel && TRandom::RandomInt(1, 30) == 1) {
                plant[z] = static_cast<uint8_t>(TRandom::RandomInt(VEGETATION_START, VEGETATION_END));
                TGameObject::Add(x, s + 1, z, 0.0f, 0.0f, 0.0f, plant[z], *this);
            }
        }
        for (int32_t y = 0; y <= highestRow; ++y)
            FillRow(&Data[CellIndex(x, y, 0)], D, y, surface.data(), surface8.data(), top.data(),
                    y < waterLevel ? BLOCK_WATER : 0);
        for (int32_t z = 0; z < D; ++z)
            if (plant[z]) Data[CellIndex(x, surface[z] + 1, z)] = plant[z];  // after the rows, which write it as air
    }
    ++ChangeCounter;
    return 0;
}
