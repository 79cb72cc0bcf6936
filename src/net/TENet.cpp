/*
 * Implements the wrappers. Each factory either builds a new library object or wraps one ENet hands
 * over, then copies the library's fields into plain members through a From... refresh. Ownership
 * decides destruction: a host wrapper destroys its host whenever it holds one, a packet wrapper
 * destroys its packet only while DoDelete is set, and peers are never destroyed here. Events come
 * from Service or CheckEvents, which fill a fresh TENetEvent, turn its pointers into wrappers and
 * keep it as LastEvent until the next event replaces it.
 */
#include "net/TENet.h"

#include <arpa/inet.h>

// ---- TENetAddress ----

std::shared_ptr<TENetAddress> TENetAddress::Create(uint32_t host, uint16_t port)
{
    auto a = std::make_shared<TENetAddress>();
    a->Host = host;
    a->Port = port;
    return a;
}

std::shared_ptr<TENetAddress> TENetAddress::CreateFromENetAddress(const ENetAddress& address)
{
    auto a = std::make_shared<TENetAddress>();
    a->FromENetAddress(address);
    return a;
}

int TENetAddress::FromENetAddress(const ENetAddress& address)
{
    Host = address.host;
    Port = address.port;
    return 0;
}

ENetAddress TENetAddress::ToENetAddress() const
{
    // Zero-filled, so the library record's other fields start empty.
    ENetAddress a{};
    a.host = Host;
    a.port = Port;
    return a;
}

int TENetAddress::SetHostFromString(const std::string& text)
{
    ENetAddress a = ToENetAddress();
    // When the name cannot be resolved, Host keeps its previous value. The result is 0 either way,
    // so a caller sees a failure only by checking Host.
    if (enet_address_set_host(&a, text.c_str()) == 0) Host = a.host;
    return 0;
}

std::string TENetAddress::ToString() const
{
    ENetAddress a = ToENetAddress();
    char name[64] = {0};
    // A failed reverse lookup falls back to the dotted form, so a host without a name still prints
    // as an address.
    if (enet_address_get_host(&a, name, sizeof name) != 0) return ToDottedString();
    return name;
}

std::string TENetAddress::ToDottedString() const
{
    char text[INET_ADDRSTRLEN] = {0};
    in_addr in{};
    // Host is already in network byte order, as in_addr expects, so no conversion is applied.
    in.s_addr = Host;
    inet_ntop(AF_INET, &in, text, sizeof text);
    return text;
}

// ---- TENetPacket ----

TENetPacket::~TENetPacket()
{
    // A received packet (DoDelete 0) and one already handed over by Send (flag cleared) are left
    // to ENet.
    if (Original && DoDelete) enet_packet_destroy(Original);
}

std::unique_ptr<TENetPacket> TENetPacket::Create(const void* data, int32_t length, int32_t flags)
{
    // A negative length would turn into a huge size_t, so it is refused before the library sees
    // it.
    if (length < 0) return nullptr;
    ENetPacket* p = enet_packet_create(data, static_cast<size_t>(length), static_cast<enet_uint32>(flags));
    if (!p) return nullptr;
    auto w = std::make_unique<TENetPacket>();
    w->Original = p;
    w->DoDelete = 1;
    // Copies Data, Size and Flags from the new packet, so stream writers see its buffer at once.
    w->FromENetPacket();
    return w;
}

std::unique_ptr<TENetPacket> TENetPacket::CreateFromENetPacket(ENetPacket* packet)
{
    if (!packet) return nullptr;
    auto w = std::make_unique<TENetPacket>();
    w->Original = packet;
    w->DoDelete = 0;
    w->FromENetPacket();
    return w;
}

int TENetPacket::FlagNotDelete()
{
    DoDelete = 0;
    return 0;
}

int TENetPacket::FromENetPacket()
{
    if (!Original) return 0;
    Flags = static_cast<int32_t>(Original->flags);
    Data = Original->data;
    Size = static_cast<int32_t>(Original->dataLength);
    return 0;
}

int TENetPacket::Resize(int32_t newLength)
{
    if (!Original || newLength < 0) return -1;
    int r = enet_packet_resize(Original, static_cast<size_t>(newLength));
    // Growing can move the library's buffer, so Data and Size are re-read after a successful
    // resize. On failure the old copies stay as they were.
    if (r == 0) FromENetPacket();
    return r;
}

// ---- TENetPeer ----

std::shared_ptr<TENetPeer> TENetPeer::CreateFromENetPeer(ENetPeer* peer)
{
    if (!peer) return nullptr;
    auto w = std::make_shared<TENetPeer>();
    w->Original = peer;
    w->FromENetPeer();
    return w;
}

