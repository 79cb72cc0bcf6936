// The map file and the compressed world: save then load, the exact layout,
// and files that are damaged or hostile.
#include "WorldFixture.h"
#include "world/LittleEndian.h"

#include <bit>
#include <random>
#include <zlib.h>

namespace {

// The buffer is one byte larger than expected, so a stream longer than `size` is not silently cut
// to fit. It either fails the Z_OK check or returns one byte too many.
std::vector<uint8_t> Inflate(const std::vector<uint8_t>& zipped, size_t size)
{
    std::vector<uint8_t> cells(size + 1);
    uLongf length = cells.size();
    EXPECT_EQ(uncompress(cells.data(), &length, zipped.data(), zipped.size()), Z_OK);
    cells.resize(length);
    return cells;
}

// Level-7 zlib compression into a compressBound-sized buffer, trimmed to the length actually
// written.
std::string Compress(const std::vector<uint8_t>& cells)
{
    uLongf length = compressBound(cells.size());
    std::string out(length, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &length, cells.data(), cells.size(), 7);
    out.resize(length);
    return out;
}

// One object record as stored in the file: three int32 cell coordinates, then three float normal
// components.
struct TRecord {
    int32_t X, Y, Z;
    float NX, NY, NZ;
};

// A map file from its parts; `n` overrides the block length field.
std::string MapFile(int32_t w, int32_t h, int32_t d, const std::string& block, const std::vector<TRecord>& records,
                    std::optional<int32_t> n = {}, std::optional<int32_t> m = {})
{
    std::string bytes;
    // The header is four 4-byte fields: block length, width, height, depth. `n` lets a header
    // claim a block length that does not match the block.
    for (int32_t v : {n.value_or(static_cast<int32_t>(block.size())), w, h, d}) PutInt32(bytes, static_cast<uint32_t>(v));
    bytes += block;
    // `m` likewise replaces the true record count.
    PutInt32(bytes, static_cast<uint32_t>(m.value_or(static_cast<int32_t>(records.size()))));
    for (const TRecord& r : records) {
        for (int32_t v : {r.X, r.Y, r.Z}) PutInt32(bytes, static_cast<uint32_t>(v));
        // Normals are stored as their raw float bits.
        for (float f : {r.NX, r.NY, r.NZ}) PutInt32(bytes, std::bit_cast<uint32_t>(f));
    }
    return bytes;
}

// Snapshots the object list in list order as (kind, x, y, z, normal) tuples, so whole lists can be
// compared.
std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, float, float, float>> Records()
{
    std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, float, float, float>> out;
    for (const auto& r : TGameObject::ObjectList) out.emplace_back(r->Kind, r->X, r->Y, r->Z, r->NX, r->NY, r->NZ);
    return out;
}

}  // namespace

using WorldMapFileTest = WorldTest;

TEST_F(WorldMapFileTest, SaveThenLoadKeepsCellsRecordsNormalsAndOrder)
{
    Define(20, {.IsObject = true, .AdjustToNormal = true});
    Define(21, {.IsObject = true});  // no normal kept: rebuilt by the scan
    Define(30, {.IsObject = true, .AdjustToNormal = true});
    TVoxelMap& map = MakeMap(8, 4, 6);
    // Every third cell gets a kind from 1 to 7, so the compressed block is not trivial; for
    // example index 3 gets 4.
    for (size_t i = 0; i < map.Data.size(); i += 3) map.Data[i] = static_cast<uint8_t>(1 + i % 7);
    // Arguments are cell x, y, z, then the normal, then the kind, as the expected records below
    // confirm.
    map.Modify(5, 3, 5, 0, 0, -1, 30);
    map.Modify(1, 1, 1, 1, 0, 0, 20);
    map.Modify(2, 1, 1, 0, 1, 0, 21);
    map.Modify(3, 1, 1, 0.25f, -0.5f, 0.75f, 20);
    map.Modify(0, 0, 0, 0, 0, 0, 21);
    TServer::Map = &map;
    // ZipMap compresses TServer::Map's cells, so the map must be installed first.
    const std::vector<uint8_t> zipped = TServer::ZipMap();
    ASSERT_EQ(map.Save(Path("world.dat"), zipped.data(), static_cast<int32_t>(zipped.size())), 1);
    // The cells are copied before the map is dropped, for comparison after the load.
    const std::vector<uint8_t> cells = map.Data;

    // Clears the server pointer, the map and the object list, so every record after the load comes
    // from the file or its scan.
    TServer::Map = nullptr;
    Map.reset();
    TGameObject::ResetClassState();
    std::string error;
    TMapFileInfo info;
    Map = TVoxelMap::LoadMap(Path("world.dat"), error, &info);
    ASSERT_NE(Map, nullptr) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(std::tie(Map->Width, Map->Height, Map->Depth), std::make_tuple(8, 4, 6));
    EXPECT_EQ(Map->Data, cells);
    EXPECT_EQ(Map->Modified, 1);
    EXPECT_EQ(info.CompressedSize, static_cast<int32_t>(zipped.size()));
    EXPECT_EQ(info.InflatedSize, 8 * 4 * 6);
    // Only the three objects of kinds 20 and 30, defined with AdjustToNormal, are written as
    // records. The two of kind 21 come back from the cell scan.
    EXPECT_EQ(info.RecordCount, 3);
    // The file's records in list order, then the scan's (x, then y, then z) with a zero normal.
    using R = std::tuple<int32_t, int32_t, int32_t, int32_t, float, float, float>;
    EXPECT_EQ(Records(), (std::vector<R>{R{30, 5, 3, 5, 0, 0, -1}, R{20, 1, 1, 1, 1, 0, 0},
                                         R{20, 3, 1, 1, 0.25f, -0.5f, 0.75f}, R{21, 0, 0, 0, 0, 0, 0},
                                         R{21, 2, 1, 1, 0, 0, 0}}));
    // The list holds five objects but ObjectCount is 3, matching the three AdjustToNormal objects.
    EXPECT_EQ(TGameObject::ObjectCount, 3);
}

