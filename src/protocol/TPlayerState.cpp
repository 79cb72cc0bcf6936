// protocol/TPlayerState.cpp — the four state reports (input, position, god
// mode, crouching), the ready signal and departures. Main thread only.
//
// Each report is the sender's ID followed by its values; it is stored in the
// sender's record and written anew to every other player, so the relay has
// exactly the message's layout whatever trailed the received bytes.
//   keyhit 2: int ID, int input      position 3: int ID, 5 floats
//   godmode 12: int ID, int value    crouching 17: int ID, int value
#include "server/TServer.h"

#include "admin/TLogger.h"
#include "net/TENet.h"
#include "net/TENetStream.h"
#include "net/TPlayer.h"

namespace {

TPlayer* Sender(TENetEvent& event)
{
    return TPlayer::FindPlayerByID(TServer::PointerToInt(event.Peer->Original));
}

// The one relay path of the state reports: reads the ID and `ints` int fields
// and `floats` float fields (ints first), checks the sender, stores, relays.
template <int Ints, int Floats, typename Store>
int RelayReport(int messageId, std::unique_ptr<TENetPacket>& out, TENetStream& in, TENetStream& outStream,
                TENetEvent& event, Store store)
{
    int32_t id = in.ReadInt();
    int32_t ints[Ints > 0 ? Ints : 1] = {};
    float floats[Floats > 0 ? Floats : 1] = {};
    for (int i = 0; i < Ints; ++i) ints[i] = in.ReadInt();
    for (int i = 0; i < Floats; ++i) floats[i] = in.ReadFloat();

    TPlayer* sender = Sender(event);
    if (!sender || sender->ID != id) return 0;
    store(*sender, ints, floats);

    outStream.WriteByte(messageId);
    outStream.WriteInt(id);
    for (int i = 0; i < Ints; ++i) outStream.WriteInt(ints[i]);
    for (int i = 0; i < Floats; ++i) outStream.WriteFloat(floats[i]);
    return TServer::SendToEachPlayer(std::move(out), sender);
}

}  // namespace

int TServer::DispatchKeyhit(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream& in, TENetStream& outStream,
                            TENetEvent& event)
{
    return RelayReport<1, 0>(NETMSG_KEYHIT, out, in, outStream, event,
                             [](TPlayer& p, const int32_t* i, const float*) { p.SetInput(i[0]); });
}

int TServer::DispatchPosition(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream& in,
                              TENetStream& outStream, TENetEvent& event)
{
    return RelayReport<0, 5>(NETMSG_POSITION, out, in, outStream, event, [](TPlayer& p, const int32_t*, const float* f) {
        p.SetCoordinates(f[0], f[1], f[2], f[3], f[4]);
    });
}

int TServer::DispatchGodMode(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream& in, TENetStream& outStream,
                             TENetEvent& event)
{
    return RelayReport<1, 0>(NETMSG_GODMODE, out, in, outStream, event,
                             [](TPlayer& p, const int32_t* i, const float*) { p.SetGodmode(i[0]); });
}

int TServer::DispatchCrouching(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream& in,
                               TENetStream& outStream, TENetEvent& event)
{
    return RelayReport<1, 0>(NETMSG_CROUCHING, out, in, outStream, event,
                             [](TPlayer& p, const int32_t* i, const float*) { p.SetCrouching(i[0]); });
}

int TServer::DispatchDoneGenerating(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream&,
                                    TENetStream& outStream, TENetEvent& event)
{
    // Answered to any peer, every time: the server keeps no loading state.
    outStream.WriteByte(NETMSG_START_GAME);
    event.Peer->Send(std::move(out), 0);
    return 0;
}

int TServer::DispatchDisconnect(TENetEvent& event)
{
    TPlayer* player = Sender(event);
    if (!player) return 0;
    const int32_t id = player->ID;
    AppendLog("Player disconnected: " + player->Name);
    TLogger::RemovePlayer(player);
    player->Remove();  // frees the record

    auto packet = TENetPacket::Create(nullptr, 0, ENET_PACKET_FLAG_RELIABLE);
    if (!packet) return 0;
    TENetStream s(packet.get());
    s.WriteByte(NETMSG_DISCONNECT);
    s.WriteInt(id);
    return SendToEachPlayer(std::move(packet), nullptr);
}
