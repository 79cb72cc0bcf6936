// world/TWorld.h — the world module's set-up: every class-level list and table
// of the world back to its start state (no records, no block kinds, no pending
// water, no Lua state, random state 4660). No I/O. Main thread, with no map
// alive whose cells still refer to object records.
#pragma once

class TWorld {
public:
    static void ResetClassState();
};
