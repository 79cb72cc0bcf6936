// world/TMapFile.cpp — the saved world: LoadMap on the main thread at start-up,
// Save on a save thread (records gathered under TServer::MapMutex, file written
// without it). A damaged or hostile file yields an error text, never a crash
// and never an allocation the file's own size does not justify.
//
// Layout, all integers int32 and floats IEEE-754 single, little-endian:
//   0       N       length of the compressed cell block
//   4       Width   8 Height   12 Depth
//   16      N bytes zlib stream (compress2, level 7) of the Width*Height*Depth cells
//   16+N    M       number of object records
//   20+N    M * 24  records: X, Y, Z (int32), NX, NY, NZ (float32), in ObjectList order
#include "world/TVoxelMap.h"
#include "world/LittleEndian.h"
#include "world/TBlockType.h"
#include "world/TGameObject.h"
#include "common/TextFile.h"

#include <array>
#include <bit>
#include <cstdio>
#include <new>
#include <sys/stat.h>
#include <zlib.h>

namespace {

constexpr int64_t HEADER_SIZE = 16;
// Deflate cannot expand data by more than 1032:1, so a header that asks for
// more cells than its block could ever inflate to is not a saved world.
constexpr int64_t MAX_INFLATE_RATIO = 1032;

struct TFileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

bool ReadAt(std::FILE* file, int64_t offset, uint8_t* out, size_t size)
{
    if (fseeko(file, offset, SEEK_SET) != 0) return false;
    return std::fread(out, 1, size, file) == size;
}

}  // namespace

std::unique_ptr<TVoxelMap> TVoxelMap::LoadMap(const std::string& path, std::string& error, TMapFileInfo* info)
{
    error.clear();
    std::unique_ptr<std::FILE, TFileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return nullptr;
    auto fail = [&](const std::string& reason) {
        error = "Map " + path + " is damaged: " + reason + ".";
        return nullptr;
    };
    struct stat st {};
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) return fail("it is not a regular file");
    const int64_t size = st.st_size;

    std::array<uint8_t, HEADER_SIZE> header{};
    if (size < HEADER_SIZE) return fail("it is " + std::to_string(size) + " bytes long, shorter than its header");
    if (!ReadAt(file.get(), 0, header.data(), header.size())) return fail("it cannot be read");
    const int32_t n = GetInt32(&header[0]);
    const int32_t width = GetInt32(&header[4]), height = GetInt32(&header[8]), depth = GetInt32(&header[12]);
    const std::string dims = std::to_string(width) + " x " + std::to_string(height) + " x " + std::to_string(depth);

    if (width <= 0 || height <= 0 || depth <= 0) return fail("its dimensions " + dims + " are not all positive");
    const int64_t cells = int64_t{width} * height * depth;
    if (cells > INT32_MAX) return fail("its dimensions " + dims + " exceed " + std::to_string(INT32_MAX) + " cells");
    if (n < 0) return fail("its cell block length " + std::to_string(n) + " is negative");
    if (HEADER_SIZE + n + 4 > size)
        return fail("its cell block of " + std::to_string(n) + " bytes runs past the end of the file (" +
                    std::to_string(size) + " bytes)");
    if (cells > MAX_INFLATE_RATIO * (int64_t{n} + 1))
        return fail("its " + std::to_string(n) + " compressed bytes cannot hold " + dims + " cells");

    uint8_t countBytes[4];
    if (!ReadAt(file.get(), HEADER_SIZE + n, countBytes, 4)) return fail("it cannot be read");
    const int32_t m = GetInt32(countBytes);
    const int64_t recordsStart = HEADER_SIZE + n + 4;
    if (m < 0) return fail("its object record count " + std::to_string(m) + " is negative");
    if (int64_t{m} * TGameObject::RECORD_SIZE > size - recordsStart)
        return fail("its " + std::to_string(m) + " object records run past the end of the file");

    std::vector<uint8_t> block, records;
    try {
        block.resize(static_cast<size_t>(n));
        records.resize(static_cast<size_t>(m) * TGameObject::RECORD_SIZE);
    } catch (const std::bad_alloc&) {
        return fail("there is not enough memory to read it");
    }
    if (!ReadAt(file.get(), HEADER_SIZE, block.data(), block.size()) ||
        !ReadAt(file.get(), recordsStart, records.data(), records.size()))
        return fail("it cannot be read");
    file.reset();

    // Every record is checked before the map exists, so a refused file leaves
    // no record behind in the object list.
    for (int32_t i = 0; i < m; ++i) {
        const uint8_t* r = &records[static_cast<size_t>(i) * TGameObject::RECORD_SIZE];
        const int32_t x = GetInt32(r), y = GetInt32(r + 4), z = GetInt32(r + 8);
        if (x < 0 || x >= width || y < 0 || y >= height || z < 0 || z >= depth)
            return fail("object record " + std::to_string(i) + " names cell (" + std::to_string(x) + ", " +
                        std::to_string(y) + ", " + std::to_string(z) + ") outside the map");
    }

    std::unique_ptr<TVoxelMap> map = Create(width, height, depth);
    if (!map) return fail("there is not enough memory for its " + dims + " cells");
    const int64_t inflated = map->Load(block.data(), n, records.data(), m);
    if (info) {
        info->CompressedSize = n;
        info->InflatedSize = inflated;
        info->RecordCount = m;
    }
    return map;
}

