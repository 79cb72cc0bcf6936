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
    // Every recipient needs a packet of its own: the caller's goes to the first,
    // a copy to each later one. What is left unsent dies with its wrapper.
    std::unique_ptr<TENetPacket> current = std::move(packet);
    for (auto& p : TPlayer::PlayerList) {
        if (p.get() == except) continue;
        if (!current) break;  // out of memory for a copy: the rest go without
        auto copy = TENetPacket::Create(current->Data, current->Size, ENET_PACKET_FLAG_RELIABLE);
        p->Peer->Send(std::move(current), 0);
        current = std::move(copy);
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