TEST_F(WorldMapFileTest, DefaultWorldWithoutRecordsIsHeaderBlockAndZeroCount)
{
    // 512 x 64 x 512 gives 16777216 cells.
    TVoxelMap& map = MakeMap(512, 64, 512);
    TServer::Map = &map;
    const std::vector<uint8_t> zipped = TServer::ZipMap();
    ASSERT_EQ(map.Save(Path("w.dat"), zipped.data(), static_cast<int32_t>(zipped.size())), 1);
    std::string file;
    ASSERT_TRUE(ReadWholeFile(Path("w.dat"), file));
    // 16 header bytes, the block, and the 4-byte record count: 20 plus the block.
    ASSERT_EQ(file.size(), 20 + zipped.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
    EXPECT_EQ(GetInt32(bytes), static_cast<int32_t>(zipped.size()));
    EXPECT_EQ(GetInt32(bytes + 4), 512);
    EXPECT_EQ(GetInt32(bytes + 8), 64);
    EXPECT_EQ(GetInt32(bytes + 12), 512);
    // The file ends with a record count of 0.
    EXPECT_EQ(GetInt32(bytes + file.size() - 4), 0);
    EXPECT_EQ(Inflate(std::vector<uint8_t>(bytes + 16, bytes + 16 + zipped.size()), 16777216).size(), 16777216u);
}

TEST_F(WorldMapFileTest, ZipMapOfAWorldThatDoesNotCompressIsComplete)
{
    // With no world installed, ZipMap returns nothing.
    EXPECT_TRUE(TServer::ZipMap().empty()) << "no world yet";
    TVoxelMap& map = MakeMap(64, 16, 64);
    std::mt19937 random(5);
    // Random bytes do not compress, so the output is larger than the input. This checks that
    // ZipMap does not truncate it.
    for (uint8_t& cell : map.Data) cell = static_cast<uint8_t>(random());
    TServer::Map = &map;
    const std::vector<uint8_t> zipped = TServer::ZipMap();
    EXPECT_GT(zipped.size(), map.Data.size());
    EXPECT_EQ(Inflate(zipped, map.Data.size()), map.Data);
}

TEST_F(WorldMapFileTest, LoadRulesForRecordsAndShortBlocks)
{
    Define(20, {.IsObject = true, .AdjustToNormal = true});
    // Cells are indexed (x * H + y) * D + z, so 21 = (1 * 4 + 1) * 4 + 1 is cell (1, 1, 1).
    std::vector<uint8_t> cells(4 * 4 * 4, 0);
    cells[0] = 5;   // (0, 0, 0): a plain kind
    cells[21] = 20; // (1, 1, 1)
    // Only the first 10 cells are in the block: the rest stay air.
    std::vector<uint8_t> prefix(cells.begin(), cells.begin() + 10);
    // Index 9 = (0 * 4 + 2) * 4 + 1 is cell (0, 2, 1).
    prefix[9] = 7;
    // The first record lies on the plain cell (0, 0, 0); the other two both name (3, 3, 3), which
    // is air.
    WriteFile("short.dat", MapFile(4, 4, 4, Compress(prefix), {{0, 0, 0, 1, 2, 3}, {3, 3, 3, 1, 0, 0}, {3, 3, 3, 0, 1, 0}}));
    std::string error;
    TMapFileInfo info;
    Map = TVoxelMap::LoadMap(Path("short.dat"), error, &info);
    ASSERT_NE(Map, nullptr) << error;
    EXPECT_EQ(info.InflatedSize, 10);
    EXPECT_EQ(Cell(0, 0, 0), 5);
    EXPECT_EQ(Cell(0, 2, 1), 7);  // byte 9
    // Of 64 cells only indices 0 and 9 are set. cells[21] lies beyond the 10-byte prefix, so (1,
    // 1, 1) stays air.
    EXPECT_EQ(std::count(Map->Data.begin(), Map->Data.end(), 0), 62);
    // A record on a plain cell takes that cell's kind; two records for one cell
    // leave one, with the second normal.
    using R = std::tuple<int32_t, int32_t, int32_t, int32_t, float, float, float>;
    EXPECT_EQ(Records(), (std::vector<R>{R{5, 0, 0, 0, 1, 2, 3}, R{0, 3, 3, 3, 0, 1, 0}}));
    // Neither kind 5 nor air was defined with AdjustToNormal, and the count stays 0.
    EXPECT_EQ(TGameObject::ObjectCount, 0);
}

TEST_F(WorldMapFileTest, MissingFileIsNullWithoutError)
{
    // A preset text shows that LoadMap clears the error for a missing file.
    std::string error = "stale";
    EXPECT_EQ(TVoxelMap::LoadMap(Path("none.dat"), error), nullptr);
    EXPECT_EQ(error, "");
}

TEST_F(WorldMapFileTest, DamagedFilesAreRefusedWithTheirName)
{
    const std::string block = Compress(std::vector<uint8_t>(64, 1));
    // 4 x 4 x 4 cells of kind 1 with one record at (1, 1, 1). Each damaged case changes one part
    // of this file.
    const std::string good = MapFile(4, 4, 4, block, {{1, 1, 1, 0, 0, 0}});
    struct TCase {
        const char* Name;
        std::string Bytes;
        const char* Reason;
    };
    // For example, 65536 x 65536 x 1 is 2^32 cells. 1000 x 1000 x 1000 fits in int32, but a
    // 64-cell block cannot fill it. Offset 16 + block + 2 cuts inside the record count.
    const TCase cases[] = {
        {"empty file", "", "shorter than its header"},
        {"cut in the header", good.substr(0, 10), "shorter than its header"},
        {"zero width", MapFile(0, 4, 4, block, {}), "not all positive"},
        {"negative depth", MapFile(4, 4, -4, block, {}), "not all positive"},
        {"cell count beyond int32", MapFile(65536, 65536, 1, block, {}), "exceed 2147483647 cells"},
        {"negative block length", MapFile(4, 4, 4, block, {}, -1), "is negative"},
        {"block length beyond the file", MapFile(4, 4, 4, block, {}, 1 << 30), "runs past the end"},
        {"cut in the block", good.substr(0, 16 + block.size() - 2), "runs past the end"},
        {"cut before the record count", good.substr(0, 16 + block.size() + 2), "runs past the end"},
        {"more cells than a block can hold", MapFile(1000, 1000, 1000, block, {}), "cannot hold"},
        {"negative record count", MapFile(4, 4, 4, block, {}, {}, -1), "record count -1 is negative"},
        {"records beyond the file", MapFile(4, 4, 4, block, {{1, 1, 1, 0, 0, 0}}, {}, 2), "run past the end"},
        {"huge record count", MapFile(4, 4, 4, block, {}, {}, INT32_MAX), "run past the end"},
        {"cut in a record", good.substr(0, good.size() - 1), "run past the end"},
        {"record outside (x)", MapFile(4, 4, 4, block, {{1, 1, 1, 0, 0, 0}, {4, 0, 0, 0, 0, 0}}),
         "object record 1 names cell (4, 0, 0) outside the map"},
        {"record outside (y)", MapFile(4, 4, 4, block, {{0, -1, 0, 0, 0, 0}}), "outside the map"},
        {"record outside (z)", MapFile(4, 4, 4, block, {{0, 0, INT32_MIN, 0, 0, 0}}), "outside the map"},
    };
    // Each damaged file must give a null map, an error starting "Map <path> is damaged: " and
    // containing the reason, and an empty object list.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteFile("bad.dat", c.Bytes);
        std::string error;
        EXPECT_EQ(TVoxelMap::LoadMap(Path("bad.dat"), error), nullptr);
        EXPECT_EQ(error.rfind("Map " + Path("bad.dat") + " is damaged: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.Reason), std::string::npos) << error;
        EXPECT_TRUE(TGameObject::ObjectList.empty()) << "a refused file leaves no record";
    }
    std::string error;
    // Dir is a directory, so it is refused as not a regular file.
    EXPECT_EQ(TVoxelMap::LoadMap(Dir, error), nullptr);
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;

    // Loading the unaltered file shows that each refusal above comes from its own change.
    WriteFile("good.dat", good);
    Map = TVoxelMap::LoadMap(Path("good.dat"), error);
    ASSERT_NE(Map, nullptr) << error;  // the table's base file itself is fine
    EXPECT_EQ(Cell(3, 3, 3), 1);
}

TEST_F(WorldMapFileTest, SaveIntoAMissingDirectoryFails)
{
    TVoxelMap& map = MakeMap(2, 2, 2);
    const uint8_t block[3] = {1, 2, 3};
    // Save returns 0 and does not create the missing directory.
    EXPECT_EQ(map.Save(Path("Maps/w.dat"), block, 3), 0);
    EXPECT_FALSE(std::filesystem::exists(Path("Maps")));
    EXPECT_EQ(map.Save(Path("w.dat"), block, 3), 1);
    // 16 header bytes + 3 block bytes + a 4-byte zero record count = 23.
    EXPECT_EQ(FileSize(Path("w.dat")), 16 + 3 + 4);
}
