// world/TVoxelMap.h — the one world: a box of cells (x along Width, y up along
// Height, z along Depth), one block kind per cell, plus the object record of
// each cell that has one. Built on the main thread at start-up and kept until
// exit; afterwards every change and every reader on another thread holds
// TServer::MapMutex. Create, LoadMap and DiamondSquare hand their result to
// the caller.
//
// Data: Width*Height*Depth bytes, x outermost, z innermost:
//   cell (x, y, z) is byte (x * Height + y) * Depth + z.
// Object record, 24 bytes little-endian:
//   0 X int32 | 4 Y int32 | 8 Z int32 | 12 NX | 16 NY | 20 NZ (float32 bit patterns)
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TGameObject;

// A (N + 1) x (N + 1) field of heights indexed [x, z], as DiamondSquare makes it.
struct THeightField {
    int32_t N = 0;
    std::vector<float> Points;
    float& At(int32_t x, int32_t z) { return Points[static_cast<size_t>(x) * (N + 1) + z]; }
    float At(int32_t x, int32_t z) const { return Points[static_cast<size_t>(x) * (N + 1) + z]; }
};

// What LoadMap found in a map file, for tools that report on it.
struct TMapFileInfo {
    int32_t CompressedSize = 0;         // N of the header
    int64_t InflatedSize = 0;           // bytes the cell block inflated to
    int32_t RecordCount = 0;            // M, the records stored in the file
};

class TVoxelMap {
public:
    static constexpr uint8_t BLOCK_GRASS = 1;
    static constexpr uint8_t BLOCK_DIRT = 2;
    static constexpr uint8_t BLOCK_STONE = 6;
    static constexpr uint8_t BLOCK_WATER = 9;
    static constexpr uint8_t BLOCK_SNOW = 10;
    static constexpr uint8_t VEGETATION_START = 20;
    static constexpr uint8_t VEGETATION_END = 23;
    static constexpr int WATER_UPDATE_DELAY = 300;      // ms between two steps of flowing water
    static constexpr int MAX_REPLACE_RANGE = 16;        // half side of the box a trigger's ReplaceBlocks covers
    static constexpr int32_t MAX_GENERATE_SIDE = 16384; // width and depth limit of terrain generation

    int32_t Width = 0;
    int32_t Height = 0;
    int32_t Depth = 0;
    std::unordered_map<uint32_t, TGameObject*> GameObjects;  // cell index -> its record (owned by TGameObject::ObjectList)
    std::vector<uint8_t> Data;          // block kind per cell; 0 is air
    int Modified = 0;                   // 1 when the world differs from the last save
    uint64_t ChangeCounter = 0;         // bumped by every change of cells or records; lets copies notice staleness

    // ---- the model (TVoxelMap.cpp) ----
    // A map of the given size, all air, no records, Modified = 1. Null when a
    // dimension is negative, the cell count exceeds INT32_MAX, or memory runs out.
    static std::unique_ptr<TVoxelMap> Create(int32_t width, int32_t height, int32_t depth);
    int ClearModifiedFlag();
    bool Contains(int64_t x, int64_t y, int64_t z) const;
    size_t CellIndex(int32_t x, int32_t y, int32_t z) const
    {
        return (static_cast<size_t>(x) * Height + y) * Depth + z;
    }
    TGameObject* ObjectAt(int32_t x, int32_t y, int32_t z) const;   // the cell's record or null; inside the map
    // The 24-byte records (see below) of every listed record whose kind has
    // AdjustToNormal, in TGameObject::ObjectList order: ObjectCount of them,
    // as the map file and the world download carry them. Takes TServer::MapMutex.
    std::vector<uint8_t> ObjectRecords() const;

    // ---- the map file (TMapFile.cpp) ----
    // The world stored at `path`, or null: with an empty `error` when the file
    // cannot be opened, otherwise with a text naming the file and its fault.
    // Nothing is allocated beyond what the file's size can justify.
    static std::unique_ptr<TVoxelMap> LoadMap(const std::string& path, std::string& error, TMapFileInfo* info = nullptr);
    // Fills this fresh map: inflates the cell block (cells it does not reach
    // stay air), adds the m packed records (checked to lie inside the map) with
    // their cells' kinds, then a zero-normal record for every IsObject cell
    // still without one. Returns the number of bytes inflated.
    int64_t Load(const uint8_t* block, int32_t n, const uint8_t* records, int32_t m);
    // Writes the file atomically: header, the n-byte compressed block as given,
    // then the records with a normal, gathered under TServer::MapMutex.
    // 1 when written, 0 when the file could not be written.
    int Save(const std::string& path, const uint8_t* block, int32_t n) const;

    // ---- block rules (TBlockRules.cpp); callers hold TServer::MapMutex ----
    int Interact(int32_t x, int32_t y, int32_t z);
    int TriggerEachKind(int32_t kind);
    int ReplaceBlocks(int32_t x, int32_t y, int32_t z, const std::vector<int32_t>& pairs);
    int Modify(int32_t x, int32_t y, int32_t z, float nx, float ny, float nz, uint8_t kind);
    int SaveAccess(int64_t x, int64_t y, int64_t z) const;  // the cell's kind, or -1 outside the map

    // ---- terrain generation (TTerrain.cpp) ----
    // "" when a world of this size can be generated, else the reason.
    static std::string CheckGenerateSize(int64_t width, int64_t height, int64_t depth);
    // Fills a map fresh from Create (all air: rows below the surface band are
    // written whole) from the seed. Does nothing for a size CheckGenerateSize refuses.
    int Generate(int32_t seed);
    // The midpoint-displacement field of side n (n >= 0) with corners
    // [0,0] = a, [n,0] = b, [n,n] = c, [0,n] = d; draws from TRandom.
    static THeightField DiamondSquare(int32_t n, float a, float b, float c, float d);
};
