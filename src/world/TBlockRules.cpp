// world/TBlockRules.cpp — how edits and interactions change the world: object
// records kept in step with the kinds, water that floods or is scheduled for a
// cell opened next to it, and trigger blocks. Main thread, under
// TServer::MapMutex (the callers take it; nested calls run under the same hold).
#include "world/TVoxelMap.h"
#include "world/TBlockType.h"
#include "world/TGameObject.h"
#include "world/TScheduledBlock.h"

#include <algorithm>

int TVoxelMap::SaveAccess(int64_t x, int64_t y, int64_t z) const
{
    if (!Contains(x, y, z)) return -1;
    return Data[CellIndex(static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(z))];
}

int TVoxelMap::Modify(int32_t x, int32_t y, int32_t z, float nx, float ny, float nz, uint8_t kind)
{
    if (!Contains(x, y, z)) return 0;
    uint8_t& cell = Data[CellIndex(x, y, z)];
    // Only clearing a cell takes its record away: a record under a plain block
    // that replaced an object block stays listed, counted and saved.
    if (kind == 0 && TBlockType::IsObjectKind(cell)) TGameObject::Remove(x, y, z, *this);
    if (TBlockType::IsObjectKind(kind)) TGameObject::Add(x, y, z, nx, ny, nz, kind, *this);
    cell = kind;
    Modified = 1;
    ++ChangeCounter;
    if (kind != 0) return 0;

    // The cell was opened: water beside or above it flows in. A probe outside
    // the map counts as solid and never as water; above and below count twice,
    // so "all six" means four solid sides and a solid floor.
    auto isWater = [&](int64_t px, int64_t py, int64_t pz) { return SaveAccess(px, py, pz) == BLOCK_WATER; };
    auto isSolid = [&](int64_t px, int64_t py, int64_t pz) { return SaveAccess(px, py, pz) != 0; };
    int water = isWater(x - 1, y, z) + isWater(x + 1, y, z) + isWater(x, y, z - 1) + isWater(x, y, z + 1) +
                2 * isWater(x, y + 1, z);
    int solid = isSolid(x - 1, y, z) + isSolid(x + 1, y, z) + isSolid(x, y, z - 1) + isSolid(x, y, z + 1) +
                2 * isSolid(x, y - 1, z);
    if (water == 0) return 0;
    if (solid == 6)
        cell = BLOCK_WATER;  // a closed pocket fills at once; nothing can flow on from it
    else
        TScheduledBlock::Create(x, y, z, BLOCK_WATER, WATER_UPDATE_DELAY, *this);
    return 0;
}

int TVoxelMap::Interact(int32_t x, int32_t y, int32_t z)
{
    if (!Contains(x, y, z)) return 0;
    const TBlockType* type = TBlockType::Get(Data[CellIndex(x, y, z)]);
    if (!type || !type->IsTrigger) return 0;
    // A trigger acts only where an object record exists.
    const TGameObject* record = ObjectAt(x, y, z);
    if (!record) return 0;
    const float nx = record->NX, ny = record->NY, nz = record->NZ;

    // Every step uses the type read above, even after ReplaceWith changed the cell.
    if (type->TriggeredBlock != 0) TriggerEachKind(type->TriggeredBlock);
    if (type->ReplaceWith != 0) Modify(x, y, z, nx, ny, nz, static_cast<uint8_t>(type->ReplaceWith));
    if (!type->ReplaceBlocks.empty()) ReplaceBlocks(x, y, z, type->ReplaceBlocks);
    Modified = 1;
    return 0;
}

int TVoxelMap::TriggerEachKind(int32_t)
{
    return 0;
}

int TVoxelMap::ReplaceBlocks(int32_t x, int32_t y, int32_t z, const std::vector<int32_t>& pairs)
{
    const int64_t r = MAX_REPLACE_RANGE;
    // The box runs from r cells below the centre to r - 1 above it, clipped.
    const int64_t x0 = std::max<int64_t>(0, x - r), x1 = std::min<int64_t>(Width, int64_t{x} + r);
    const int64_t y0 = std::max<int64_t>(0, y - r), y1 = std::min<int64_t>(Height, int64_t{y} + r);
    const int64_t z0 = std::max<int64_t>(0, z - r), z1 = std::min<int64_t>(Depth, int64_t{z} + r);
    for (int64_t ix = x0; ix < x1; ++ix)
        for (int64_t iy = y0; iy < y1; ++iy)
            for (int64_t iz = z0; iz < z1; ++iz) {
                const int32_t cx = static_cast<int32_t>(ix), cy = static_cast<int32_t>(iy), cz = static_cast<int32_t>(iz);
                const int32_t kind = Data[CellIndex(cx, cy, cz)];
                for (size_t p = 0; p + 1 < pairs.size(); p += 2) {
                    if (pairs[p] != kind) continue;
                    const TGameObject* record = ObjectAt(cx, cy, cz);
                    float nx = record ? record->NX : 0.0f, ny = record ? record->NY : 0.0f,
                          nz = record ? record->NZ : 0.0f;
                    Modify(cx, cy, cz, nx, ny, nz, static_cast<uint8_t>(pairs[p + 1]));
                    break;  // first matching pair only: (1 -> 2, 2 -> 3) turns 1 into 2
                }
            }
    return 0;
}