int64_t TVoxelMap::Load(const uint8_t* block, int32_t n, const uint8_t* records, int32_t m)
{
    // A damaged block is not refused: uncompress writes straight into the
    // cells, so whatever it inflated stays and the rest stays air.
    uLongf inflated = Data.size();
    if (n > 0 && !Data.empty())
        uncompress(Data.data(), &inflated, block, static_cast<uLong>(n));
    else
        inflated = 0;

    for (int32_t i = 0; i < m; ++i) {
        const uint8_t* r = records + static_cast<size_t>(i) * TGameObject::RECORD_SIZE;
        const int32_t x = GetInt32(r), y = GetInt32(r + 4), z = GetInt32(r + 8);
        // The file stores no kind: a record takes the kind of the cell it names.
        TGameObject::Add(x, y, z, std::bit_cast<float>(GetUInt32(r + 12)), std::bit_cast<float>(GetUInt32(r + 16)),
                         std::bit_cast<float>(GetUInt32(r + 20)), Data[CellIndex(x, y, z)], *this);
    }

    // Records of object kinds without a normal are not stored; rebuild them.
    std::array<bool, 256> objectKind{};
    for (int kind = 0; kind < 256; ++kind) objectKind[kind] = TBlockType::IsObjectKind(kind);
    size_t index = 0;
    for (int32_t x = 0; x < Width; ++x)
        for (int32_t y = 0; y < Height; ++y)
            for (int32_t z = 0; z < Depth; ++z, ++index)
                if (objectKind[Data[index]] && !ObjectAt(x, y, z))
                    TGameObject::Add(x, y, z, 0.0f, 0.0f, 0.0f, Data[index], *this);
    ++ChangeCounter;
    return static_cast<int64_t>(inflated);
}

int TVoxelMap::Save(const std::string& path, const uint8_t* block, int32_t n) const
{
    if (n < 0 || (n > 0 && !block)) return 0;
    const std::vector<uint8_t> records = ObjectRecords();
    std::string bytes;
    bytes.reserve(HEADER_SIZE + n + 4 + records.size());
    PutInt32(bytes, static_cast<uint32_t>(n));
    PutInt32(bytes, static_cast<uint32_t>(Width));
    PutInt32(bytes, static_cast<uint32_t>(Height));
    PutInt32(bytes, static_cast<uint32_t>(Depth));
    bytes.append(reinterpret_cast<const char*>(block), static_cast<size_t>(n));
    PutInt32(bytes, static_cast<uint32_t>(records.size() / TGameObject::RECORD_SIZE));
    bytes.append(reinterpret_cast<const char*>(records.data()), records.size());
    return WriteFileAtomically(path, bytes) ? 1 : 0;
}
