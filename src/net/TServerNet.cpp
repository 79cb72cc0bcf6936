// net/TServerNet.cpp — the sending side of the server: the broadcast to every
// player but one, the once-a-second ping list, and the float bit pattern.
// Main thread only (FloatToInt: any thread).
#include "server/TServer.h"

#include "net/TENet.h"
#include "net/TENetStream.h"
#include "net/TPlayer.h"

#include <cstring>

int TServer::SendToEachPlayer(std::unique_ptr<TENetPacket> packet, TPlayer* except)
{
    if (!packet) return 0;
    // Every recipient needs a packet of its own: each gets a copy but the last,
    // which gets the caller's. With no recipient the packet dies with its wrapper.
    TPlayer* last = nullptr;
    for (auto& p : TPlayer::PlayerList)
        if (p.get() != except) last = p.get();
    for (auto& p : TPlayer::PlayerList) {
        if (p.get() == except) continue;
        if (p.get() == last) {
            p->Peer->Send(std::move(packet), 0);
            break;
        }
        // A copy that cannot be made (out of memory) costs this recipient only.
        if (auto copy = TENetPacket::Create(packet->Data, packet->Size, ENET_PACKET_FLAG_RELIABLE))
            p->Peer->Send(std::move(copy), 0);
    }
    return 0;
}

int TServer::SendPingList()
{
    if (TPlayer::PlayerList.empty()) return 0;
    auto packet = TENetPacket::Create(nullptr, 0, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) return 0;
    TENetStream out(packet.get());
    out.WriteByte(NETMSG_PING_LIST);
    for (auto& p : TPlayer::PlayerList) {
        p->Peer->FromENetPeer();
        out.WriteInt(p->ID);
        out.WriteInt(p->Peer->Ping);
        out.WriteInt(p->Peer->InBandwidth);
        out.WriteInt(p->Peer->OutBandwidth);
        out.WriteFloat(p->Peer->PacketLoss);
    }
    return SendToEachPlayer(std::move(packet), nullptr);
}

int32_t TServer::FloatToInt(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int32_t TServer::PointerToInt(const void* enetPeer)
{
    return TPlayer::PointerToInt(enetPeer);
}
