// tests/support/TestClient.cpp — the test client over ENet, the field encoder
// and reader, and the parsers of the server's replies.
#include "TestClient.h"

#include <enet/enet.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>

namespace vxtest {

namespace {

// ENet is initialised once per test process and torn down at exit.
void EnsureENet()
{
    // std::call_once runs the set-up once, however many clients are built. A failed
    // enet_initialize aborts, because no client could work without it. enet_deinitialize is
    // registered with atexit so it runs at process exit.
    static std::once_flag once;
    std::call_once(once, [] {
        if (enet_initialize() != 0) {
            std::fprintf(stderr, "enet_initialize failed\n");
            std::abort();
        }
        std::atexit(enet_deinitialize);
    });
}

using Clock = std::chrono::steady_clock;

// Clamps at zero, so a passed deadline gives 0 instead of a negative count. Used as an ENet
// service time-out, 0 means poll without waiting.
int MsLeft(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

// ---- encoding ----

ByteWriter& ByteWriter::Byte(int v)
{
    // Only the low 8 bits survive; for example 300 is written as 44.
    Buf.push_back(static_cast<uint8_t>(v));
    return *this;
}

ByteWriter& ByteWriter::Int(int32_t v)
{
    // Casting to unsigned first makes the shifts well defined for negatives. Byte i holds bits
    // 8i..8i+7, so -2 is written FE FF FF FF.
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) Buf.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return *this;
}

ByteWriter& ByteWriter::Float(float v)
{
    // memcpy copies the float's bit pattern unchanged; Int then writes those bits little-endian.
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return Int(static_cast<int32_t>(u));
}

ByteWriter& ByteWriter::Text(const std::string& s)
{
    // The length prefix counts bytes and no terminator follows; "hi" becomes 02 00 00 00 68 69.
    Int(static_cast<int32_t>(s.size()));
    Buf.insert(Buf.end(), s.begin(), s.end());
    return *this;
}

ByteWriter& ByteWriter::Raw(const Bytes& b)
{
    Buf.insert(Buf.end(), b.begin(), b.end());
    return *this;
}

uint8_t ByteReader::Byte()
{
    // A failed read clears Good and leaves Pos_ where it was. Good never turns true again, so
    // callers can check Ok() once after a run of reads.
    if (Left() < 1) {
        Good = false;
        return 0;
    }
    return Buf[Pos_++];
}

int32_t ByteReader::Int()
{
    if (Left() < 4) {
        Good = false;
        return 0;
    }
    uint32_t u = 0;
    // Rebuilds the value from little-endian bytes, the mirror of ByteWriter::Int.
    for (int i = 0; i < 4; ++i) u |= uint32_t(Buf[Pos_ + i]) << (8 * i);
    Pos_ += 4;
    return static_cast<int32_t>(u);
}

float ByteReader::Float()
{
    // If Int fails, the zero bits become 0.0f and Good is already cleared.
    uint32_t u = static_cast<uint32_t>(Int());
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

std::string ByteReader::Text()
{
    // The start is saved so a bad length can also undo the consumed length field. For 05 00 00 00
    // 'a' 'b', n = 5 is more than the 2 bytes left, so Pos_ returns to start.
    size_t start = Pos_;
    int32_t n = Int();
    if (!Good) return std::string();
    // The negative check runs first; casting a negative n to size_t would wrap to a huge value.
    if (n < 0 || static_cast<size_t>(n) > Left()) {
        Pos_ = start;
        Good = false;
        return std::string();
    }
    std::string s(Buf.begin() + static_cast<long>(Pos_), Buf.begin() + static_cast<long>(Pos_) + n);
    Pos_ += static_cast<size_t>(n);
    return s;
}

Bytes ByteReader::Raw(size_t n)
{
    // n = 0 yields an empty result and leaves the reader good.
    if (Left() < n) {
        Good = false;
        return Bytes();
    }
    Bytes b(Buf.begin() + static_cast<long>(Pos_), Buf.begin() + static_cast<long>(Pos_ + n));
    Pos_ += n;
    return b;
}

std::string Hex(const Bytes& b)
{
    std::string s;
    char two[4];
    for (size_t i = 0; i < b.size(); ++i) {
        // two[4] holds the two digits and the terminator. A space goes before every byte except
        // the first.
        std::snprintf(two, sizeof two, "%02X", b[i]);
        if (i) s += ' ';
        s += two;
    }
    return s;
}

Bytes FromHex(const std::string& hex)
{
    Bytes out;
    // high holds a pending first nibble, -1 when none. Non-hex characters are skipped, so "07 01"
    // and "0701" give the same bytes. A trailing odd digit is dropped.
    int high = -1;
    for (char c : hex) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

// ---- client -> server messages ----

namespace Msg {
Bytes Connect(const std::string& name, int32_t version)
{
    // Each builder writes the id byte, then its fields in order. Connect is 1 + (4 + name length)
    // + 4 bytes.
    return ByteWriter().Byte(NETMSG_CONNECT).Text(name).Int(version).Data();
}
Bytes Keyhit(int32_t id, int32_t input)
{
    return ByteWriter().Byte(NETMSG_KEYHIT).Int(id).Int(input).Data();
}
Bytes Position(int32_t id, float x, float y, float z, float rx, float ry, const Bytes& extra)
{
    // The fixed part is 25 bytes; extra is appended raw, so a test can add trailing bytes.
    return ByteWriter().Byte(NETMSG_POSITION).Int(id).Float(x).Float(y).Float(z).Float(rx).Float(ry).Raw(extra).Data();
}
Bytes ModifyBlock(int32_t x, int32_t y, int32_t z, float nx, float ny, float nz, int32_t kind)
{
    // 1 + 3·4 + 3·4 + 4 = 29 bytes.
    return ByteWriter().Byte(NETMSG_MODIFY_BLOCK).Int(x).Int(y).Int(z).Float(nx).Float(ny).Float(nz).Int(kind).Data();
}
Bytes Chat(const std::string& text)
{
    return ByteWriter().Byte(NETMSG_CHAT).Text(text).Data();
}
Bytes GodMode(int32_t id, int32_t v)
{
    return ByteWriter().Byte(NETMSG_GODMODE).Int(id).Int(v).Data();
}
Bytes DoneGenerating()
{
    // A message of the id byte alone.
    return ByteWriter().Byte(NETMSG_DONE_GENERATING).Data();
}
Bytes Interaction(int32_t x, int32_t y, int32_t z)
{
    return ByteWriter().Byte(NETMSG_INTERACTION).Int(x).Int(y).Int(z).Data();
}
Bytes Crouching(int32_t id, int32_t v)
{
    return ByteWriter().Byte(NETMSG_CROUCHING).Int(id).Int(v).Data();
}
}  // namespace Msg

// ---- parsers ----

void PrintTo(const Packet& p, std::ostream* os)
{
    *os << "packet id " << p.Id() << ", " << p.Size() << " bytes, channel " << int(p.Channel)
        << (p.Reliable ? ", reliable" : ", unreliable") << ": " << Hex(p.Data);
}

std::optional<PlayerListMsg> ParsePlayerList(const Packet& p)
{
    // The server's player list reuses the id of the client's connect message.
    if (p.Id() != NETMSG_CONNECT) return std::nullopt;
    ByteReader r = p.Fields();
    PlayerListMsg m;
    m.Reserved = r.Int();
    m.OwnID = r.Int();
    // Count is recorded but does not bound the loop; entries are read until the packet ends.
    m.Count = r.Byte();
    while (r.Ok() && !r.AtEnd()) {
        PlayerEntry e;
        e.Name = r.Text();
        e.ID = r.Int();
        e.Godmode = r.Int();
        e.Crouching = r.Int();
        m.Entries.push_back(e);
    }
    // A partial last entry makes some read fail, and the whole list is rejected.
    if (!r.Ok()) return std::nullopt;
    return m;
}

std::optional<MapDataMsg> ParseMapData(const Packet& p)
{
    // 17 = the id byte + four 4-byte ints.
    if (p.Id() != NETMSG_MAPDATA || p.Size() != 17) return std::nullopt;
    ByteReader r = p.Fields();
    MapDataMsg m;
    m.Width = r.Int();
    m.Height = r.Int();
    m.Depth = r.Int();
    // The int's bits are reinterpreted as unsigned, so a high-bit time is not negative.
    m.Time = static_cast<uint32_t>(r.Int());
    return m;
}

std::optional<std::vector<PingEntry>> ParsePingList(const Packet& p)
{
    // Each entry is four ints and a float, 20 bytes, so size 1 gives an empty list. The id test
    // comes first, so an empty packet (Id() -1) never reaches the size_t subtraction.
    if (p.Id() != NETMSG_PING_LIST || (p.Size() - 1) % 20 != 0) return std::nullopt;
    ByteReader r = p.Fields();
    std::vector<PingEntry> list;
    while (!r.AtEnd()) {
        PingEntry e;
        e.ID = r.Int();
        e.Ping = r.Int();
        e.InBandwidth = r.Int();
        e.OutBandwidth = r.Int();
        e.Loss = r.Float();
        list.push_back(e);
    }
    return list;
}

std::optional<std::string> ParseText(const Packet& p)
{
    // The id is not checked; callers match the id themselves. The text must fill the packet
    // exactly.
    if (p.Size() < 1) return std::nullopt;
    ByteReader r = p.Fields();
    std::string s = r.Text();
    if (!r.Ok() || !r.AtEnd()) return std::nullopt;
    return s;
}

std::optional<int32_t> ParseInt(const Packet& p)
{
    // 5 = the id byte + one int.
    if (p.Size() != 5) return std::nullopt;
    return p.Fields().Int();
}

// ---- the client ----

TestClient::TestClient(uint16_t port) : TestClient(port, Options{}) {}

TestClient::TestClient(uint16_t port, Options options) : ServerPort(port), Opts(options)
{
    EnsureENet();
    // One outgoing peer; channel limit 0 takes ENet's maximum.
    Host = enet_host_create(nullptr, 1, 0, Opts.InBandwidth, Opts.OutBandwidth);
    // Records a non-fatal failure. Later calls see a null Host and return false.
    if (!Host) ADD_FAILURE() << "enet_host_create failed for a test client";
}

TestClient::~TestClient()
{
    // Only a live connection is told; disconnect_now sends at once and does not wait.
    if (Peer && Connected) enet_peer_disconnect_now(Peer, 0);  // flushes the notice itself
    if (Host) enet_host_destroy(Host);
}

bool TestClient::ServiceOnce(int timeoutMs)
{
    if (!Host) return false;
    ENetEvent ev;
    // r is 0 when no event came and negative on error; both count as nothing.
    int r = enet_host_service(Host, &ev, static_cast<enet_uint32>(timeoutMs));
    if (r <= 0) return false;
    switch (ev.type) {
    case ENET_EVENT_TYPE_RECEIVE: {
        Packet p;
        // The bytes are copied so the ENet packet can be destroyed right away; the received packet
        // is this code's to free.
        p.Data.assign(ev.packet->data, ev.packet->data + ev.packet->dataLength);
        p.Channel = ev.channelID;
        p.Reliable = (ev.packet->flags & ENET_PACKET_FLAG_RELIABLE) != 0;
        enet_packet_destroy(ev.packet);
        Received.push_back(std::move(p));
        break;
    }
    case ENET_EVENT_TYPE_CONNECT:
        // Events are matched against Peer, so events of a peer given up earlier are ignored.
        if (ev.peer == Peer) Connected = true;
        break;
    case ENET_EVENT_TYPE_DISCONNECT:
        if (ev.peer == Peer) {
            Connected = false;
            ClosedByServer = true;
            Peer = nullptr;  // ENet has reset the peer; it is no longer ours to use
        }
        break;
    default:
        break;
    }
    return true;
}

void TestClient::Pump(int ms)
{
    // The do-while services at least once, even for ms = 0, in slices of at most 10 ms. The loop
    // after it then drains events already pending.
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    do {
        ServiceOnce(std::min(MsLeft(deadline), 10));
    } while (MsLeft(deadline) > 0);
    while (ServiceOnce(0)) {
    }
}

bool TestClient::Connect(int timeoutMs)
{
    if (!Host) return false;
    if (IsConnected()) return true;
    ENetAddress addr{};
    enet_address_set_host(&addr, "127.0.0.1");
    addr.port = ServerPort;
    // Cleared so a close by the server on an earlier connection is not reported for this one.
    ClosedByServer = false;
    Peer = enet_host_connect(Host, &addr, Opts.Channels, 0);
    if (!Peer) return false;
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!Connected && Peer && MsLeft(deadline) > 0) ServiceOnce(std::min(MsLeft(deadline), 10));
    if (!Connected) {
        // A handshake that did not finish is reset, so the host's only peer slot is free again.
        if (Peer) enet_peer_reset(Peer);
        Peer = nullptr;
        return false;
    }
    return true;
}

bool TestClient::Disconnect(int timeoutMs)
{
    if (!Peer) return false;
    // ServiceOnce nulls Peer when the disconnect confirmation arrives, which ends the wait below.
    _ENetPeer* leaving = Peer;
    enet_peer_disconnect(Peer, 0);
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Peer && MsLeft(deadline) > 0) ServiceOnce(std::min(MsLeft(deadline), 10));
    if (Peer) {  // no answer in time: give the peer up without waiting any longer
        enet_peer_reset(leaving);
        Peer = nullptr;
        Connected = false;
        return false;
    }
    // ServiceOnce sets ClosedByServer for any disconnect event, including the answer to this
    // request, so it is cleared here.
    ClosedByServer = false;  // we ended it, not the server
    return true;
}

void TestClient::Drop()
{
    if (Peer) enet_peer_reset(Peer);
    Peer = nullptr;
    Connected = false;
}

bool TestClient::Send(const Bytes& bytes, uint8_t channel, bool reliable)
{
    if (!IsConnected()) return false;
    // An empty vector passes null instead of its data pointer.
    ENetPacket* p = enet_packet_create(bytes.empty() ? nullptr : bytes.data(), bytes.size(),
                                       reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (!p) return false;
    // On failure ENet did not take the packet, so it is destroyed here; on success ENet owns it.
    if (enet_peer_send(Peer, channel, p) != 0) {
        enet_packet_destroy(p);
        return false;
    }
    // Flushing sends now rather than at the next service call.
    enet_host_flush(Host);
    return true;
}

std::optional<Packet> TestClient::TakeFirst(const std::function<bool(const Packet&)>& match)
{
    // Searches oldest first; erase keeps the remaining packets in arrival order.
    for (auto it = Received.begin(); it != Received.end(); ++it) {
        if (match(*it)) {
            Packet p = std::move(*it);
            Received.erase(it);
            return p;
        }
    }
    return std::nullopt;
}

std::optional<Packet> TestClient::WaitUntil(const std::function<bool(const Packet&)>& match, int timeoutMs)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // The queue is checked before servicing, so a match that is already queued returns without
        // waiting.
        if (auto p = TakeFirst(match)) return p;
        if (MsLeft(deadline) <= 0) break;
        ServiceOnce(std::min(MsLeft(deadline), 10));
    }
    // After the deadline, events already pending are still taken and checked once more, so nothing
    // that arrived in time is missed.
    while (ServiceOnce(0)) {
    }
    return TakeFirst(match);
}

std::optional<Packet> TestClient::WaitFor(int id, int timeoutMs)
{
    return WaitUntil([id](const Packet& p) { return p.Id() == id; }, timeoutMs);
}

std::optional<Packet> TestClient::WaitForAny(std::initializer_list<int> ids, int timeoutMs)
{
    std::vector<int> wanted(ids);
    // wanted is captured by reference; that is fine because the lambda is used only within this
    // call.
    return WaitUntil(
        [&wanted](const Packet& p) {
            for (int id : wanted)
                if (p.Id() == id) return true;
            return false;
        },
        timeoutMs);
}

::testing::AssertionResult TestClient::WaitForChat(const std::string& text, int timeoutMs)
{
    auto p = WaitUntil(
        [&text](const Packet& q) {
            if (q.Id() != NETMSG_CHAT) return false;
            auto t = ParseText(q);
            return t && *t == text;
        },
        timeoutMs);
    if (p) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "no chat \"" << text << "\" within " << timeoutMs << " ms; chat queued:";
    bool any = false;
    // Only chat packets are listed; a chat that fails to parse is shown in hex.
    for (const auto& q : Received) {
        if (q.Id() != NETMSG_CHAT) continue;
        auto t = ParseText(q);
        failure << " \"" << (t ? *t : "<malformed " + Hex(q.Data) + ">") << "\"";
        any = true;
    }
    if (!any) failure << " none";
    return failure;
}

std::vector<Packet> TestClient::Drain(int ms, bool withPingLists)
{
    // Ping lists that are left out are discarded too, because the whole queue is cleared.
    Pump(ms);
    std::vector<Packet> out;
    for (auto& p : Received)
        if (withPingLists || p.Id() != NETMSG_PING_LIST) out.push_back(std::move(p));
    Received.clear();
    return out;
}

std::vector<int> TestClient::ReceivedIds(int ms, bool withPingLists)
{
    std::vector<int> ids;
    for (const auto& p : Drain(ms, withPingLists)) ids.push_back(p.Id());
    return ids;
}

::testing::AssertionResult TestClient::ExpectNothing(int ms, bool withPingLists)
{
    auto got = Drain(ms, withPingLists);
    if (got.empty()) return ::testing::AssertionSuccess();
    auto failure = ::testing::AssertionFailure();
    failure << "expected nothing within " << ms << " ms, received " << got.size() << " packet(s):";
    for (const auto& p : got) failure << "\n  id " << p.Id() << ": " << Hex(p.Data);
    return failure;
}

JoinResult TestClient::Join(const std::string& name, int32_t version, int timeoutMs)
{
    JoinResult res;
    // One deadline covers connecting and both waits, so Join takes at most about timeoutMs. If
    // connecting uses 1200 of 5000 ms, the waits share the remaining 3800.
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!IsConnected() && !Connect(MsLeft(deadline))) {
        res.Error = "no ENet connection to 127.0.0.1:" + std::to_string(ServerPort);
        return res;
    }
    if (!Send(Msg::Connect(name, version))) {
        res.Error = "sending NETMSG_CONNECT failed";
        return res;
    }
    // Waiting for either id lets a denial end the join at once instead of at the time-out.
    auto first = WaitForAny({NETMSG_CONNECT, NETMSG_DENIED}, MsLeft(deadline));
    if (!first) {
        res.Error = "neither a player list nor a denial arrived";
        return res;
    }
    if (first->Id() == NETMSG_DENIED) {
        res.Denied = ParseText(*first);
        res.Error = res.Denied ? "denied: " + *res.Denied : "malformed NETMSG_DENIED: " + Hex(first->Data);
        Drop();  // the server has reset its end; a later Join starts a new connection
        return res;
    }
    // A malformed list does not drop the connection; it stays open for the test to inspect.
    auto list = ParsePlayerList(*first);
    if (!list) {
        res.Error = "malformed player list: " + Hex(first->Data);
        return res;
    }
    res.List = *list;
    // Packets of other ids that arrive in between stay queued.
    auto md = WaitFor(NETMSG_MAPDATA, MsLeft(deadline));
    if (!md) {
        res.Error = "no NETMSG_MAPDATA after the player list";
        return res;
    }
    auto map = ParseMapData(*md);
    if (!map) {
        res.Error = "malformed NETMSG_MAPDATA: " + Hex(md->Data);
        return res;
    }
    res.Map = *map;
    res.Admitted = true;
    // ID() and Name() change only on an admitted join.
    OwnID = list->OwnID;
    OwnName = name;
    return res;
}

::testing::AssertionResult ServerAnswers(uint16_t port, int timeoutMs)
{
    // NETMSG_DONE_GENERATING is answered to any peer, admitted or not, so it
    // probes the server without changing its player list.
    TestClient probe(port);
    // The probe has its own host, separate from any test client; its destructor cleans up on every
    // early return.
    if (!probe.Connect(timeoutMs)) return ::testing::AssertionFailure() << "the server takes no ENet connection";
    if (!probe.Send(Msg::DoneGenerating())) return ::testing::AssertionFailure() << "sending the probe failed";
    if (!probe.WaitFor(NETMSG_START_GAME, timeoutMs))
        return ::testing::AssertionFailure() << "no NETMSG_START_GAME within " << timeoutMs << " ms";
    // The result is ignored; an answer to the probe has already shown the server is alive.
    probe.Disconnect(timeoutMs);
    return ::testing::AssertionSuccess();
}

}  // namespace vxtest