int TENetPeer::FromENetPeer()
{
    // Each refresh makes a new address object, so an address handed out earlier keeps the old
    // values.
    Address = TENetAddress::CreateFromENetAddress(Original->address);
    InBandwidth = static_cast<int32_t>(Original->incomingBandwidth);
    OutBandwidth = static_cast<int32_t>(Original->outgoingBandwidth);
    // The library scales loss by 65536: a raw 6554 gives about 0.1, one packet in ten.
    PacketLoss = static_cast<float>(Original->packetLoss) / ENET_PEER_PACKET_LOSS_SCALE_F;
    Ping = static_cast<int32_t>(Original->roundTripTime);
    return 0;
}

int TENetPeer::Send(std::unique_ptr<TENetPacket> packet, uint8_t channel)
{
    if (!packet || !packet->Original) return -1;
    int r = enet_peer_send(Original, channel, packet->Original);
    if (r == 0) packet->FlagNotDelete();  // ENet owns it now; a refused packet dies with its wrapper
    return r;
}

int TENetPeer::Disconnect(uint32_t data)
{
    // The disconnect is queued behind pending packets; its event arrives later through Service.
    enet_peer_disconnect_later(Original, data);
    return 0;
}

int TENetPeer::Reset()
{
    enet_peer_reset(Original);
    return 0;
}

// ---- TENetEvent ----

ENetEvent* TENetEvent::ToENetEvent()
{
    // Builds the library record from the wrapper's fields; a null Peer or Packet becomes a null
    // pointer.
    Original.type = static_cast<ENetEventType>(EventType);
    Original.peer = Peer ? Peer->Original : nullptr;
    Original.channelID = ChannelID;
    Original.data = Data;
    Original.packet = Packet ? Packet->Original : nullptr;
    return &Original;
}

int TENetEvent::FromENetEvent()
{
    EventType = static_cast<int32_t>(Original.type);
    ChannelID = Original.channelID;
    Data = Original.data;
    // Each event wraps its peer anew, so two events for one connection give two TENetPeer objects
    // over the same library peer.
    Peer = TENetPeer::CreateFromENetPeer(Original.peer);
    // The received packet is wrapped without ownership. For event types that carry no packet the
    // pointer is null, and Packet becomes null too.
    Packet = TENetPacket::CreateFromENetPacket(Original.packet);
    return 0;
}

// ---- TENetHost ----

TENetHost::~TENetHost()
{
    if (Original) enet_host_destroy(Original);
}

std::unique_ptr<TENetHost> TENetHost::Create(const TENetAddress* address, int32_t peerCount, int32_t inBandwidth,
                                             int32_t outBandwidth)
{
    // ENet 1.3 takes at most ENET_PROTOCOL_MAXIMUM_PEER_ID peers; a negative
    // count would turn into a huge size_t.
    if (peerCount < 0 || peerCount > ENET_PROTOCOL_MAXIMUM_PEER_ID) return nullptr;
    ENetAddress a{};
    // Without an address the host binds nothing and can only make outgoing connections.
    if (address) a = address->ToENetAddress();
    // Channel limit 0: the maximum, so clients may use any channel.
    ENetHost* h = enet_host_create(address ? &a : nullptr, static_cast<size_t>(peerCount), 0,
                                   static_cast<enet_uint32>(inBandwidth), static_cast<enet_uint32>(outBandwidth));
    if (!h) return nullptr;
    auto w = std::make_unique<TENetHost>();
    w->Original = h;
    return w;
}

int TENetHost::Service(uint32_t timeoutMs)
{
    // A fresh event is made on every call. LastEvent is replaced only when an event arrives, so
    // after a result of 0 or below it still holds the previous event.
    auto e = std::make_unique<TENetEvent>();
    int r = enet_host_service(Original, e->ToENetEvent(), timeoutMs);
    if (r > 0) {
        e->FromENetEvent();
        LastEvent = std::move(e);
    }
    return r;
}

int TENetHost::CheckEvents()
{
    auto e = std::make_unique<TENetEvent>();
    // Unlike Service, it neither waits nor sends; it only hands out events earlier calls already
    // queued.
    int r = enet_host_check_events(Original, e->ToENetEvent());
    if (r > 0) {
        e->FromENetEvent();
        LastEvent = std::move(e);
    }
    return r;
}

int TENetHost::Flush()
{
    // Sends the queued packets now instead of at the next service call.
    enet_host_flush(Original);
    return 0;
}
