// net/TENet.h — thin wrappers over the ENet 1.3 library's records: address,
// packet, peer, event, host. Main thread only: nothing but the main thread
// calls ENet. Each wrapper holds the library's pointer and copies the fields
// the server reads; a copy changes only on a refresh (From...).
//
// Ownership: a packet made by TENetPacket::Create belongs to its wrapper
// (DoDelete) until TENetPeer::Send hands it to ENet; a received packet is not
// owned by its wrapper, the event pump destroys it after its handler.
#pragma once
#include <enet/enet.h>

#include <cstdint>
#include <memory>
#include <string>

class TENetAddress {
public:
    static constexpr uint32_t ENET_HOST_ANY_ = 0;
    static constexpr uint32_t ENET_HOST_BROADCAST_ = 0xFFFFFFFFu;
    static constexpr uint16_t ENET_PORT_ANY_ = 0;

    uint32_t Host = 0;  // IPv4 address as the library stores it (network byte order)
    uint16_t Port = 0;  // host byte order

    static std::shared_ptr<TENetAddress> Create(uint32_t host, uint16_t port);
    static std::shared_ptr<TENetAddress> CreateFromENetAddress(const ENetAddress& address);
    int FromENetAddress(const ENetAddress& address);
    ENetAddress ToENetAddress() const;
    int SetHostFromString(const std::string& text);
    // The reverse-lookup name, or the dotted form when there is none (blocking).
    std::string ToString() const;
    // The dotted IPv4 form, without any lookup.
    std::string ToDottedString() const;
};

class TENetPacket {
public:
    ENetPacket* Original = nullptr;
    int32_t Size = 0;
    uint8_t* Data = nullptr;
    int32_t Flags = 0;
    int32_t DoDelete = 0;

    ~TENetPacket();
    // A new packet holding a copy of `length` bytes of `data` (uninitialised
    // when data is null); null when the library fails. Owned by the wrapper.
    static std::unique_ptr<TENetPacket> Create(const void* data, int32_t length, int32_t flags);
    // Wraps a received packet; the wrapper does not own it.
    static std::unique_ptr<TENetPacket> CreateFromENetPacket(ENetPacket* packet);
    int FlagNotDelete();
    int FromENetPacket();
    ENetPacket* ToENetPacket() const { return Original; }
    int Resize(int32_t newLength);  // 0 on success; bytes kept
};

class TENetPeer {
public:
    static constexpr float ENET_PEER_PACKET_LOSS_SCALE_F = 65536.0f;

    ENetPeer* Original = nullptr;
    std::shared_ptr<TENetAddress> Address;
    int32_t InBandwidth = 0;
    int32_t OutBandwidth = 0;
    float PacketLoss = 0.0f;
    int32_t Ping = 0;

    static std::shared_ptr<TENetPeer> CreateFromENetPeer(ENetPeer* peer);
    ENetPeer* ToENetPeer() const { return Original; }
    int FromENetPeer();
    // Queues the packet on the channel; the wrapper gives the packet up
    // whatever the result (a packet ENet refused is destroyed here).
    int Send(std::unique_ptr<TENetPacket> packet, uint8_t channel);
    int Disconnect(uint32_t data);        // polite: queued packets leave first
    int Reset();                          // dropped at once, no event
};

class TENetEvent {
public:
    static constexpr int ENET_EVENT_TYPE_NONE_ = 0;
    static constexpr int ENET_EVENT_TYPE_CONNECT_ = 1;
    static constexpr int ENET_EVENT_TYPE_DISCONNECT_ = 2;
    static constexpr int ENET_EVENT_TYPE_RECEIVE_ = 3;

    ENetEvent Original{};                 // the library's record, zero-filled
    int32_t EventType = 0;
    std::shared_ptr<TENetPeer> Peer;
    uint8_t ChannelID = 0;
    uint32_t Data = 0;
    std::unique_ptr<TENetPacket> Packet;  // not owning the library packet

    ENetEvent* ToENetEvent();
    int FromENetEvent();
};

class TENetHost {
public:
    ENetHost* Original = nullptr;
    std::unique_ptr<TENetEvent> LastEvent;

    ~TENetHost();
    // Null when the library refuses (port taken, peer count out of range).
    static std::unique_ptr<TENetHost> Create(const TENetAddress* address, int32_t peerCount, int32_t inBandwidth,
                                             int32_t outBandwidth);
    TENetEvent* GetLastEvent() { return LastEvent.get(); }
    int Service(uint32_t timeoutMs);      // >0 event in LastEvent, 0 none, <0 error
    int CheckEvents();                    // like Service, but only events already received: no network I/O
    int Flush();
};
