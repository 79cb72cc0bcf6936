// protocol/THandshake.cpp — NETMSG_CONNECT: a peer asks to join with a name and
// its protocol version, and is refused with a reason or becomes a player.
// Main thread only.
//
// Player list (server to client): id 1, int 0, int own ID, byte count, then per
// player: text name, int ID, int god mode, int crouching.
// Map data: id 14, int width, int height, int depth, int server clock.
#include "server/TServer.h"

#include "admin/TBanSystem.h"
#include "admin/TLogger.h"
#include "common/Clock.h"
#include "common/Text.h"
#include "net/TENet.h"
#include "net/TENetStream.h"
#include "net/TPlayer.h"
#include "server/TConfiguration.h"

#include <algorithm>
#include <functional>

namespace {

// The count field is one byte: a list names at most this many earlier players
// (the earliest joiners), and its count always matches the entries it holds.
constexpr int MAX_LIST_ENTRIES = 255;

void SendPacketTo(TPlayer* player, const std::function<void(TENetStream&)>& write)
{
    auto packet = TENetPacket::Create(nullptr, 0, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) return;
    TENetStream out(packet.get());
    write(out);
    player->Peer->Send(std::move(packet), 0);
}

void WritePlayerEntry(TENetStream& out, const TPlayer& p)
{
    out.WriteText(p.Name);
    out.WriteInt(p.ID);
    out.WriteInt(p.Godmode);
    out.WriteInt(p.Crouching);
}

bool ForbiddenName(const std::string& name)
{
    return name.empty() || LowerCase(name) == "kesto" || name.find(' ') != std::string::npos;
}

}  // namespace

int TServer::DenyPlayer(const std::string& reason, TENetEvent& event, TENetStream& outStream,
                        std::unique_ptr<TENetPacket>& out)
{
    outStream.WriteByte(NETMSG_DENIED);
    outStream.WriteText(reason);
    event.Peer->Send(std::move(out), 0);
    Host->Flush();  // the refusal must be on the wire before the peer is dropped
    event.Peer->Reset();
    return 0;
}

int TServer::DispatchConnect(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream& inStream,
                             TENetStream& outStream, TENetEvent& event)
{
    // A peer that already is a player asked again: nothing to do, nothing reset.
    if (TPlayer::FindPlayerByID(PointerToInt(event.Peer->Original))) return 0;

    std::string name = inStream.ReadText();
    if (TPlayer::FindPlayerByName(name)) return DenyPlayer("Nickname is already in use.", event, outStream, out);
    if (ForbiddenName(name))
        return DenyPlayer("Forbidden nickname. Please rename your player.", event, outStream, out);
    if (inStream.ReadInt() != SUPPORTED_VERSION)
        return DenyPlayer(std::string("Incompatible client version. Supported version is ") + VERSION_STRING + ".", event,
                          outStream, out);

    TPlayer* player = TPlayer::Create(event.Peer);
    // The reverse lookup blocks the main thread: it is made once, for the ban
    // check, the log line and the modification log alike.
    const TENetAddress& address = *player->Peer->Address;
    const std::string host = address.ToString();
    if (TBanSystem::HostBanned(host, address.ToDottedString())) {
        DenyPlayer("You have been banned from this server.", event, outStream, out);
        player->Remove();
        return 0;
    }
    player->SetName(name);
    AppendLog("New Player: " + name + " Host: " + host + " Port: " + std::to_string(player->Peer->Address->Port));
    TLogger::AddPlayer(player, host);

    for (auto& p : TPlayer::PlayerList) {
        if (p.get() == player) break;
        SendPacketTo(p.get(), [&](TENetStream& s) {
            s.WriteByte(NETMSG_CONNECT);
            s.WriteInt(0);
            s.WriteInt(p->ID);
            s.WriteByte(1);
            WritePlayerEntry(s, *player);
        });
    }

    SendPacketTo(player, [&](TENetStream& s) {
        int earlier = static_cast<int>(TPlayer::PlayerList.size()) - 1;
        int count = std::min(earlier, MAX_LIST_ENTRIES);
        s.WriteByte(NETMSG_CONNECT);
        s.WriteInt(0);
        s.WriteInt(player->ID);
        s.WriteByte(count);
        for (auto& p : TPlayer::PlayerList) {
            if (count-- <= 0) break;
            WritePlayerEntry(s, *p);
        }
    });

    SendPacketTo(player, [&](TENetStream& s) {
        s.WriteByte(NETMSG_MAPDATA);
        s.WriteInt(Config->MapWidth);
        s.WriteInt(Config->MapHeight);
        s.WriteInt(Config->MapDepth);
        s.WriteInt(static_cast<int32_t>(MilliClock()));
    });
    return 0;
}
