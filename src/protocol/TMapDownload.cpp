#include "protocol/TMapDownload.h"

#include "common/Clock.h"
#include "common/Thread.h"
#include "server/TConfiguration.h"
#include "server/TServer.h"
#include "world/TVoxelMap.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

std::mutex TMapSnapshot::Mutex;
uint64_t TMapSnapshot::Change = 0;
std::shared_ptr<const std::vector<uint8_t>> TMapSnapshot::Zipped;
std::atomic<int> TMapDownload::Active{0};

void TMapSnapshot::ResetClassState()
{
    std::lock_guard<std::mutex> lock(Mutex);
    Change = 0;
    Zipped.reset();
}

std::shared_ptr<const std::vector<uint8_t>> TMapSnapshot::Get(uint32_t& compressMs)
{
    std::lock_guard<std::mutex> lock(Mutex);
    compressMs = 0;
    uint64_t now;
    {
        std::lock_guard<std::recursive_mutex> mapLock(TServer::MapMutex);
        now = TServer::Map.load()->ChangeCounter;
    }
    if (Zipped && Change == now) return Zipped;
    // A change between reading the counter and the copy inside ZipMap only
    // makes this snapshot newer than `now`; the next download then remakes it.
    uint32_t start = MilliClock();
    auto fresh = std::make_shared<const std::vector<uint8_t>>(TServer::ZipMap());
    if (fresh->empty()) return nullptr;  // out of memory: nothing to share
    Zipped = std::move(fresh);
    Change = now;
    compressMs = static_cast<uint32_t>(ClockDiff(MilliClock(), start));
    return Zipped;
}

int TMapDownload::MaxActive()
{
    return std::max(2 * TServer::Config->MaxPlayers, 2);
}

namespace {

// Closes the connection and frees the download's slot however the thread ends.
struct TConnection {
    int Fd;
    explicit TConnection(int fd) : Fd(fd) {}
    ~TConnection()
    {
        ::close(Fd);
        --TMapDownload::Active;
    }
};

// Sends everything, or fails once the client has taken nothing for
// SEND_TIMEOUT_S seconds (or has gone).
bool SendAll(int fd, const uint8_t* p, size_t n)
{
    uint32_t lastProgress = MilliClock();
    while (n > 0) {
        ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            p += w;
            n -= static_cast<size_t>(w);
            lastProgress = MilliClock();
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        const int32_t left = TMapDownload::SEND_TIMEOUT_S * 1000 - ClockDiff(MilliClock(), lastProgress);
        if (left <= 0) return false;
        pollfd pfd{fd, POLLOUT, 0};
        if (::poll(&pfd, 1, left) < 0 && errno != EINTR) return false;
    }
    return true;
}

bool SendInt(int fd, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    return SendAll(fd, b, 4);
}

// Pieces of at most MAX_SEND_STEP bytes, each followed by the pause.
bool SendPaced(int fd, const std::vector<uint8_t>& bytes)
{
    for (size_t offset = 0; offset < bytes.size(); offset += TServer::MAX_SEND_STEP) {
        size_t piece = std::min(bytes.size() - offset, static_cast<size_t>(TServer::MAX_SEND_STEP));
        if (!SendAll(fd, bytes.data() + offset, piece)) return false;
        SleepMs(TMapDownload::PIECE_PAUSE_MS);
    }
    return true;
}

}  // namespace

void TServer::CheckSocket()
{
    for (;;) {
        pollfd pfd{TCPSocket, POLLIN, 0};
        int r = ::poll(&pfd, 1, 50);
        if (r < 0 || (r > 0 && !(pfd.revents & POLLIN))) {
            SleepMs(50);  // an unusable listening socket must not spin
            continue;
        }
        if (r == 0) continue;
        int fd = ::accept(TCPSocket, nullptr, nullptr);
        if (fd < 0) continue;
        if (TMapDownload::Active.load() >= TMapDownload::MaxActive()) {
            ::close(fd);
            continue;
        }
        ++TMapDownload::Active;
        if (!StartDetached([fd] { SendMapThreaded(fd); })) {
            ::close(fd);
            --TMapDownload::Active;
        }
    }
}

void TServer::SendMapThreaded(int connection)
{
    // Nothing may leave a download thread: a download that runs out of memory
    // ends like one whose client went away.
    try {
        TMapDownload::Send(connection);
    } catch (const std::exception&) {
        AppendLog("Lost TCP connection to player.");
    }
}

void TMapDownload::Send(int connection)
{
    TConnection conn(connection);
    // A fixed send buffer: the pacing needs no more than a few pieces, and the
    // kernel would otherwise let a client that never reads park megabytes of
    // the world in it before the time-out could start.
    int sendBuffer = TMapDownload::SEND_BUFFER_BYTES;
    ::setsockopt(connection, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);

    // A connection can arrive during start-up, before the world exists.
    while (!TServer::Map.load()) SleepMs(10);

    uint32_t compressMs = 0;
    std::shared_ptr<const std::vector<uint8_t>> zipped = TMapSnapshot::Get(compressMs);
    bool ok = zipped != nullptr;  // null only when memory ran out
    const int32_t length = ok ? static_cast<int32_t>(zipped->size()) : 0;

    ok = ok && SendInt(connection, length) && SendPaced(connection, *zipped);
    zipped.reset();
    if (ok) {
        std::vector<uint8_t> records = TServer::Map.load()->ObjectRecords();
        ok = SendInt(connection, static_cast<int32_t>(records.size() / 24)) && SendPaced(connection, records);
    }
    if (!ok) {
        TServer::AppendLog("Lost TCP connection to player.");
        return;
    }
    TServer::AppendLog("Compression time: " + std::to_string(compressMs) + "ms. Compressed map size: " +
              std::to_string(length / 1024) + "kb.");
}
