// protocol/TEventPump.cpp — the event pump and the one dispatch table. Main
// thread only. Each received message gets a fresh, empty, reliable reply packet
// and two streams; the handler of its first byte decides what is sent.
//
// The pump waits up to 50 ms for the first event only, then drains the events
// that one round of network I/O brought in, without reading more, and returns:
// a steady stream of messages never starves the ping list or the water pass.
#include "server/TServer.h"

#include "common/Clock.h"
#include "net/TENet.h"
#include "net/TENetStream.h"

#include <array>

namespace {

// Message id -> handler. Ids without an entry are dropped without a reply.
// Every handler but DispatchConnect and DispatchDoneGenerating ignores a peer
// that has not been admitted; each checks that itself, first thing.
const std::array<TServer::THandler, 256> DispatchTable = [] {
    std::array<TServer::THandler, 256> t{};
    t[TServer::NETMSG_CONNECT] = &TServer::DispatchConnect;
    t[TServer::NETMSG_KEYHIT] = &TServer::DispatchKeyhit;
    t[TServer::NETMSG_POSITION] = &TServer::DispatchPosition;
    t[TServer::NETMSG_MODIFY_BLOCK] = &TServer::DispatchModifyBlock;
    t[TServer::NETMSG_CHAT] = &TServer::DispatchChat;
    t[TServer::NETMSG_GODMODE] = &TServer::DispatchGodMode;
    t[TServer::NETMSG_DONE_GENERATING] = &TServer::DispatchDoneGenerating;
    t[TServer::NETMSG_INTERACTION] = &TServer::DispatchInteraction;
    t[TServer::NETMSG_CROUCHING] = &TServer::DispatchCrouching;
    return t;
}();

constexpr uint32_t SERVICE_WAIT_MS = 50;

void HandleEvent(TENetEvent& event)
{
    if (event.EventType == TENetEvent::ENET_EVENT_TYPE_RECEIVE_ && event.Packet) {
        TENetPacket& in = *event.Packet;
        std::unique_ptr<TENetPacket> out = TENetPacket::Create(nullptr, 0, ENET_PACKET_FLAG_RELIABLE);
        if (out) {
            TENetStream inStream(&in);
            TENetStream outStream(out.get());
            int id = inStream.ReadByte();  // an empty packet reads as id 0
            if (TServer::THandler handler = DispatchTable[static_cast<size_t>(id)])
                handler(in, out, inStream, outStream, event);
        }
        enet_packet_destroy(in.Original);  // received packets are the pump's to destroy
        in.Original = nullptr;
    } else if (event.EventType == TENetEvent::ENET_EVENT_TYPE_DISCONNECT_) {
        TServer::DispatchDisconnect(event);
    }
}

}  // namespace

int TServer::UpdateENet()
{
    int r = Host->Service(SERVICE_WAIT_MS);
    while (r > 0) {
        HandleEvent(*Host->GetLastEvent());
        r = Host->CheckEvents();
    }
    if (ClockDiff(MilliClock(), LastPingTime) > NETWORK_PING_DELAY) {
        SendPingList();
        LastPingTime = MilliClock();
    }
    return 0;
}
