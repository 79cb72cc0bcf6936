// protocol/TMapDownload.h — the world download over TCP: the accept thread,
// one sender thread per connection, and the compressed snapshot they share.
//
// Stream, server to client (little-endian): int L; L bytes of zlib stream of the
// Width × Height × Depth cells; int N; N records of 24 bytes (int X, Y, Z,
// float NX, NY, NZ). Sent in pieces of at most 5120 bytes, each followed by a
// 100 ms pause; then the server closes the connection. Nothing is read.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class TMapSnapshot {
public:
    // The compressed cells of the current world. Compressed afresh only when
    // the world has changed since the last snapshot; otherwise every download
    // shares the one already made. Any thread; takes MapMutex for the copy.
    // compressMs receives the time spent compressing (0 when cached). Null
    // when memory ran out.
    static std::shared_ptr<const std::vector<uint8_t>> Get(uint32_t& compressMs);
    static void ResetClassState();

private:
    static std::mutex Mutex;                                 // one snapshot is made at a time; guards the two below
    static uint64_t Change;                                  // the world's change counter when Zipped was made
    static std::shared_ptr<const std::vector<uint8_t>> Zipped;  // null until the first download
};

class TMapDownload {
public:
    static constexpr int SEND_TIMEOUT_S = 30;    // a client that takes nothing for this long is dropped
    static constexpr int PIECE_PAUSE_MS = 100;
    static constexpr int SEND_BUFFER_BYTES = 64 * 1024;  // per connection; a dozen pieces
    static std::atomic<int> Active;              // downloads running now; accept and sender threads
    static int MaxActive();                      // twice MaxPlayers (at least 2): more are closed at once
    static void Send(int connection);            // one download; closes the connection and frees its slot
};
