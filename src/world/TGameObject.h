// world/TGameObject.h — the object record of one cell whose block carries an
// orientation (the normal of the surface it was placed against), and the list
// of every live record in creation order. Every change after start-up runs
// under TServer::MapMutex; readers on other threads take it too. ObjectList
// owns the records; a map's cell refers to its record without owning it.
// The packed form of a record is TVoxelMap::ObjectRecords'.
#pragma once
#include <cstdint>
#include <list>
#include <memory>

class TVoxelMap;

class TGameObject {
public:
    using TList = std::list<std::unique_ptr<TGameObject>>;
    static constexpr int RECORD_SIZE = 24;

    int32_t Kind = 0;
    int32_t X = 0, Y = 0, Z = 0;
    float NX = 0.0f, NY = 0.0f, NZ = 0.0f;
    TList::iterator Link;               // this record's node in ObjectList

    // ---- class-level state (guarded by TServer::MapMutex) ----
    static TList ObjectList;            // every live record, creation order; the order records are saved and sent
    static int32_t ObjectCount;         // records in ObjectList whose own Kind has AdjustToNormal

    // Puts a record of `kind` with the normal into cell (x, y, z) of `map`,
    // reusing the cell's record (which keeps its place in the list) or
    // appending a new one. Does not look at IsObject. Coordinates inside the map.
    static int Add(int32_t x, int32_t y, int32_t z, float nx, float ny, float nz, int32_t kind, TVoxelMap& map);
    // Unlinks and frees the cell's record, if any. Coordinates inside the map.
    static int Remove(int32_t x, int32_t y, int32_t z, TVoxelMap& map);

    // Frees every record. The map whose cells refer to them must be gone first.
    static void ResetClassState();

private:
    static TGameObject* Append();       // a zeroed record at the end of ObjectList
};
