// world/TMapZip.cpp — the compressed copy of the world's cells that downloads
// and saves send. Any thread; holds TServer::MapMutex only for the copy (a
// caller that already holds it, like the save pass, just locks it again).
#include "server/TServer.h"
#include "world/TVoxelMap.h"

#include <cstring>
#include <mutex>
#include <zlib.h>

std::vector<uint8_t> TServer::ZipMap()
{
    TVoxelMap* map = Map.load();
    if (!map) return {};
    // The buffer is made (and its pages touched) before the lock: under it
    // the main thread waits only for the copy itself. The size never changes.
    std::vector<uint8_t> cells(map->Data.size());
    {
        std::lock_guard<std::recursive_mutex> lock(MapMutex);
        std::memcpy(cells.data(), map->Data.data(), cells.size());
    }
    // A buffer of compressBound bytes always holds the whole stream, even for
    // a world that does not compress; a cell-sized one could cut it short.
    uLongf length = compressBound(cells.size());
    std::vector<uint8_t> zipped(length);
    // Only running out of memory can fail here; an empty result says so.
    if (compress2(zipped.data(), &length, cells.data(), cells.size(), 7) != Z_OK) return {};
    zipped.resize(length);
    return zipped;
}
