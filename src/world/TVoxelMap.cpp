// world/TVoxelMap.cpp — creating the world, reading its cells and packing its
// object records.
#include "world/TVoxelMap.h"
#include "world/LittleEndian.h"
#include "world/TBlockType.h"
#include "world/TGameObject.h"
#include "server/TServer.h"

#include <bit>
#include <mutex>
#include <new>

std::unique_ptr<TVoxelMap> TVoxelMap::Create(int32_t width, int32_t height, int32_t depth)
{
    // Zero sizes pass and give an empty map; only negative ones are refused.
    if (width < 0 || height < 0 || depth < 0) return nullptr;
    // The product is taken in 64 bits: 2000 x 2000 x 1000 gives 4,000,000,000 cells, above
    // INT32_MAX, so this returns nullptr instead of a wrapped count.
    int64_t cells = static_cast<int64_t>(width) * height * depth;
    if (cells > INT32_MAX) return nullptr;
    auto map = std::make_unique<TVoxelMap>();
    // Running out of memory yields nullptr, which LoadMap reports as too little memory for the
    // map's cells.
    try {
        map->Data.assign(static_cast<size_t>(cells), 0);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    map->Width = width;
    map->Height = height;
    map->Depth = depth;
    map->Modified = 1;
    return map;
}

int TVoxelMap::ClearModifiedFlag()
{
    Modified = 0;
    return 0;
}

bool TVoxelMap::Contains(int64_t x, int64_t y, int64_t z) const
{
    // The 64-bit coordinates mean a value outside the int32 range compares as out of range instead
    // of wrapping.
    return x >= 0 && x < Width && y >= 0 && y < Height && z >= 0 && z < Depth;
}

TGameObject* TVoxelMap::ObjectAt(int32_t x, int32_t y, int32_t z) const
{
    auto cell = GameObjects.find(static_cast<uint32_t>(CellIndex(x, y, z)));
    return cell == GameObjects.end() ? nullptr : cell->second;
}

std::vector<uint8_t> TVoxelMap::ObjectRecords() const
{
    // The mutex is recursive, so a caller that already holds it can call this.
    std::lock_guard<std::recursive_mutex> lock(TServer::MapMutex);
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(TGameObject::ObjectCount > 0 ? TGameObject::ObjectCount : 0) * TGameObject::RECORD_SIZE);
    for (const auto& record : TGameObject::ObjectList) {
        // Kinds without a normal are skipped; Load rebuilds their records from the cells.
        if (!TBlockType::AdjustsToNormal(record->Kind)) continue;
        // Six 4-byte fields make the 24-byte record of the map file.
        PutInt32(bytes, static_cast<uint32_t>(record->X));
        PutInt32(bytes, static_cast<uint32_t>(record->Y));
        PutInt32(bytes, static_cast<uint32_t>(record->Z));
        PutInt32(bytes, std::bit_cast<uint32_t>(record->NX));
        PutInt32(bytes, std::bit_cast<uint32_t>(record->NY));
        PutInt32(bytes, std::bit_cast<uint32_t>(record->NZ));
    }
    return bytes;
}
