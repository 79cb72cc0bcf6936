// admin/TBanSystem.h — the ban list: host texts that may not join, kept in
// memory and in BanList.dat. Class-level only; main thread only (start-up,
// handshake, chat commands), no lock. Every change rewrites the whole file.
//
// BanList.dat: one entry per text line (CR LF written; read by the common line
// rule), in list order, letter case as entered; no header or count. Written
// atomically with mode 0644.
#pragma once
#include <string>
#include <vector>

class TPlayer;

class TBanSystem {
public:
    static constexpr const char* BAN_FILE = "BanList.dat";

    // ---- class-level state (main thread only; no lock) ----
    static std::vector<std::string> Bans;  // every entry in file order; the same text may occur twice

    // ---- start-up and file ----
    static int Init();          // forgets all entries, then LoadBanList; 0
    static int LoadBanList();   // reads BanList.dat (no file: no bans); 0
    static int SaveBanList();   // rewrites BanList.dat atomically; a failure is silent and memory keeps the change; 0

    // ---- changes (each saves the file) ----
    // Bans the host text of the player's peer (TENetAddress::ToString: reverse
    // name, else dotted) and returns that text, for the command's reply. A
    // player without a peer address bans nothing and yields "".
    static std::string AddBan(TPlayer* player);
    static int AddBanHost(const std::string& host);   // the text as typed; 0
    // Removes the first entry whose lower-cased text equals `text`; `text`
    // itself is not lower-cased, so a text with capitals removes nothing. 0
    static int RemoveBan(const std::string& text);

    // ---- checks ----
    // Whether an entry bans the player's peer; does one reverse lookup.
    static bool PlayerBanned(TPlayer* player);
    // Whether any entry bans a host known by these two texts.
    static bool HostBanned(const std::string& reverseName, const std::string& dotted);
    // An entry bans a host when it equals, ignoring case, the host's reverse
    // name or its dotted address: "banip 1.2.3.4" must hold also for a host
    // that has a name, else a ban by address would miss every named host.
    static bool Matches(const std::string& entry, const std::string& reverseName, const std::string& dotted);

    static void ResetClassState();  // no entries; no I/O
};
