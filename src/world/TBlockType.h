// world/TBlockType.h — the flags and trigger data of one block kind, and the
// table of all kinds (0..1023). Filled once by TLuaImporter at start-up on the
// main thread before any other thread exists; read-only afterwards and read
// without a lock from every thread. The table owns its entries.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class TBlockType {
public:
    static constexpr int MAX_BLOCK_COUNT = 1024;

    int32_t Kind = 0;                   // the script's "ID"
    bool AdjustToNormal = false;        // records of this kind keep a normal that is counted, saved and sent
    bool IsObject = false;              // cells of this kind get an object record when placed or loaded
    bool IsTrigger = false;             // an interaction with this kind has effects
    bool TriggeredOnTouch = false;      // kept from the script; no rule reads it
    bool TriggeredOnAction = false;     // kept from the script; no rule reads it
    int32_t TriggeredBlock = 0;         // kind handed to TriggerEachKind on interaction; 0 = none
    int32_t ReplaceWith = 0;            // kind that replaces the triggered cell; 0 = none
    std::vector<int32_t> ReplaceBlocks; // flat (from kind, to kind) pairs applied around the triggered cell

    // ---- class-level state ----
    static std::array<std::unique_ptr<TBlockType>, MAX_BLOCK_COUNT> BlockTypes;  // one entry per kind or empty; main thread fills it at start-up, then read-only

    // The entry of `kind`, or null for an undefined kind or one outside 0..1023.
    // Callers treat null as a kind with every flag off.
    static const TBlockType* Get(int kind);
    // Flag shortcuts that read an undefined kind as all flags off.
    static bool IsObjectKind(int kind);
    static bool AdjustsToNormal(int kind);

    static void ResetClassState();      // every entry empty
};
