// net/TPlayer.h — a connected player and the registry of all players in joining
// order. Main thread only; no lock. A record lives from Create (which appends
// it to PlayerList) until Remove (which takes it out and frees it).
#pragma once
#include <cstdint>
#include <list>
#include <memory>
#include <string>

class TENetPeer;

class TPlayer {
public:
    std::string Name;                  // as the client sent it, case kept
    std::shared_ptr<TENetPeer> Peer;   // the peer that joined
    int32_t ID = 0;                    // see PointerToInt
    int32_t Ping = 0;                  // unused: the ping list reads the peer
    int32_t PingTimer = 0;             // unused
    float X = 0, Y = 0, Z = 0, RotX = 0, RotY = 0;
    int32_t Input = 0;
    int32_t Godmode = 0;
    int32_t Crouching = 0;
    int32_t IsAdmin = 0;
    int32_t IsRegistered = 0;

    // ---- class-level state ----
    static std::list<std::unique_ptr<TPlayer>> PlayerList;  // every player, joining order; main thread only

    static TPlayer* Create(std::shared_ptr<TENetPeer> peer);
    static TPlayer* FindPlayerByID(int32_t id);
    static TPlayer* FindPlayerByName(const std::string& name);  // case-insensitive, first in list order
    // The player ID of an ENet peer: its slot index in the host's peer array
    // plus one. A slot holds one connection at a time, so the ID is unique among
    // connected peers, never 0 and the same at every computation for as long as
    // the connection lasts; a later connection in the same slot may reuse it.
    static int32_t PointerToInt(const void* enetPeer);
    static void ResetClassState();

    int Remove();                      // takes the record out of the list and frees it
    int SetName(const std::string& name) { Name = name; return 0; }
    int SetPing(int32_t ping, int32_t timer) { Ping = ping; PingTimer = timer; return 0; }
    int SetCoordinates(float x, float y, float z, float rotX, float rotY)
    {
        X = x; Y = y; Z = z; RotX = rotX; RotY = rotY;
        return 0;
    }
    int SetInput(int32_t v) { Input = v; return 0; }
    int SetGodmode(int32_t v) { Godmode = v; return 0; }
    int SetCrouching(int32_t v) { Crouching = v; return 0; }
};
