// server/TServer.h — the server: start-up, main loop, server log, the event
// pump, the message handlers, the world download and saving. Never
// instantiated; everything is class-level. The operations are defined across
// the subsystem folders (server/, net/, protocol/, admin/, world/TMapZip.cpp);
// this header is their table of contents.
#pragma once
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TConfiguration;
class TENetHost;
class TENetPacket;
class TENetStream;
class TENetEvent;
class TPlayer;
class TVoxelMap;

class TServer {
public:
    // ---- protocol: message ids and constants ----
    static constexpr int NETMSG_CONNECT = 1;
    static constexpr int NETMSG_KEYHIT = 2;
    static constexpr int NETMSG_POSITION = 3;
    static constexpr int NETMSG_MODIFY_BLOCK = 4;
    static constexpr int NETMSG_KICK = 5;
    static constexpr int NETMSG_DISCONNECT = 6;
    static constexpr int NETMSG_CHAT = 7;
    static constexpr int NETMSG_START_GAME = 8;
    static constexpr int NETMSG_RESPOND_PING = 9;
    static constexpr int NETMSG_PING_LIST = 10;
    static constexpr int NETMSG_GENERATE_MAP = 11;
    static constexpr int NETMSG_GODMODE = 12;
    static constexpr int NETMSG_DONE_GENERATING = 13;
    static constexpr int NETMSG_MAPDATA = 14;
    static constexpr int NETMSG_MAPHEADER = 15;
    static constexpr int NETMSG_INTERACTION = 16;
    static constexpr int NETMSG_CROUCHING = 17;
    static constexpr int NETMSG_DENIED = 18;
    static constexpr int NETMSG_LOGIN = 19;

    static constexpr int SUPPORTED_VERSION = 518;
    static constexpr const char* VERSION_STRING = "0.2.6";
    static constexpr int NETWORK_PING_DELAY = 1000;
    static constexpr int NETWORK_POSITION_DELAY = 200;
    static constexpr int MAX_SEND_STEP = 5120;

    // ---- server-wide state ----
    static TConfiguration* Config;          // the settings in use (TConfigurationService's own record); main thread writes at start-up, save threads write LoadMap under the save lock
    static TENetHost* Host;                 // the ENet host; main thread only; lives until exit
    static int TCPSocket;                   // listening socket of the world download; -1 until created
    static std::mutex SaveLock;             // one save at a time (autosave, savemap, stop); taken before MapMutex
    static std::recursive_mutex MapMutex;   // guards Map: cells, object records, Modified, ChangeCounter
    static std::recursive_mutex LogMutex;   // guards every log line, from every thread
    static std::atomic<TVoxelMap*> Map;     // the one world; set once at start-up, lives until exit
    static uint32_t LastPingTime;           // clock reading of the last ping list; main thread only
    static FILE* LogStream;                 // Log.txt, opened by the first AppendLog; null if it cannot be opened
    static bool LogOpenAttempted;           // the first AppendLog tried to open Log.txt (main thread, before other threads)

    // ---- start-up and main loop (server/TServer.cpp) ----
    [[noreturn]] static int Init();
    static int HandleInput();
    static void ResetClassState();          // defaults, no I/O: used by main's set-up and by tests

    // ---- server log (server/TServerLog.cpp) ----
    static int AppendLog(const std::string& message);   // any thread
    [[noreturn]] static void AbortServer(const std::string& message);

    // ---- event pump and broadcast (net/TServerNet.cpp) ----
    static int UpdateENet();
    static int SendToEachPlayer(std::unique_ptr<TENetPacket> packet, TPlayer* except);
    static int SendPingList();
    static int32_t FloatToInt(float value);
    static int32_t PointerToInt(const void* enetPeer);

    // ---- message handlers (protocol/) ----
    // Each takes: received packet, reply packet, received stream (after the id
    // byte), reply stream, event. The reply packet is the handler's to send.
    using THandler = int (*)(TENetPacket& in, std::unique_ptr<TENetPacket>& out, TENetStream& inStream,
                             TENetStream& outStream, TENetEvent& event);
    static int DispatchConnect(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static int DenyPlayer(const std::string& reason, TENetEvent& event, TENetStream& outStream, std::unique_ptr<TENetPacket>& out);
    static int DispatchKeyhit(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static int DispatchPosition(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static int DispatchGodMode(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static int DispatchCrouching(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static int DispatchDoneGenerating(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static int DispatchDisconnect(TENetEvent& event);
    static int DispatchModifyBlock(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static int DispatchInteraction(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static int DispatchChat(TENetPacket&, std::unique_ptr<TENetPacket>&, TENetStream&, TENetStream&, TENetEvent&);
    static std::string ParseCommand(const std::string& text, TENetEvent& event, TENetStream& outStream, std::unique_ptr<TENetPacket>& out);
    static int KickPlayer(TPlayer* player, TENetStream& outStream, std::unique_ptr<TENetPacket>& out);
    static int LoginPlayer(TPlayer* player, TENetStream& outStream, std::unique_ptr<TENetPacket>& out);

    // ---- world download (protocol/TMapDownload.cpp) ----
    static void CheckSocket();              // accept thread
    static void SendMapThreaded(int connection);

    // ---- world compression (world/TMapZip.cpp) ----
    // The compressed cells of Map, as one complete zlib stream (level 7).
    static std::vector<uint8_t> ZipMap();

    // ---- saving (admin/TServerSave.cpp) ----
    static void AutoSave(int delaySeconds); // autosave thread
    static void ThreadedSave();             // one savemap
    static int SaveMapIfModified();
    static int SaveLogs();
    static void SaveOnStop();               // orderly stop (SIGINT/SIGTERM)
};
