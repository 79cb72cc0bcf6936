#include "admin/TLogger.h"

#include "common/TextFile.h"
#include "net/TENet.h"
#include "net/TPlayer.h"

#include <ctime>

std::vector<std::unique_ptr<TLoggedPlayer>> TLogger::LoggedPlayers;
std::unordered_map<const TPlayer*, TLoggedPlayer*> TLogger::PlayerMap;
std::unordered_map<const TLoggedPlayer*, std::vector<TLogAction>> TLogger::ActionMap;
std::mutex TLogger::Mutex;

std::unique_ptr<TLoggedPlayer> TLoggedPlayer::Create(const std::string& name, const std::string& host)
{
    auto p = std::make_unique<TLoggedPlayer>();
    p->Name = name;
    p->Host = host;
    return p;
}

int TLogAction::Length() const
{
    return Fields[0] == TLogger::ACTION_MODIFY ? 6 : 1;
}

void TLogger::ClearLocked()
{
    // The maps point into LoggedPlayers: empty them first.
    PlayerMap.clear();
    ActionMap.clear();
    LoggedPlayers.clear();
}

void TLogger::ResetClassState()
{
    std::lock_guard<std::mutex> lock(Mutex);
    ClearLocked();
}

int TLogger::Init()
{
    std::lock_guard<std::mutex> lock(Mutex);
    ClearLocked();
    return 0;
}

int TLogger::AddPlayer(TPlayer* player)
{
    if (!player) return 0;
    std::string host;
    if (player->Peer && player->Peer->Address) host = player->Peer->Address->ToString();
    return AddPlayer(player, host);
}

int TLogger::AddPlayer(TPlayer* player, const std::string& host)
{
    if (!player) return 0;
    std::lock_guard<std::mutex> lock(Mutex);
    LoggedPlayers.push_back(TLoggedPlayer::Create(player->Name, host));
    TLoggedPlayer* logged = LoggedPlayers.back().get();
    PlayerMap[player] = logged;  // a second admission of the same record replaces the link
    ActionMap[logged];
    return 0;
}

int TLogger::RemovePlayer(TPlayer* player)
{
    std::lock_guard<std::mutex> lock(Mutex);
    PlayerMap.erase(player);
    return 0;
}

int TLogger::LogMapModify(TPlayer* player, int32_t x, int32_t y, int32_t z, int32_t kind)
{
    std::lock_guard<std::mutex> lock(Mutex);
    auto p = PlayerMap.find(player);
    if (p == PlayerMap.end()) return 0;  // never added, or forgotten by Clear
    auto a = ActionMap.find(p->second);
    if (a == ActionMap.end()) return 0;
    TLogAction action;
    // 32 bits as the file holds it: the value wraps in 2038.
    action.Fields = {ACTION_MODIFY, x, y, z, kind, static_cast<int32_t>(std::time(nullptr))};
    a->second.push_back(action);
    return 0;
}

static void PutInt(std::string& out, int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
}

std::string TLogger::SerializeLocked()
{
    std::string out;
    PutInt(out, static_cast<int32_t>(LoggedPlayers.size()));
    for (const auto& p : LoggedPlayers) {
        AppendLine(out, p->Name);
        AppendLine(out, p->Host);
        auto a = ActionMap.find(p.get());
        if (a == ActionMap.end()) {
            PutInt(out, 0);
            continue;
        }
        PutInt(out, static_cast<int32_t>(a->second.size()));
        for (const auto& action : a->second)
            for (int i = 0; i < action.Length(); ++i) PutInt(out, action.Fields[i]);
    }
    return out;
}

bool TLogger::Save(const std::string& path)
{
    std::lock_guard<std::mutex> lock(Mutex);
    return WriteFileAtomically(path, SerializeLocked(), 0644);
}

int TLogger::Clear()
{
    std::lock_guard<std::mutex> lock(Mutex);
    ClearLocked();
    return 0;
}

bool TLogger::SaveAndClear(const std::string& path)
{
    std::lock_guard<std::mutex> lock(Mutex);
    if (!WriteFileAtomically(path, SerializeLocked(), 0644)) return false;
    ClearLocked();
    return true;
}

namespace {

// A count of items that each need at least minBytes; false when negative or
// when the bytes left cannot hold that many, so no count from a damaged file
// makes us reserve or loop beyond the file's size.
bool ReadCount(TLineReader& in, int32_t& n, size_t minBytes)
{
    return in.ReadInt32(n) && n >= 0 && static_cast<size_t>(n) <= in.Left() / minBytes;
}

}  // namespace

int TLogger::Load(const std::string& path)
{
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return 0;

    // Parsed aside and added only when the whole file reads, so a damaged
    // file adds nothing rather than a part.
    TLineReader in(std::move(bytes));
    std::vector<std::unique_ptr<TLoggedPlayer>> players;
    std::vector<std::vector<TLogAction>> actions;
    int32_t playerCount;
    if (!ReadCount(in, playerCount, 4)) return -1;  // a player block holds at least its count A
    players.reserve(playerCount);
    actions.reserve(playerCount);
    for (int32_t p = 0; p < playerCount; ++p) {
        std::string name = in.ReadLine();
        std::string host = in.ReadLine();
        int32_t actionCount;
        if (!ReadCount(in, actionCount, 4)) return -1;  // a record holds at least its type
        std::vector<TLogAction> list;
        list.reserve(actionCount);
        for (int32_t a = 0; a < actionCount; ++a) {
            TLogAction action;
            if (!in.ReadInt32(action.Fields[0])) return -1;
            for (int i = 1; i < action.Length(); ++i)
                if (!in.ReadInt32(action.Fields[i])) return -1;
            list.push_back(action);
        }
        players.push_back(TLoggedPlayer::Create(name, host));
        actions.push_back(std::move(list));
    }

    std::lock_guard<std::mutex> lock(Mutex);
    for (size_t i = 0; i < players.size(); ++i) {
        ActionMap[players[i].get()] = std::move(actions[i]);
        LoggedPlayers.push_back(std::move(players[i]));
    }
    return 0;
}
