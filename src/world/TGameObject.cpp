// world/TGameObject.cpp — object records: the cell's record, the creation-order
// list and the count of records with a normal, kept in step by Add and Remove.
#include "world/TGameObject.h"
#include "world/TBlockType.h"
#include "world/TVoxelMap.h"

TGameObject::TList TGameObject::ObjectList;
int32_t TGameObject::ObjectCount = 0;

TGameObject* TGameObject::Append()
{
    ObjectList.push_back(std::make_unique<TGameObject>());
    TGameObject* record = ObjectList.back().get();
    // Storing the node's own iterator lets Remove unlink the record in constant time, since list
    // iterators stay valid as other nodes come and go.
    record->Link = std::prev(ObjectList.end());
    return record;
}

int TGameObject::Add(int32_t x, int32_t y, int32_t z, float nx, float ny, float nz, int32_t kind, TVoxelMap& map)
{
    TGameObject*& slot = map.GameObjects[static_cast<uint32_t>(map.CellIndex(x, y, z))];
    // A reused record stops counting under its old kind before the new kind is counted: replacing
    // a normal-keeping kind with one without a normal lowers ObjectCount by one.
    if (slot && TBlockType::AdjustsToNormal(slot->Kind)) --ObjectCount;
    // A cell without a record gives a null slot here, so a fresh record is appended and linked to
    // the cell.
    if (!slot) slot = Append();
    slot->X = x;
    slot->Y = y;
    slot->Z = z;
    slot->NX = nx;
    slot->NY = ny;
    slot->NZ = nz;
    slot->Kind = kind;
    if (TBlockType::AdjustsToNormal(kind)) ++ObjectCount;
    ++map.ChangeCounter;
    return 0;
}

int TGameObject::Remove(int32_t x, int32_t y, int32_t z, TVoxelMap& map)
{
    auto cell = map.GameObjects.find(static_cast<uint32_t>(map.CellIndex(x, y, z)));
    if (cell == map.GameObjects.end()) return 0;
    TGameObject* record = cell->second;
    if (TBlockType::AdjustsToNormal(record->Kind)) --ObjectCount;
    // The cell's entry goes first, then the list node, whose unique_ptr frees the record, so
    // record must not be read after the next line.
    map.GameObjects.erase(cell);
    ObjectList.erase(record->Link);
    ++map.ChangeCounter;
    return 0;
}

void TGameObject::ResetClassState()
{
    ObjectList.clear();
    ObjectCount = 0;
}
