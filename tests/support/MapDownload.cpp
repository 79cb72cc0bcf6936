// tests/support/MapDownload.cpp — TCP download client, stream splitter and
// zlib check for the integration tests.
#include "MapDownload.h"

#include <zlib.h>

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vxtest {

namespace {

using Clock = std::chrono::steady_clock;

// Reads the steady clock, so changes to the wall clock cannot shorten or stretch a time-out; the
// result is truncated to whole milliseconds and narrowed to int.
int MsSince(Clock::time_point start)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Builds the value from the bytes in little-endian order whatever the host's byte order, so bytes
// 01 00 00 00 give 1 and FF FF FF FF give -1; the caller must ensure four readable bytes at p.
int32_t LoadInt(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// With linger on and a zero time-out, close discards any unsent data and resets the connection, so
// the server sees the peer vanish instead of an orderly end of stream.
void ResetAndClose(int fd)
{
    linger l{1, 0};  // close sends RST instead of FIN
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    close(fd);
}

}  // namespace

// Decodes Records 24 bytes at a time; a trailing partial record is ignored, so 50 bytes yield two
// records and the last 2 bytes are dropped.
std::vector<MapObjectRecord> MapDownloadResult::Objects() const
{
    std::vector<MapObjectRecord> out;
    for (size_t off = 0; off + 24 <= Records.size(); off += 24) {
        const uint8_t* p = Records.data() + off;
        MapObjectRecord r;
        r.X = LoadInt(p);
        r.Y = LoadInt(p + 4);
        r.Z = LoadInt(p + 8);
        // The normals are read as raw 32-bit patterns and copied bit for bit into the floats, not
        // converted as integers, so the pattern 0x3F800000 becomes 1.0f.
        int32_t n[3] = {LoadInt(p + 12), LoadInt(p + 16), LoadInt(p + 20)};
        std::memcpy(&r.NX, &n[0], 4);
        std::memcpy(&r.NY, &n[1], 4);
        std::memcpy(&r.NZ, &n[2], 4);
        out.push_back(r);
    }
    return out;
}

// The socket starts non-blocking so that poll can bound the connect by timeoutMs; only the
// loopback address is ever used.
int ConnectTcp(uint16_t port, int timeoutMs, int rcvBuf)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // Set before connect so the small buffer is already in place during the handshake.
    if (rcvBuf > 0) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvBuf, sizeof rcvBuf);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // EINPROGRESS is the normal result of a non-blocking connect; any other error fails at once.
    if (r != 0 && errno != EINPROGRESS) {
        close(fd);
        return -1;
    }
    if (r != 0) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // Writability only means the attempt finished; SO_ERROR tells whether it succeeded. A poll
        // time-out returns 0 and fails too, and every failure path closes fd, so callers only ever
        // get -1.
        if (poll(&p, 1, timeoutMs) != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
            close(fd);
            return -1;
        }
    }
    // Back to blocking; reads below still wait through poll with a time-out.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// Sizing example: with expected 1000 each chunk is 1001 bytes, so one inflate call normally
// finishes the stream, and a stream giving 1001 bytes trips the size check at once; with no
// expected size the buffer grows by 1 MiB per round.
bool Inflate(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& out, int64_t expected, std::string* error)
{
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Zero-initialising leaves zalloc, zfree and opaque null, so zlib uses its default allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return fail("inflateInit failed");
    // zlib's input pointer is non-const, but zlib does not write through it.
    z.next_in = const_cast<Bytef*>(compressed.data());
    z.avail_in = static_cast<uInt>(compressed.size());
    out.clear();
    // One spare byte beyond the expected size shows a stream that is too long.
    size_t chunk = expected >= 0 ? static_cast<size_t>(expected) + 1 : 1 << 20;
    int r = Z_OK;
    while (r == Z_OK) {
        size_t have = out.size();
        out.resize(have + chunk);
        z.next_out = out.data() + have;
        z.avail_out = static_cast<uInt>(chunk);
        r = inflate(&z, Z_NO_FLUSH);
        // Trims the unused tail of the chunk, so out always holds exactly the bytes inflated so
        // far.
        out.resize(have + chunk - z.avail_out);
        if (r == Z_BUF_ERROR && z.avail_in == 0) break;  // input ended before the stream did
        // Caps the output at 2 GiB, so a stream with no expected size cannot grow without limit.
        if (out.size() > (size_t(1) << 31)) break;
        if (expected >= 0 && static_cast<int64_t>(out.size()) > expected) break;
    }
    // Read before inflateEnd; it counts input bytes zlib never consumed because the stream ended
    // before them.
    size_t leftover = z.avail_in;
    inflateEnd(&z);
    if (r != Z_STREAM_END) {
        // Checked first, so an overlong stream reports the expected size rather than a generic
        // zlib error.
        if (expected >= 0 && static_cast<int64_t>(out.size()) > expected)
            return fail("inflates to more than the expected " + std::to_string(expected) + " bytes");
        return fail("damaged or truncated zlib stream (zlib result " + std::to_string(r) + ", " +
                    std::to_string(out.size()) + " bytes inflated)");
    }
    if (leftover) return fail(std::to_string(leftover) + " bytes after the end of the zlib stream");
    // Catches a stream that ends cleanly but short: expected 1000 with 900 bytes inflated fails
    // here.
    if (expected >= 0 && static_cast<int64_t>(out.size()) != expected)
        return fail("inflates to " + std::to_string(out.size()) + " bytes, expected " + std::to_string(expected));
    return true;
}

