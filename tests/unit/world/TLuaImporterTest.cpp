// The block catalogue: reading rules and failure texts, one small script per case.
#include "WorldFixture.h"
#include "world/TLuaImporter.h"

#include <functional>
#include <lua.hpp>

namespace {

// Looks the kind up and throws when it is not defined, so a missing kind fails the current case
// with a message instead of a null dereference inside a Check.
const TBlockType& Kind(int kind)
{
    const TBlockType* type = TBlockType::Get(kind);
    if (!type) throw std::runtime_error("kind " + std::to_string(kind) + " not defined");
    return *type;
}

// Counts the kinds below MAX_BLOCK_COUNT for which Get returns a type. Air counts too, so after a
// reset with an empty script the result is 1.
int DefinedCount()
{
    int n = 0;
    for (int kind = 0; kind < TBlockType::MAX_BLOCK_COUNT; ++kind) n += TBlockType::Get(kind) != nullptr;
    return n;
}

// One catalogue case: the script written to Blocks.lua, the exact text LoadBlocksFrom must return,
// and the checks on the stored types.
struct TScriptCase {
    const char* Name;
    const char* Script;
    // Any '@' in this text is replaced by the script's path before comparing.
    std::string Error;                  // exact text; "" for success
    std::function<void()> Check = [] {};   // runs after the load, whatever its outcome
};

// Air is defined before the script runs, so any entry whose ID reads as 0 collides with it and
// gives this text.
const std::string DUP0 = "Lua Error: Duplicate block ID '0'";
// ReplaceBlocks holds pairs, so only an even element count is accepted.
const std::string ODD = "Lua Error: ReplaceBlocks must have even element count";

// Each case starts from ResetClassState, so types from earlier cases never cause duplicates here.
const TScriptCase CASES[] = {
    {"empty script leaves only air", "", "", [] {
         EXPECT_EQ(DefinedCount(), 1);
         EXPECT_EQ(Kind(0).Kind, 0);
         EXPECT_FALSE(Kind(0).IsObject);
     }},
    {"entry without ID", "Blocks[1] = {IsObject = true}", DUP0},
    {"ID 0 is air's", "Blocks[1] = {ID = 0}", DUP0},
    {"ID -0.5 truncates to 0", "Blocks[1] = {ID = -0.5}", DUP0},
    {"non-numeric string ID reads 0", "Blocks[1] = {ID = 'stone'}", DUP0},
    {"ID 2.9 truncates to 2, string '7' converts", "Blocks.a = {ID = 2.9}; Blocks.b = {ID = '7'}", "", [] {
         // 2.9 truncates toward zero to 2 and the string '7' converts to 7; with air that makes 3
         // kinds.
         EXPECT_EQ(Kind(2).Kind, 2);
         EXPECT_EQ(Kind(7).Kind, 7);
         EXPECT_EQ(DefinedCount(), 3);
     }},
    {"truth values: 0 and '' are true", "Blocks = {{ID = 1, IsObject = 0}, {ID = 2, IsObject = false},"
                                        " {ID = 3, AdjustToNormal = ''}, {ID = 4}}", "", [] {
         // Lua truth applies: only nil and false are false, so 0 and the empty string set the
         // flag.
         EXPECT_TRUE(Kind(1).IsObject);
         EXPECT_FALSE(Kind(2).IsObject);
         EXPECT_TRUE(Kind(3).AdjustToNormal);
         // A field left out reads as false.
         EXPECT_FALSE(Kind(4).IsObject || Kind(4).AdjustToNormal || Kind(4).IsTrigger);
     }},
    {"trigger fields", "Blocks[1] = {ID = 5, IsTrigger = 1, TriggeredOnTouch = 'yes', TriggeredBlock = -2.9,"
                       " ReplaceWith = '6', TriggeredOnAction = false, ReplaceBlocks = {10, '11', 12.7, -13},"
                       " AdjustToNormal = true}", "", [] {
         const TBlockType& t = Kind(5);
         EXPECT_TRUE(t.IsTrigger);
         EXPECT_TRUE(t.TriggeredOnTouch);
         // Truncation goes toward zero, so -2.9 becomes -2, not -3.
         EXPECT_EQ(t.TriggeredBlock, -2);
         EXPECT_EQ(t.ReplaceWith, 6);
         EXPECT_FALSE(t.TriggeredOnAction);
         // '11' converts and 12.7 truncates to 12, element by element.
         EXPECT_EQ(t.ReplaceBlocks, (std::vector<int32_t>{10, 11, 12, -13}));
         EXPECT_TRUE(t.AdjustToNormal);
     }},
    {"trigger fields ignored without IsTrigger", "Blocks[1] = {ID = 5, TriggeredOnTouch = true, TriggeredBlock = 3,"
                                                 " ReplaceWith = 4, ReplaceBlocks = {1, 2, 3}}", "", [] {
         // Without IsTrigger none of these fields is read, so the odd three-element ReplaceBlocks
         // raises no error either.
         const TBlockType& t = Kind(5);
         EXPECT_FALSE(t.TriggeredOnTouch);
         EXPECT_EQ(t.TriggeredBlock, 0);
         EXPECT_EQ(t.ReplaceWith, 0);
         EXPECT_TRUE(t.ReplaceBlocks.empty());
     }},
    {"odd ReplaceBlocks on a trigger", "Blocks[1] = {ID = 5, IsTrigger = true, ReplaceBlocks = {1, 2, 3}}", ODD},
    {"empty ReplaceBlocks on a trigger", "Blocks[1] = {ID = 5, IsTrigger = true, ReplaceBlocks = {}}", "", [] {
         // Zero elements is an even count, so this loads.
         EXPECT_TRUE(Kind(5).ReplaceBlocks.empty());
     }},
    {"ReplaceBlocks elements are read raw: a hole is 0, not __index's 99",
     "local t = setmetatable({1, 2, nil, 4}, {__index = function() return 99 end});"
     " Blocks[1] = {ID = 5, IsTrigger = true, ReplaceBlocks = t}", "", [] {
         // The hole at index 3 reads as 0 because elements are read raw; the __index function
         // returning 99 is never called for it.
         EXPECT_EQ(Kind(5).ReplaceBlocks, (std::vector<int32_t>{1, 2, 0, 4}));
     }},
    {"ReplaceBlocks that is not a table", "Blocks[1] = {ID = 5, IsTrigger = true, ReplaceBlocks = 'ab'}",
     "Lua Error: ReplaceBlocks of block ID '5' must be a table"},
    {"duplicate ID, first one kept", "Blocks = {{ID = 5, IsObject = true}, {ID = 5}}",
     "Lua Error: Duplicate block ID '5'", [] { EXPECT_TRUE(Kind(5).IsObject); }},
    {"ID 1023 is the last kind", "Blocks[1] = {ID = 1023}", "", [] { EXPECT_EQ(Kind(1023).Kind, 1023); }},
    {"ID 1024 out of range", "Blocks[1] = {ID = 1024}", "Lua Error: Block ID '1024' out of range"},
    {"negative ID out of range", "Blocks[1] = {ID = -3.5}", "Lua Error: Block ID '-3' out of range"},
    {"huge ID saturates", "Blocks[1] = {ID = 1e300}", "Lua Error: Block ID '2147483647' out of range"},
    {"keys are ignored, Blocks may be replaced", "Blocks = {x = {ID = 3}, [7.5] = {ID = 4}}", "", [] {
         // Only the values of Blocks are read: the entries under x and 7.5 give kinds 3 and 4, and
         // with air that makes 3.
         EXPECT_EQ(DefinedCount(), 3);
     }},
    {"fields go through metamethods", "Blocks[1] = setmetatable({}, {__index = {ID = 8, IsObject = true}})", "",
     [] { EXPECT_TRUE(Kind(8).IsObject); }},
    {"a failing metamethod is a script error", "Blocks[1] = setmetatable({}, {__index = function() error('meta') end})",
     "Error while executing lua script:@:1: meta"},
    {"Blocks not a table", "Blocks = 5", "Lua Error: Blocks must be a table"},
    {"Blocks removed", "Blocks = nil", "Lua Error: Blocks must be a table"},
    {"entry not a table", "Blocks[1] = 5", "Lua Error: every entry of Blocks must be a table"},
    {"run-time error", "error('boom')", "Error while executing lua script:@:1: boom"},
    {"error value that is no text", "error({})", "Error while executing lua script:"},
    {"syntax error", "Blocks[1] = {", "Error while loading lua script:@:1: unexpected symbol near '<eof>'"},
    {"standard libraries are open", "for i = 1, 3 do table.insert(Blocks, {ID = i + string.len('ab')}) end", "",
     [] { EXPECT_EQ(DefinedCount(), 4); }},
};

}  // namespace

