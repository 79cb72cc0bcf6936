// protocol/TBlockMessages.cpp — block edits and block use. Main thread only.
// The relay goes out first; the world changes under MapMutex, held for the
// world call alone (never while sending or logging).
//   modify block 4: int x, int y, int z, float nx, float ny, float nz, int kind
//   interaction 16: int x, int y, int z
#include "server/TServer.h"

#include "admin/TLogger.h"
#include "net/TENet.h"
#include "net/TENetStream.h"
#include "net/TPlayer.h"
#include "world/TVoxelMap.h"

int TServer::DispatchModifyBlock(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream& in,
                                 TENetStream& outStream, TENetEvent& event)
{
    TPlayer* sender = TPlayer::FindPlayerByID(PointerToInt(event.Peer->Original));
    if (!sender || !sender->IsRegistered) return 0;  // only logged-in players edit

    int32_t x = in.ReadInt(), y = in.ReadInt(), z = in.ReadInt();
    float nx = in.ReadFloat(), ny = in.ReadFloat(), nz = in.ReadFloat();
    int32_t kind = in.ReadInt();

    outStream.WriteByte(NETMSG_MODIFY_BLOCK);
    outStream.WriteInt(x);
    outStream.WriteInt(y);
    outStream.WriteInt(z);
    outStream.WriteFloat(nx);
    outStream.WriteFloat(ny);
    outStream.WriteFloat(nz);
    outStream.WriteInt(kind);
    SendToEachPlayer(std::move(out), sender);

    {
        std::lock_guard<std::recursive_mutex> lock(MapMutex);
        Map.load()->Modify(x, y, z, nx, ny, nz, static_cast<uint8_t>(kind & 0xFF));
    }
    TLogger::LogMapModify(sender, x, y, z, kind);
    return 0;
}

int TServer::DispatchInteraction(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream& in,
                                 TENetStream& outStream, TENetEvent& event)
{
    int32_t x = in.ReadInt(), y = in.ReadInt(), z = in.ReadInt();
    TPlayer* sender = TPlayer::FindPlayerByID(PointerToInt(event.Peer->Original));
    if (!sender) return 0;

    outStream.WriteByte(NETMSG_INTERACTION);
    outStream.WriteInt(x);
    outStream.WriteInt(y);
    outStream.WriteInt(z);
    SendToEachPlayer(std::move(out), sender);

    std::lock_guard<std::recursive_mutex> lock(MapMutex);
    Map.load()->Interact(x, y, z);
    return 0;
}