// raw is moved into res.Raw first, so the bytes survive every failure; fail returns res with Ok
// still false, and any fields already parsed, such as Compressed, stay filled.
MapDownloadResult ParseMapStream(std::vector<uint8_t> raw, int64_t expectedCells)
{
    MapDownloadResult res;
    res.Raw = std::move(raw);
    const auto& b = res.Raw;
    auto fail = [&res](const std::string& why) {
        res.Error = why;
        return res;
    };
    if (b.size() < 4) return fail("stream ended before the length (" + std::to_string(b.size()) + " bytes)");
    res.CompressedLength = LoadInt(b.data());
    if (res.CompressedLength < 0) return fail("negative length " + std::to_string(res.CompressedLength));
    size_t L = static_cast<size_t>(res.CompressedLength);
    // Example: L = 100 with only 50 bytes received reports "46 of 100 bytes".
    if (b.size() < 4 + L)
        return fail("stream ended inside the world: " + std::to_string(b.size() - 4) + " of " + std::to_string(L) +
                    " bytes");
    res.Compressed.assign(b.begin() + 4, b.begin() + 4 + static_cast<long>(L));
    // The count sits after the 4 length bytes and the L world bytes, so at least 8 + L bytes are
    // needed.
    if (b.size() < 8 + L) return fail("stream ended before the object count");
    res.ObjectCount = LoadInt(b.data() + 4 + L);
    if (res.ObjectCount < 0) return fail("negative object count " + std::to_string(res.ObjectCount));
    // N = 3 needs 72 record bytes.
    size_t recBytes = 24 * static_cast<size_t>(res.ObjectCount);
    size_t rest = b.size() - 8 - L;
    if (rest < recBytes)
        return fail("stream ended inside the object records: " + std::to_string(rest) + " of " +
                    std::to_string(recBytes) + " bytes");
    if (rest > recBytes) return fail(std::to_string(rest - recBytes) + " bytes after the last object record");
    // The checks above leave exactly recBytes bytes from here to the end.
    res.Records.assign(b.begin() + 8 + static_cast<long>(L), b.end());
    std::string why;
    // The world is inflated only after the framing is known to be complete.
    if (!Inflate(res.Compressed, res.Cells, expectedCells, &why)) return fail("world: " + why);
    res.Ok = true;
    return res;
}

MapDownloadResult DownloadMap(uint16_t port, int64_t expectedCells, int timeoutMs)
{
    auto start = Clock::now();
    int fd = ConnectTcp(port, timeoutMs);
    if (fd < 0) {
        MapDownloadResult res;
        res.Error = "no TCP connection to 127.0.0.1:" + std::to_string(port);
        return res;
    }
    std::vector<uint8_t> raw;
    std::vector<MapDownloadResult::Arrival> arrivals;
    std::string error;
    uint8_t buf[65536];
    while (true) {
        // The time left is recomputed from the one start time on each pass, so connecting and all
        // reads together stay within timeoutMs.
        int left = timeoutMs - MsSince(start);
        pollfd p{fd, POLLIN, 0};
        // Any poll result other than one ready descriptor ends the read loop.
        if (left <= 0 || poll(&p, 1, left) != 1) {
            error = "timed out after " + std::to_string(raw.size()) + " bytes";
            break;
        }
        ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n == 0) break;  // the server closed: the stream is complete
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::string("read failed: ") + std::strerror(errno) + " after " + std::to_string(raw.size()) +
                    " bytes";
            break;
        }
        raw.insert(raw.end(), buf, buf + n);
        // One entry per successful recv, stamped after the bytes are appended, so Total never
        // decreases.
        arrivals.push_back({MsSince(start), raw.size()});
    }
    close(fd);
    int elapsed = MsSince(start);
    // A partial stream is parsed anyway, so the result shows how far it got.
    MapDownloadResult res = ParseMapStream(std::move(raw), expectedCells);
    res.Arrivals = std::move(arrivals);
    res.ElapsedMs = elapsed;
    if (!error.empty()) {
        // A transport error overrides a successful parse, and the parse reason is appended, for
        // example "timed out after 500 bytes; stream ended inside the world: ...".
        res.Ok = false;
        res.Error = error + (res.Error.empty() ? "" : "; " + res.Error);
    }
    return res;
}

// Reads exactly `bytes` bytes under one time budget, then always resets the connection, whether or
// not they arrived.
bool AbortDownloadAfter(uint16_t port, size_t bytes, int timeoutMs)
{
    auto start = Clock::now();
    int fd = ConnectTcp(port, timeoutMs);
    if (fd < 0) return false;
    size_t got = 0;
    uint8_t buf[4096];
    while (got < bytes) {
        int left = timeoutMs - MsSince(start);
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || poll(&p, 1, left) != 1) break;
        // Never read past `bytes`, so the rest stays unread on our side.
        size_t want = std::min(sizeof buf, bytes - got);
        ssize_t n = recv(fd, buf, want, 0);
        // 0 means the server closed before `bytes` arrived and a negative value means a read
        // error; either way got stays short and the result is false.
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    ResetAndClose(fd);
    return got >= bytes;
}

// If the connect fails, Fd stays -1 and Connected() reports false.
StalledDownload::StalledDownload(uint16_t port, int timeoutMs)
{
    // The smallest buffer the kernel allows, so the server's writes block soon.
    Fd = ConnectTcp(port, timeoutMs, 1);
}

StalledDownload::~StalledDownload()
{
    // Uses the default argument, so destruction resets the connection rather than closing it in
    // order.
    Close();
}

void StalledDownload::Close(bool abrupt)
{
    // Fd is set to -1 after closing, so repeated Close calls and the destructor do nothing
    // further.
    if (Fd < 0) return;
    if (abrupt) ResetAndClose(Fd);
    else close(Fd);
    Fd = -1;
}

}  // namespace vxtest