using WorldLuaImporterTest = WorldTest;

// Each case resets the class state, writes the script, expands '@' in the expected text, compares
// the loader's result exactly, then checks that the Lua stack is empty.
TEST_F(WorldLuaImporterTest, ScriptCases)
{
    for (const TScriptCase& c : CASES) {
        SCOPED_TRACE(c.Name);
        // Clears kinds defined by the previous case; otherwise its IDs would be reported as
        // duplicates.
        TWorld::ResetClassState();
        const std::string path = Path("Blocks.lua");
        WriteFile("Blocks.lua", c.Script);
        std::string expected = c.Error;
        // Lua names the chunk after its file; "@" stands for that path here.
        for (size_t at; (at = expected.find('@')) != std::string::npos;) expected.replace(at, 1, path);
        EXPECT_EQ(TLuaImporter::LoadBlocksFrom(path), expected);
        // Every path, errors included, must pop what it pushed on the shared state. Otherwise the
        // stack would grow from case to case.
        EXPECT_EQ(lua_gettop(TLuaImporter::LuaState), 0) << "Lua stack left as found";
        c.Check();  // also after a failure: the entries visited before it stay stored
    }
}

TEST_F(WorldLuaImporterTest, MissingScriptIsALoadError)
{
    // Only the prefix is checked, because the text after "cannot open " comes from Lua.
    const std::string error = TLuaImporter::LoadBlocksFrom(Path("none.lua"));
    // rfind with position 0 is a starts-with test.
    EXPECT_EQ(error.rfind("Error while loading lua script:cannot open ", 0), 0u) << error;
}

