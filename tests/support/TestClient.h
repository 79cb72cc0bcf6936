// tests/support/TestClient.h — a small game client for the integration tests:
// one ENet client host with one peer, talking to a server on 127.0.0.1. Test
// thread only. Every wait services the host (so ENet keeps the connection
// alive) and ends at its time-out; nothing here can hang a test.
//
// Messages are plain bytes: the id byte, then fields, little-endian:
//   byte 1 | int 4 (two's complement) | float 4 (IEEE 754 single) | text 4 + n (int n, n bytes)
// Received packets queue up in arrival order; WaitFor takes out the first
// packet of an id and leaves the others queued.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

struct _ENetHost;
struct _ENetPeer;

namespace vxtest {

using Bytes = std::vector<uint8_t>;

// Message ids and the protocol version, as the wire carries them.
enum MsgId : int {
    NETMSG_CONNECT = 1, NETMSG_KEYHIT = 2, NETMSG_POSITION = 3, NETMSG_MODIFY_BLOCK = 4, NETMSG_KICK = 5,
    NETMSG_DISCONNECT = 6, NETMSG_CHAT = 7, NETMSG_START_GAME = 8, NETMSG_RESPOND_PING = 9, NETMSG_PING_LIST = 10,
    NETMSG_GENERATE_MAP = 11, NETMSG_GODMODE = 12, NETMSG_DONE_GENERATING = 13, NETMSG_MAPDATA = 14,
    NETMSG_MAPHEADER = 15, NETMSG_INTERACTION = 16, NETMSG_CROUCHING = 17, NETMSG_DENIED = 18, NETMSG_LOGIN = 19,
};
constexpr int32_t CLIENT_VERSION = 518;

// ---- encoding ----

// Appends fields to a byte buffer; calls chain: ByteWriter().Byte(7).Int(1).Data().
class ByteWriter {
public:
    ByteWriter& Byte(int v);                // low 8 bits
    ByteWriter& Int(int32_t v);
    ByteWriter& Float(float v);
    ByteWriter& Text(const std::string& s); // int length, then the bytes
    ByteWriter& Raw(const Bytes& b);
    const Bytes& Data() const { return Buf; }

private:
    Bytes Buf;
};

// Reads fields from a copy of some bytes. A field that does not fit yields
// 0 / 0.0 / "" and clears Ok(); the position does not move then.
class ByteReader {
public:
    explicit ByteReader(Bytes bytes, size_t pos = 0) : Buf(std::move(bytes)), Pos_(pos) {}
    uint8_t Byte();
    int32_t Int();
    float Float();
    std::string Text();                     // a negative or oversized length fails
    Bytes Raw(size_t n);
    size_t Pos() const { return Pos_; }
    size_t Left() const { return Pos_ < Buf.size() ? Buf.size() - Pos_ : 0; }
    bool AtEnd() const { return Left() == 0; }
    bool Ok() const { return Good; }        // no read has failed so far

private:
    Bytes Buf;
    size_t Pos_ = 0;
    bool Good = true;
};

// "07 01 00 00 00" — for failure messages.
std::string Hex(const Bytes& b);
// Bytes from hex digits; spaces are ignored: "07 01000000" -> {7,1,0,0,0}.
Bytes FromHex(const std::string& hex);

// ---- client -> server messages ----
namespace Msg {
Bytes Connect(const std::string& name, int32_t version = CLIENT_VERSION);
Bytes Keyhit(int32_t id, int32_t input);
Bytes Position(int32_t id, float x, float y, float z, float rx, float ry, const Bytes& extra = {});
Bytes ModifyBlock(int32_t x, int32_t y, int32_t z, float nx, float ny, float nz, int32_t kind);
Bytes Chat(const std::string& text);
Bytes GodMode(int32_t id, int32_t v);
Bytes DoneGenerating();
Bytes Interaction(int32_t x, int32_t y, int32_t z);
Bytes Crouching(int32_t id, int32_t v);
}  // namespace Msg

// ---- received packets and their parsers ----

struct Packet {
    Bytes Data;
    uint8_t Channel = 0;
    bool Reliable = false;

