// tests/unit/world/WorldFixture.h — the start state for every world test: the
// world module reset, the real clock, no server map; a private temp directory;
// and small helpers to define block kinds without a script.
#pragma once
#include "common/Clock.h"
#include "common/TextFile.h"
#include "server/TServer.h"
#include "world/TBlockType.h"
#include "world/TGameObject.h"
#include "world/TVoxelMap.h"
#include "world/TWorld.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

struct TFlags {
    bool IsObject = false;
    bool AdjustToNormal = false;
};

class WorldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TServer::Map = nullptr;
        TWorld::ResetClassState();
        ClearClockOverride();
        char tmpl[] = "/tmp/voxeld-world-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        Dir = tmpl;
    }
    void TearDown() override
    {
        TServer::Map = nullptr;
        Map.reset();  // before the records its cells refer to
        TWorld::ResetClassState();
        ClearClockOverride();
        std::filesystem::remove_all(Dir);
    }

    static TBlockType& Define(int kind, TFlags flags = {})
    {
        auto& slot = TBlockType::BlockTypes[kind];
        slot = std::make_unique<TBlockType>();
        slot->Kind = kind;
        slot->IsObject = flags.IsObject;
        slot->AdjustToNormal = flags.AdjustToNormal;
        return *slot;
    }

    TVoxelMap& MakeMap(int32_t w, int32_t h, int32_t d)
    {
        Map = TVoxelMap::Create(w, h, d);
        return *Map;
    }
    uint8_t& Cell(int32_t x, int32_t y, int32_t z) { return Map->Data[Map->CellIndex(x, y, z)]; }

    std::string Path(const std::string& name) const { return Dir + "/" + name; }
    void WriteFile(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(Path(name), std::ios::binary) << bytes;
    }

    std::string Dir;
    std::unique_ptr<TVoxelMap> Map;
};