TEST_F(WorldLuaImporterTest, ShippedCatalogue)
{
    // The shipped data is found relative to this source file, so the test depends on the
    // repository layout.
    const auto shipped = std::filesystem::path(__FILE__).parent_path() / "../../../data/Blocks.lua";
    ASSERT_EQ(TLuaImporter::LoadBlocksFrom(shipped.string()), "");
    // These kinds must be defined and must not be objects.
    for (int kind : {1, 2, 6, 9, 10}) {
        ASSERT_NE(TBlockType::Get(kind), nullptr) << kind;
        EXPECT_FALSE(Kind(kind).IsObject) << kind;
    }
    // Every kind in the vegetation range must be an object that adjusts to the normal.
    for (int kind = TVoxelMap::VEGETATION_START; kind <= TVoxelMap::VEGETATION_END; ++kind) {
        EXPECT_TRUE(TBlockType::IsObjectKind(kind)) << kind;
        EXPECT_TRUE(TBlockType::AdjustsToNormal(kind)) << kind;
    }
    // The door: each form is replaced by the other when used.
    int doors = 0;
    // A door is a trigger with a non-zero ReplaceWith. Both forms must be objects adjusting to the
    // normal, and each must name the other as its replacement.
    for (int kind = 1; kind < 256; ++kind) {
        const TBlockType* t = TBlockType::Get(kind);
        if (!t || !t->IsTrigger || t->ReplaceWith == 0) continue;
        ++doors;
        EXPECT_TRUE(t->IsObject && t->AdjustToNormal) << kind;
        ASSERT_NE(TBlockType::Get(t->ReplaceWith), nullptr) << kind;
        EXPECT_EQ(TBlockType::Get(t->ReplaceWith)->ReplaceWith, kind);
    }
    // Both forms are counted, so 2 means exactly one door pair.
    EXPECT_EQ(doors, 2);
}
