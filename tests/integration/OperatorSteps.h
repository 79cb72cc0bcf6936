// tests/integration/OperatorSteps.h — what an operator does and looks at, for
// the chat, account, save and stop tests: chat commands with their replies,
// edits known to be handled, the saved files read back (map files through the
// server's own loader, Config.ini, modification logs, the save lines of the
// server log). Test thread only.
#pragma once
#include "ServerProcess.h"
#include "TestClient.h"

#include "world/TVoxelMap.h"
#include "world/TWorld.h"

#include <enet/enet.h>

#include <arpa/inet.h>
#include <chrono>
#include <cctype>
#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace vxtest::ops {

constexpr int WAIT_MS = 5000;
constexpr const char* ADMIN_REPLY = "Password accepted. You are now in admin mode.";
constexpr const char* SAVING_REPLY = "Map is being saved. See server log for further details.";

// The time stamp of saved file names: "Sun Dec 14 10-05-00 2025" (two groups).
inline const std::string STAMP = "(Mon|Tue|Wed|Thu|Fri|Sat|Sun) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                                 "\\d\\d \\d\\d-\\d\\d-\\d\\d \\d{4}";

#define ASSERT_JOINS(client, name)                                       \
    do {                                                                 \
        ::vxtest::JoinResult joined_ = (client).Join(name);              \
        ASSERT_TRUE(joined_.Admitted) << (name) << ": " << joined_.Error; \
    } while (0)

// The host text the server gives the loopback client: its reverse name, or the
// dotted address when the lookup finds none.
inline std::string LoopbackHostText()
{
    ENetAddress a{};
    a.host = htonl(INADDR_LOOPBACK);
    char name[256] = {0};
    if (enet_address_get_host(&a, name, sizeof name) != 0) return "127.0.0.1";
    return name;
}

// Chat lines that only mark a point in a client's stream; Say skips them.
inline const std::string MARKER = "~handled ";

inline bool IsMarker(const Packet& p)
{
    return p.Id() == NETMSG_CHAT && ParseText(p).value_or("").rfind(MARKER, 0) == 0;
}

// Sends one chat line and returns the next chat text reaching the sender
// (markers skipped): for a command, its reply.
inline std::string Say(TestClient& client, const std::string& line)
{
    if (!client.Send(Msg::Chat(line))) return "<send failed>";
    auto p = client.WaitUntil([](const Packet& q) { return q.Id() == NETMSG_CHAT && !IsMarker(q); }, WAIT_MS);
    if (!p) return "<no reply>";
    return ParseText(*p).value_or("<malformed " + Hex(p->Data) + ">");
}

// Every chat text queued or arriving within ms, in order.
inline std::vector<std::string> ChatTexts(TestClient& client, int ms = 300)
{
    std::vector<std::string> texts;
    for (const auto& p : client.Drain(ms))
        if (p.Id() == NETMSG_CHAT) texts.push_back(ParseText(p).value_or("<malformed>"));
    return texts;
}

// Joins with administrator rights and, with `login`, a logged-in account of
// its own name, so the client may save and edit.
inline ::testing::AssertionResult JoinAsOperator(TestClient& client, JoinResult* joined = nullptr,
                                                 const std::string& name = "Admin", bool login = true)
{
    JoinResult j = client.Join(name);
    if (!j.Admitted) return ::testing::AssertionFailure() << "join: " << j.Error;
    if (joined) *joined = j;
    std::vector<std::pair<std::string, std::string>> steps = {{"/adminlogin letmein", ADMIN_REPLY}};
    if (login) {
        steps.push_back({"/registerplayer " + name + " pw", "Successfully registered player " + name + "."});
        steps.push_back({"/login pw", "You have been successfully logged in."});
    }
    for (const auto& [line, reply] : steps) {
        std::string got = Say(client, line);
        if (got != reply) return ::testing::AssertionFailure() << line << " answered \"" << got << "\"";
    }
    return ::testing::AssertionSuccess();
}

struct Edit {
    int32_t X, Y, Z, Kind;
    float NX = 0, NY = 1, NZ = 0;
};

// Sends the edits, then a command: its reply shows they have all been handled.
inline ::testing::AssertionResult ApplyEdits(TestClient& client, const std::vector<Edit>& edits)
{
    for (const auto& e : edits) client.Send(Msg::ModifyBlock(e.X, e.Y, e.Z, e.NX, e.NY, e.NZ, e.Kind));
    std::string got = Say(client, "/sync");
    if (got != "Unknown command 'sync'.") return ::testing::AssertionFailure() << "sync answered \"" << got << "\"";
    return ::testing::AssertionSuccess();
}

inline size_t CellIndex(const MapDataMsg& m, int32_t x, int32_t y, int32_t z)
{
    return (static_cast<size_t>(x) * m.Height + y) * m.Depth + z;
}

// ---- files ----

