// admin/TLogger.h — the modification log: who joined (name and host) and which
// cells each appearance changed, and when, since the last saved log. Class-level
// only. AddPlayer, RemovePlayer and LogMapModify run on the main thread; Save,
// SaveAndClear and Clear on save threads. Each operation holds Mutex for its
// whole length; no caller may hold TServer::MapMutex while calling in.
//
// Log file (all integers 32-bit signed little-endian; text lines CR LF):
//   P                          number of player blocks
//   P × { Name line, Host line,
//         A                    number of records of this player
//         A × record }         ACTION_MODIFY: type, x, y, z, kind, time (6 ints);
//                              any other type: the type alone (from Load only)
// No header; the file ends after the last record. Written atomically, mode 0644.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class TPlayer;

// One appearance of a player: every admission makes a new one.
class TLoggedPlayer {
public:
    std::string Name;  // TPlayer::Name when the player joined
    std::string Host;  // the peer address text when the player joined

    static std::unique_ptr<TLoggedPlayer> Create(const std::string& name, const std::string& host);
};

// One action record: type, x, y, z, block kind (full 32 bits), time (seconds since 1970).
struct TLogAction {
    std::array<int32_t, 6> Fields{};
    int Length() const;  // 6 for ACTION_MODIFY, else 1: only the type is stored
};

class TLogger {
public:
    static constexpr int32_t ACTION_MODIFY = 1;

    // ---- class-level state (main thread and save threads; all under Mutex) ----
    static std::vector<std::unique_ptr<TLoggedPlayer>> LoggedPlayers;  // every appearance, joining order; owns them
    static std::unordered_map<const TPlayer*, TLoggedPlayer*> PlayerMap;  // connected player -> its current appearance
    static std::unordered_map<const TLoggedPlayer*, std::vector<TLogAction>> ActionMap;  // appearance -> its records, logged order
    static std::mutex Mutex;  // the log's own lock; taken after the save lock and never under TServer::MapMutex

    // ---- start-up ----
    static int Init();  // an empty log; 0

    // ---- main thread ----
    // A new appearance for the player, with the host text of its peer address
    // (one reverse lookup, made before the lock is taken). 0
    static int AddPlayer(TPlayer* player);
    static int AddPlayer(TPlayer* player, const std::string& host);  // the host text already known
    static int RemovePlayer(TPlayer* player);  // forgets the link; its appearance and records stay. 0
    // Appends (ACTION_MODIFY, x, y, z, kind, now) for a player the log knows; else nothing. 0
    static int LogMapModify(TPlayer* player, int32_t x, int32_t y, int32_t z, int32_t kind);

    // ---- save threads ----
    static bool Save(const std::string& path);          // false when the file cannot be written; the log is kept
    static int Clear();                                  // forgets everything, connected players included. 0
    static bool SaveAndClear(const std::string& path);  // both under one hold of the lock: no edit falls between
    // Adds the appearances and records of a log file, unlinked to any player.
    // 0 when read (or when there is no such file); -1 when the file is short
    // or damaged, and then nothing is added. Never used by the server itself.
    static int Load(const std::string& path);

    static void ResetClassState();  // an empty log; no I/O

private:
    static std::string SerializeLocked();  // the file bytes of the current log
    static void ClearLocked();
};
