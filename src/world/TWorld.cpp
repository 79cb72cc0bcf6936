// world/TWorld.cpp — resets the world module's class-level state.
#include "world/TWorld.h"
#include "world/TBlockType.h"
#include "world/TGameObject.h"
#include "world/TLuaImporter.h"
#include "world/TRandom.h"
#include "world/TScheduledBlock.h"

// Resets five classes one after another, starting with scheduled blocks and ending with the random
// generator; each call must meet the header's rule of no live map with records.
void TWorld::ResetClassState()
{
    TScheduledBlock::ResetClassState();
    TGameObject::ResetClassState();
    TLuaImporter::ResetClassState();
    TBlockType::ResetClassState();
    TRandom::ResetClassState();
}