// Text lines by the server's rule: LF ends a line, CR is dropped.
inline std::vector<std::string> FileLines(const std::string& bytes)
{
    std::vector<std::string> lines;
    std::string cur;
    for (char c : bytes) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else if (c != '\r') {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

inline int FileMode(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

inline long long SizeOf(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

// Config.ini as key (trimmed, lower case) -> value (trimmed); the last line wins.
inline std::map<std::string, std::string> ConfigValues(const std::string& text)
{
    auto trim = [](std::string s) {
        while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) s.pop_back();
        size_t i = 0;
        while (i < s.size() && static_cast<unsigned char>(s[i]) <= 32) ++i;
        return s.substr(i);
    };
    std::map<std::string, std::string> values;
    for (const auto& line : FileLines(text)) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(line.substr(0, eq));
        for (auto& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        values[key] = trim(line.substr(eq + 1));
    }
    return values;
}

// A map file read by the server's own loader.
struct LoadedMap {
    bool Ok = false;
    std::string Error;
    int32_t Width = 0, Height = 0, Depth = 0;
    std::vector<uint8_t> Cells;
};

inline LoadedMap LoadCells(const std::string& path)
{
    LoadedMap out;
    TWorld::ResetClassState();  // the loader files object records in the world's class-level lists
    {
        std::unique_ptr<TVoxelMap> map = TVoxelMap::LoadMap(path, out.Error);
        if (map) {
            out.Ok = true;
            out.Width = map->Width;
            out.Height = map->Height;
            out.Depth = map->Depth;
            out.Cells = map->Data;
        } else if (out.Error.empty()) {
            out.Error = "cannot open " + path;
        }
    }
    TWorld::ResetClassState();
    return out;
}

// A modification log file: P, then per player a name line, a host line, A and
// A records of six ints. Nothing unless the bytes hold exactly that.
struct LoggedPlayer {
    std::string Name, Host;
    std::vector<std::vector<int32_t>> Actions;
};

inline std::optional<std::vector<LoggedPlayer>> ParseModificationLog(const std::string& bytes)
{
    size_t pos = 0;
    auto readInt = [&](int32_t& v) {
        if (bytes.size() - pos < 4) return false;
        uint32_t u = 0;
        for (int i = 0; i < 4; ++i) u |= uint32_t(static_cast<uint8_t>(bytes[pos + i])) << (8 * i);
        v = static_cast<int32_t>(u);
        pos += 4;
        return true;
    };
    auto readLine = [&](std::string& s) {
        size_t end = bytes.find("\r\n", pos);
        if (end == std::string::npos) return false;
        s = bytes.substr(pos, end - pos);
        pos = end + 2;
        return true;
    };
    std::vector<LoggedPlayer> players;
    int32_t p = 0;
    if (!readInt(p) || p < 0) return std::nullopt;
    for (int32_t i = 0; i < p; ++i) {
        LoggedPlayer lp;
        int32_t a = 0;
        if (!readLine(lp.Name) || !readLine(lp.Host) || !readInt(a) || a < 0) return std::nullopt;
        for (int32_t k = 0; k < a; ++k) {
            std::vector<int32_t> rec(6);
            for (auto& v : rec)
                if (!readInt(v)) return std::nullopt;
            lp.Actions.push_back(rec);
        }
        players.push_back(lp);
    }
    if (pos != bytes.size()) return std::nullopt;
    return players;
}

// ---- the save lines of the server log ----

struct SavedFile {
    std::string Name;  // "Maps/... .dat", or the bare "... .log"
    long long Kb = -1;
};

// "Saved map to /<name>. Filesize: <kb>kb. Compression time: <ms>ms.", in order.
inline std::vector<SavedFile> SavedMaps(const ServerProcess& server)
{
    static const std::regex re("^Saved map to /(Maps/" + STAMP +
                               "\\.dat)\\. Filesize: (\\d+)kb\\. Compression time: \\d+ms\\.$");
    std::vector<SavedFile> out;
    std::smatch m;
    for (const auto& l : server.LogLines())
        if (std::regex_match(l, m, re)) out.push_back({m[1].str(), std::stoll(m[4].str())});
    return out;
}

// "Saved log to <name>. Filesize: <kb>kb.", in order.
inline std::vector<SavedFile> SavedLogs(const ServerProcess& server)
{
    static const std::regex re("^Saved log to (" + STAMP + "( \\(\\d+\\))?\\.log)\\. Filesize: (\\d+)kb\\.$");
    std::vector<SavedFile> out;
    std::smatch m;
    for (const auto& l : server.LogLines())
        if (std::regex_match(l, m, re)) out.push_back({m[1].str(), std::stoll(m[5].str())});
    return out;
}

// Waits until exactly n log lines hold the substring (more fails at once).
inline ::testing::AssertionResult WaitForCount(ServerProcess& server, const std::string& substring, int n,
                                               int timeoutMs = 15000)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int seen = 0;
    while ((seen = server.CountLogLines(substring)) < n && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (seen == n) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << seen << " log lines with \"" << substring << "\", expected " << n;
}

}  // namespace vxtest::ops
