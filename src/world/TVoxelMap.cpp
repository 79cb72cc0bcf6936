// world/TVoxelMap.cpp — creating the world and reading its cells.
#include "world/TVoxelMap.h"
#include "world/TGameObject.h"

#include <new>

std::unique_ptr<TVoxelMap> TVoxelMap::Create(int32_t width, int32_t height, int32_t depth)
{
    if (width < 0 || height < 0 || depth < 0) return nullptr;
    int64_t cells = static_cast<int64_t>(width) * height * depth;
    if (cells > INT32_MAX) return nullptr;
    auto map = std::make_unique<TVoxelMap>();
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
    return x >= 0 && x < Width && y >= 0 && y < Height && z >= 0 && z < Depth;
}

TGameObject* TVoxelMap::ObjectAt(int32_t x, int32_t y, int32_t z) const
{
    auto cell = GameObjects.find(static_cast<uint32_t>(CellIndex(x, y, z)));
    return cell == GameObjects.end() ? nullptr : cell->second;
}