    int Id() const { return Data.empty() ? -1 : Data[0]; }
    size_t Size() const { return Data.size(); }
    ByteReader Fields() const { return ByteReader(Data, 1); }  // positioned after the id byte
};
void PrintTo(const Packet& p, std::ostream* os);

struct PlayerEntry {
    std::string Name;
    int32_t ID = 0;
    int32_t Godmode = 0;
    int32_t Crouching = 0;
};
// NETMSG_CONNECT, server to client. Entries are read up to the end of the
// packet, so a wrapped count byte does not hide any.
struct PlayerListMsg {
    int32_t Reserved = 0;
    int32_t OwnID = 0;
    uint8_t Count = 0;
    std::vector<PlayerEntry> Entries;
};
struct MapDataMsg {
    int32_t Width = 0, Height = 0, Depth = 0;
    uint32_t Time = 0;
};
struct PingEntry {
    int32_t ID = 0, Ping = 0, InBandwidth = 0, OutBandwidth = 0;
    float Loss = 0;
};

// Each yields nothing when the id or the length does not fit the layout.
std::optional<PlayerListMsg> ParsePlayerList(const Packet& p);
std::optional<MapDataMsg> ParseMapData(const Packet& p);          // exactly 17 bytes
std::optional<std::vector<PingEntry>> ParsePingList(const Packet& p);  // 1 + 20 k bytes
std::optional<std::string> ParseText(const Packet& p);            // one text field filling the packet (chat, denied)
std::optional<int32_t> ParseInt(const Packet& p);                 // one int field, 5 bytes (kick, disconnect)

struct JoinResult {
    bool Admitted = false;
    PlayerListMsg List;                     // when admitted
    MapDataMsg Map;                         // when admitted
    std::optional<std::string> Denied;      // the NETMSG_DENIED reason
    std::string Error;                      // why not admitted (a denial included), for failure messages
};

// ---- the client ----

class TestClient {
public:
    struct Options {
        uint32_t InBandwidth = 0;           // declared to the server at connect; 0 = unlimited
        uint32_t OutBandwidth = 0;
        size_t Channels = 2;
    };

    explicit TestClient(uint16_t port);
    TestClient(uint16_t port, Options options);
    // A connected client says goodbye without waiting, then frees its host.
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    // ---- connection ----
    bool Connect(int timeoutMs = 3000);     // true once ENet reports the connection
    bool Disconnect(int timeoutMs = 3000);  // polite; true when the server confirmed it
    void Drop();                            // resets the peer: the server is not told
    bool IsConnected() const { return Peer != nullptr && Connected; }
    bool ServerClosed() const { return ClosedByServer; }  // a disconnect event came from the server
    uint16_t Port() const { return ServerPort; }

    // Connects when needed, sends NETMSG_CONNECT and waits for the player list
    // and NETMSG_MAPDATA, or for NETMSG_DENIED. Packets other than these stay
    // queued. A denied client drops its end too (the server has reset its own),
    // so the next Join opens a new connection.
    JoinResult Join(const std::string& name, int32_t version = CLIENT_VERSION, int timeoutMs = 5000);
    int32_t ID() const { return OwnID; }    // from the last admitted Join; 0 before
    const std::string& Name() const { return OwnName; }

    // ---- sending ----
    // Queues the bytes on the channel and flushes at once; false when ENet refuses.
    bool Send(const Bytes& bytes, uint8_t channel = 0, bool reliable = true);

    // ---- receiving ----
    void Pump(int ms);                      // services the host for ms, queueing what arrives
    // The first queued or arriving packet matching, taken out of the queue.
    std::optional<Packet> WaitFor(int id, int timeoutMs = 3000);
    std::optional<Packet> WaitForAny(std::initializer_list<int> ids, int timeoutMs = 3000);
    std::optional<Packet> WaitUntil(const std::function<bool(const Packet&)>& match, int timeoutMs = 3000);
    // A NETMSG_CHAT whose text equals `text`; the failure lists the chat seen.
    ::testing::AssertionResult WaitForChat(const std::string& text, int timeoutMs = 3000);
    // Everything queued plus what arrives within ms; empties the queue. Ping
    // lists come every second whatever a test does, so they are left out
    // unless asked for.
    std::vector<Packet> Drain(int ms = 300, bool withPingLists = false);
    std::vector<int> ReceivedIds(int ms = 300, bool withPingLists = false);  // ids of Drain
    ::testing::AssertionResult ExpectNothing(int ms = 300, bool withPingLists = false);
    const std::deque<Packet>& Queue() const { return Received; }
    void ClearQueue() { Received.clear(); }

private:
    bool ServiceOnce(int timeoutMs);        // one enet_host_service; true when an event came
    std::optional<Packet> TakeFirst(const std::function<bool(const Packet&)>& match);

    uint16_t ServerPort;
    Options Opts;
    _ENetHost* Host = nullptr;
    _ENetPeer* Peer = nullptr;
    bool Connected = false;
    bool ClosedByServer = false;
    std::deque<Packet> Received;
    int32_t OwnID = 0;
    std::string OwnName;
};

// A fresh peer gets NETMSG_START_GAME for NETMSG_DONE_GENERATING: the server
// is alive and its event pump runs. The probe leaves politely.
::testing::AssertionResult ServerAnswers(uint16_t port, int timeoutMs = 3000);

}  // namespace vxtest
