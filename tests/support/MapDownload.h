// tests/support/MapDownload.h — the client side of the world download over
// TCP, for the integration tests. Test thread only; every call ends at its
// time-out. Sockets are made close-on-exec so a server started later does not
// inherit them.
//
// The stream, server to client, then the server closes:
//   int L | L bytes: zlib stream of W*H*D cells | int N | N records of 24 bytes
//   record: int X, int Y, int Z, float NX, float NY, float NZ   (little-endian)
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vxtest {

struct MapObjectRecord {
    int32_t X = 0, Y = 0, Z = 0;
    float NX = 0, NY = 0, NZ = 0;
};

struct MapDownloadResult {
    bool Ok = false;
    std::string Error;                      // why Ok is false
    std::vector<uint8_t> Raw;               // every byte received, in order
    int32_t CompressedLength = 0;           // L
    std::vector<uint8_t> Compressed;        // the L bytes
    std::vector<uint8_t> Cells;             // inflated
    int32_t ObjectCount = 0;                // N
    std::vector<uint8_t> Records;           // the 24 * N bytes
    struct Arrival {
        int Ms;                             // since the connection was made
        size_t Total;                       // bytes received so far
    };
    std::vector<Arrival> Arrivals;          // one per read, to check the pacing
    int ElapsedMs = 0;                      // connect to end of stream

    std::vector<MapObjectRecord> Objects() const;
};

// Connects to 127.0.0.1:port and reads until the server closes. With
// expectedCells >= 0 the inflated world must be exactly that many bytes.
MapDownloadResult DownloadMap(uint16_t port, int64_t expectedCells = -1, int timeoutMs = 60000);
// Splits a complete stream as DownloadMap does (Raw is kept).
MapDownloadResult ParseMapStream(std::vector<uint8_t> raw, int64_t expectedCells = -1);
// Inflates one whole zlib stream; false (and a reason) when it is damaged, has
// bytes after its end, or does not give exactly `expected` bytes (when >= 0).
bool Inflate(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& out, int64_t expected = -1,
             std::string* error = nullptr);

// Starts a download, reads `bytes` bytes, then resets the connection
// (SO_LINGER 0). True when those bytes arrived before the reset.
bool AbortDownloadAfter(uint16_t port, size_t bytes, int timeoutMs = 10000);

// A download that never reads: a small receive buffer, connected until
// destroyed or Close()d. The server's sends back up against it.
class StalledDownload {
public:
    explicit StalledDownload(uint16_t port, int timeoutMs = 3000);
    ~StalledDownload();
    StalledDownload(const StalledDownload&) = delete;
    StalledDownload& operator=(const StalledDownload&) = delete;
    bool Connected() const { return Fd >= 0; }
    void Close(bool abrupt = true);         // abrupt: reset instead of an orderly close

private:
    int Fd = -1;
};

// A TCP connection to 127.0.0.1:port, or -1. rcvBuf > 0 sets SO_RCVBUF
// before connecting (so the window starts small). The caller closes the fd.
int ConnectTcp(uint16_t port, int timeoutMs, int rcvBuf = 0);

}  // namespace vxtest
