// world/TLuaImporter.cpp — the catalogue script's reading rules: truth values
// by lua_toboolean (0 and "" are true), numbers by lua_tonumber truncated toward
// zero, sequences by lua_objlen and raw reads. Every field fetch that may run a
// script metamethod goes through lua_pcall, so a faulty script ends in an error
// text instead of Lua's panic exit.
#include "world/TLuaImporter.h"
#include "world/TBlockType.h"
#include "server/TServer.h"

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <lua.hpp>
#include <memory>

lua_State* TLuaImporter::LuaState = nullptr;

namespace {

// Lua's error value as text: strings and numbers converted, anything else "".
std::string ErrorText(lua_State* L, int index)
{
    if (!lua_isstring(L, index)) return "";
    size_t len = 0;
    const char* s = lua_tolstring(L, index, &len);
    return std::string(s, len);
}

// Truncation toward zero; out-of-range values saturate and NaN reads as 0, so
// no script value reaches an undefined conversion.
int32_t ToInt32(double v)
{
    if (std::isnan(v)) return 0;
    v = std::trunc(v);
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t NumberAt(lua_State* L, int index) { return ToInt32(lua_tonumber(L, index)); }
bool TruthAt(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// Runs under lua_pcall: argument 1 is a table, the others field names; returns
// table[name] for each name (ordinary access, metamethods apply).
int FetchFields(lua_State* L)
{
    int top = lua_gettop(L);
    for (int i = 2; i <= top; ++i) lua_getfield(L, 1, lua_tostring(L, i));
    return top - 1;
}

// Pushes table[name] for each name, in order, fetched in protected mode. On an
// error nothing is pushed and the error text is returned.
std::string FetchProtected(lua_State* L, int tableIndex, std::initializer_list<const char*> names)
{
    if (tableIndex < 0 && tableIndex > LUA_REGISTRYINDEX) tableIndex = lua_gettop(L) + tableIndex + 1;
    lua_pushcfunction(L, FetchFields);
    lua_pushvalue(L, tableIndex);
    for (const char* name : names) lua_pushstring(L, name);
    if (lua_pcall(L, static_cast<int>(names.size()) + 1, static_cast<int>(names.size()), 0) != 0) {
        std::string text = "Error while executing lua script:" + ErrorText(L, -1);
        lua_pop(L, 1);
        return text;
    }
    return "";
}

}  // namespace

int TLuaImporter::Init()
{
    std::string error = LoadBlocksFrom(BLOCK_PATH);
    if (!error.empty()) TServer::AbortServer(error);
    return 0;
}

std::string TLuaImporter::LoadBlocksFrom(const std::string& path)
{
    ResetClassState();
    LuaState = luaL_newstate();
    if (!LuaState) return "Lua Error: cannot create a Lua state";
    luaL_openlibs(LuaState);
    TBlockType::BlockTypes[0] = std::make_unique<TBlockType>();
    return LoadBlocks(path);
}

std::string TLuaImporter::LoadBlocks(const std::string& path)
{
    lua_State* L = LuaState;
    int base = lua_gettop(L);
    lua_createtable(L, 0, 0);
    lua_setfield(L, LUA_GLOBALSINDEX, "Blocks");

    if (luaL_loadfile(L, path.c_str()) != 0) {
        std::string text = "Error while loading lua script:" + ErrorText(L, -1);
        lua_settop(L, base);
        return text;
    }
    if (lua_pcall(L, 0, 0, 0) != 0) {
        std::string text = "Error while executing lua script:" + ErrorText(L, -1);
        lua_settop(L, base);
        return text;
    }

    // The script may have put a metatable on the globals, hence the protected fetch.
    std::string error = FetchProtected(L, LUA_GLOBALSINDEX, {"Blocks"});
    if (!error.empty()) return error;
    if (!lua_istable(L, -1)) {
        lua_settop(L, base);
        return "Lua Error: Blocks must be a table";
    }
    int table = lua_gettop(L);
    lua_pushnil(L);
    while (lua_next(L, table) != 0) {
        if (!lua_istable(L, -1)) {
            lua_settop(L, base);
            return "Lua Error: every entry of Blocks must be a table";
        }
        error = LoadBlock();
        if (!error.empty()) {
            lua_settop(L, base);
            return error;
        }
        lua_pop(L, 1);  // the value; the key stays for lua_next
    }
    lua_settop(L, base);
    return "";
}

std::string TLuaImporter::LoadBlock()
{
    lua_State* L = LuaState;
    int entry = lua_gettop(L);
    auto type = std::make_unique<TBlockType>();

    // All nine fields are fetched before any is converted.
    std::string error = FetchProtected(L, entry, {"ID", "IsObject", "IsTrigger", "TriggeredOnTouch", "TriggeredBlock",
                                                  "ReplaceWith", "TriggeredOnAction", "ReplaceBlocks", "AdjustToNormal"});
    if (!error.empty()) return error;
    const int id = entry + 1, isObject = entry + 2, isTrigger = entry + 3, onTouch = entry + 4,
              triggered = entry + 5, replaceWith = entry + 6, onAction = entry + 7, replaceBlocks = entry + 8,
              adjust = entry + 9;

    type->Kind = NumberAt(L, id);
    type->IsObject = TruthAt(L, isObject);
    type->IsTrigger = TruthAt(L, isTrigger);
    type->AdjustToNormal = TruthAt(L, adjust);
    if (type->IsTrigger) {
        type->TriggeredOnTouch = TruthAt(L, onTouch);
        type->TriggeredBlock = NumberAt(L, triggered);
        type->ReplaceWith = NumberAt(L, replaceWith);
        type->TriggeredOnAction = TruthAt(L, onAction);
        if (!lua_isnil(L, replaceBlocks)) {
            if (!lua_istable(L, replaceBlocks)) {
                lua_settop(L, entry);
                return "Lua Error: ReplaceBlocks of block ID '" + std::to_string(type->Kind) + "' must be a table";
            }
            size_t n = lua_objlen(L, replaceBlocks);
            if (n % 2 != 0) {
                lua_settop(L, entry);
                return "Lua Error: ReplaceBlocks must have even element count";
            }
            type->ReplaceBlocks.reserve(n);
            for (size_t i = 1; i <= n; ++i) {
                lua_rawgeti(L, replaceBlocks, static_cast<int>(i));
                type->ReplaceBlocks.push_back(NumberAt(L, -1));
                lua_pop(L, 1);
            }
        }
    }
    lua_settop(L, entry);

    // Kinds live in a table of MAX_BLOCK_COUNT entries; any other ID has no
    // place, and silently dropping it would hide a typo in the catalogue.
    if (type->Kind < 0 || type->Kind >= TBlockType::MAX_BLOCK_COUNT)
        return "Lua Error: Block ID '" + std::to_string(type->Kind) + "' out of range";
    auto& slot = TBlockType::BlockTypes[type->Kind];
    if (slot) return "Lua Error: Duplicate block ID '" + std::to_string(type->Kind) + "'";
    slot = std::move(type);
    return "";
}

void TLuaImporter::ResetClassState()
{
    if (LuaState) lua_close(LuaState);
    LuaState = nullptr;
}
