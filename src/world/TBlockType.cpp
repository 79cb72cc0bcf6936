// world/TBlockType.cpp — the block-kind table and its lookups.
#include "world/TBlockType.h"

std::array<std::unique_ptr<TBlockType>, TBlockType::MAX_BLOCK_COUNT> TBlockType::BlockTypes;

const TBlockType* TBlockType::Get(int kind)
{
    // Negative kinds and kinds from 1024 up return null instead of indexing outside the table.
    if (kind < 0 || kind >= MAX_BLOCK_COUNT) return nullptr;
    return BlockTypes[kind].get();
}

bool TBlockType::IsObjectKind(int kind)
{
    const TBlockType* t = Get(kind);
    return t && t->IsObject;
}

bool TBlockType::AdjustsToNormal(int kind)
{
    const TBlockType* t = Get(kind);
    return t && t->AdjustToNormal;
}

void TBlockType::ResetClassState()
{
    // This frees every entry, so any pointer got from Get before the reset dangles.
    for (auto& entry : BlockTypes) entry.reset();
}
