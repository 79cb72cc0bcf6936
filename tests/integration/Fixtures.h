// tests/integration/Fixtures.h — small fixtures shared by the protocol tests:
// map files (read, write a crafted one, generate one with voxelmap), the name
// the server gives 127.0.0.1, and marker packets that tell a test where the
// effects of one message end. Test thread only; header-only. The operator's
// steps (commands, saved logs, the loopback host text) are in OperatorSteps.h.
//
// Map file, little-endian:
//   int N | int W | int H | int D | N bytes zlib (level 7) of W*H*D cells | int M | M * 24 bytes
//   cell (x, y, z) is byte (x * H + y) * D + z
#pragma once
#include "MapDownload.h"
#include "OperatorSteps.h"
#include "ServerProcess.h"
#include "TestClient.h"
#include "TestPaths.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace vxtest {

struct MapFile {
    int32_t Width = 0, Height = 0, Depth = 0;
    std::vector<uint8_t> Compressed;        // the N bytes as stored
    std::vector<uint8_t> Cells;             // inflated
    int32_t RecordCount = 0;
    std::vector<uint8_t> Records;           // M * 24 bytes

    size_t Index(int32_t x, int32_t y, int32_t z) const
    {
        return (static_cast<size_t>(x) * Height + y) * Depth + z;
    }
    uint8_t& At(int32_t x, int32_t y, int32_t z) { return Cells[Index(x, y, z)]; }
    uint8_t At(int32_t x, int32_t y, int32_t z) const { return Cells[Index(x, y, z)]; }
};

inline int32_t ReadLE32(const std::string& b, size_t at)
{
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(static_cast<uint8_t>(b[at + i])) << (8 * i);
    return static_cast<int32_t>(v);
}

inline void AppendLE32(std::string& b, int32_t v)
{
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>(static_cast<uint32_t>(v) >> (8 * i)));
}

// Splits and inflates a whole map file; fails with the reason.
inline ::testing::AssertionResult ParseMapFile(const std::string& bytes, MapFile& out)
{
    if (bytes.size() < 20) return ::testing::AssertionFailure() << "map file of " << bytes.size() << " bytes";
    int32_t n = ReadLE32(bytes, 0);
    out.Width = ReadLE32(bytes, 4);
    out.Height = ReadLE32(bytes, 8);
    out.Depth = ReadLE32(bytes, 12);
    if (n < 0 || bytes.size() < 20 + static_cast<size_t>(n))
        return ::testing::AssertionFailure() << "cell block of " << n << " bytes does not fit the file";
    out.Compressed.assign(bytes.begin() + 16, bytes.begin() + 16 + n);
    out.RecordCount = ReadLE32(bytes, 16 + static_cast<size_t>(n));
    size_t recordsAt = 20 + static_cast<size_t>(n);
    if (out.RecordCount < 0 || bytes.size() != recordsAt + 24 * static_cast<size_t>(out.RecordCount))
        return ::testing::AssertionFailure() << out.RecordCount << " records do not fill the rest of the file";
    out.Records.assign(bytes.begin() + static_cast<long>(recordsAt), bytes.end());
    std::string why;
    int64_t cells = int64_t{out.Width} * out.Height * out.Depth;
    if (!Inflate(out.Compressed, out.Cells, cells, &why)) return ::testing::AssertionFailure() << "cells: " << why;
    return ::testing::AssertionSuccess();
}

inline std::vector<uint8_t> Compress7(const std::vector<uint8_t>& cells)
{
    uLongf length = compressBound(cells.size());
    std::vector<uint8_t> out(length);
    if (compress2(out.data(), &length, cells.data(), cells.size(), 7) != Z_OK) return {};
    out.resize(length);
    return out;
}

// A map file holding these cells (W*H*D of them) and records.
inline std::string MapFileBytes(int32_t w, int32_t h, int32_t d, const std::vector<uint8_t>& cells,
                                const std::vector<uint8_t>& records = {})
{
    std::vector<uint8_t> z = Compress7(cells);
    std::string b;
    AppendLE32(b, static_cast<int32_t>(z.size()));
    AppendLE32(b, w);
    AppendLE32(b, h);
    AppendLE32(b, d);
    b.append(z.begin(), z.end());
    AppendLE32(b, static_cast<int32_t>(records.size() / 24));
    b.append(records.begin(), records.end());
    return b;
}

// A terrain world from the voxelmap tool with the project's catalogue; empty on failure.
inline std::string GenerateMapFile(int seed, int w, int h, int d)
{
    char path[] = "/tmp/voxeld-map-XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "";
    close(fd);
    std::string cmd = "'" + VoxelmapBinary() + "' generate --seed " + std::to_string(seed) + " --size " +
                      std::to_string(w) + " " + std::to_string(h) + " " + std::to_string(d) + " --blocks '" +
                      SourceDir() + "/data/Blocks.lua' -o '" + path + "' > /dev/null";
    std::string bytes;
    if (std::system(cmd.c_str()) == 0) {
        if (std::FILE* f = std::fopen(path, "rb")) {
            char buf[65536];
            size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
            std::fclose(f);
        }
    }
    std::remove(path);
    return bytes;
}

// Settings that make the server load `Maps/world.dat`; put the file there before Start.
inline ServerSettings LoadingWorld()
{
    ServerSettings s;
    s.LoadMap = "Maps/world.dat";
    return s;
}

// ---- markers ----
//
// ENet keeps the order of reliable packets on one channel, and the server
// handles one peer's messages in order. So after a message under test, a
// joined sender sends a keyhit carrying a tag; whatever another player gets
// before that keyhit's relay is what the message under test caused there.

inline Bytes Marker(int32_t senderId, int32_t tag)
{
    return Msg::Keyhit(senderId, tag);
}

// What `c` received (ping lists left out) before the first packet that
// `isEnd` accepts; nothing when none came in time. Empties the queue, so call
// it when nothing else is on its way to `c`.
inline std::optional<std::vector<Packet>> ReceivedUntil(TestClient& c, const std::function<bool(const Packet&)>& isEnd,
                                                        int timeoutMs = 5000)
{
    std::vector<Packet> before;
    size_t seen = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        const auto& q = c.Queue();
        for (; seen < q.size(); ++seen) {
            if (isEnd(q[seen])) {
                for (size_t i = 0; i < seen; ++i)
                    if (q[i].Id() != NETMSG_PING_LIST) before.push_back(q[i]);
                c.ClearQueue();
                return before;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        c.Pump(5);
    }
}

// The packets `c` received before the marker.
inline std::optional<std::vector<Packet>> ReceivedBefore(TestClient& c, const Bytes& marker, int timeoutMs = 5000)
{
    return ReceivedUntil(c, [&](const Packet& p) { return p.Data == marker; }, timeoutMs);
}

// Sends NETMSG_DONE_GENERATING and returns what `c` received before the
// NETMSG_START_GAME that answers it.
inline std::optional<std::vector<Packet>> RepliesBeforeStart(TestClient& c, int timeoutMs = 5000)
{
    if (!c.Send(Msg::DoneGenerating())) return std::nullopt;
    return ReceivedUntil(c, [](const Packet& p) { return p.Id() == NETMSG_START_GAME; }, timeoutMs);
}

inline std::string Describe(const std::vector<Packet>& packets)
{
    std::string s;
    for (const auto& p : packets) s += "\n  " + Hex(p.Data);
    return s.empty() ? " none" : s;
}

}  // namespace vxtest
