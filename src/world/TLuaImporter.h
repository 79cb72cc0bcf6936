// world/TLuaImporter.h — runs the block catalogue script (Data/Blocks.lua) once
// at start-up and turns every entry of its global table "Blocks" into a
// TBlockType in TBlockType::BlockTypes. Main thread, before any other thread
// starts. The Lua state stays open (and owned here) until the process ends or
// ResetClassState closes it.
#pragma once
#include <string>

struct lua_State;

class TLuaImporter {
public:
    static constexpr const char* BLOCK_PATH = "Data/Blocks.lua";

    // ---- class-level state ----
    static lua_State* LuaState;         // the state that ran the script; main thread; unused after loading

    // Start-up: loads BLOCK_PATH; any catalogue error ends the server through
    // TServer::AbortServer with the text LoadBlocksFrom returns.
    static int Init();
    // Opens a new Lua state with the standard libraries, defines kind 0 (air)
    // and runs the script at `path`. Returns "" on success or the error text.
    // Entries visited before a failing one stay stored.
    static std::string LoadBlocksFrom(const std::string& path);
    // The two steps of LoadBlocksFrom: run the script and walk "Blocks";
    // convert the entry on top of the Lua stack. Both leave the stack as found.
    static std::string LoadBlocks(const std::string& path);
    static std::string LoadBlock();

    static void ResetClassState();      // closes the Lua state; the block table is TBlockType's
};
