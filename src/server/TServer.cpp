// server/TServer.cpp — start-up and the main loop. Init runs the start-up steps
// in their fixed order, each announced by its log line, then loops forever:
// network events, console input (none is read), scheduled water. Main thread.
// A signal thread turns SIGINT/SIGTERM into an orderly stop that saves first.
#include "server/TServer.h"

#include "admin/TAccountSystem.h"
#include "admin/TBanSystem.h"
#include "admin/TLogger.h"
#include "common/Clock.h"
#include "common/Thread.h"
#include "net/TENet.h"
#include "net/TPlayer.h"
#include "server/TConfigurationService.h"
#include "protocol/TMapDownload.h"
#include "world/TWorld.h"
#include "world/TLuaImporter.h"
#include "world/TScheduledBlock.h"
#include "world/TVoxelMap.h"

#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

void TServer::ResetClassState()
{
    TConfigurationService::ResetClassState();
    TWorld::ResetClassState();
    TMapSnapshot::ResetClassState();
    TPlayer::ResetClassState();
    TLogger::ResetClassState();
    TAccountSystem::ResetClassState();
    TBanSystem::ResetClassState();
    Config = TConfigurationService::GetConfiguration();
    LastPingTime = 0;
}

int TServer::HandleInput()
{
    return 0;  // the console is output-only
}

namespace {

// SIGINT and SIGTERM are blocked in every thread and taken here, so a stop
// never interrupts a handler half-way. A second signal while the world is
// being saved stays pending and is never acted on: the save finishes.
void SignalThread(sigset_t signals)
{
    int sig = 0;
    while (sigwait(&signals, &sig) != 0) {
    }
    TServer::AppendLog(std::string("Received ") + (sig == SIGINT ? "SIGINT" : "SIGTERM") + ", saving and stopping...");
    TServer::SaveOnStop();
    TServer::AppendLog("Server stopped");
    std::fflush(stdout);
    _exit(0);  // the main thread is still running: leave without static destructors
}

void StartSignalThread()
{
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // inherited by every thread started later
    if (!StartDetached([signals] { SignalThread(signals); })) TServer::AbortServer("Failed to start threads!");
}

void DeinitializeENet()
{
    enet_deinitialize();
}

}  // namespace

int TServer::Init()
{
    // A client that vanishes mid-download must not kill the server.
    std::signal(SIGPIPE, SIG_IGN);
    StartSignalThread();

    AppendLog("Initializing ENet...");
    if (enet_initialize() != 0) AbortServer("Failed to intialize ENet!");

    AppendLog("Creating TCP socket...");
    TCPSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (TCPSocket < 0) AbortServer("Failed to create socket!");

    std::atexit(DeinitializeENet);

    AppendLog("Loading config...");
    TConfigurationService::LoadConfigFile();
    Config = TConfigurationService::GetConfiguration();

    AppendLog("Loading lua...");
    TLuaImporter::Init();

    AppendLog("Initializing logging...");
    TLogger::Init();

    AppendLog("Loading account data...");
    TAccountSystem::Init();

    AppendLog("Loading ban list...");
    TBanSystem::Init();

    const uint16_t port = static_cast<uint16_t>(Config->Port & 0xFFFF);
    auto address = TENetAddress::Create(TENetAddress::ENET_HOST_ANY_, port);

    AppendLog("Creating host...");
    // Init never returns, so this local lives until exit; TServer::Host points at it.
    std::unique_ptr<TENetHost> host = TENetHost::Create(address.get(), Config->MaxPlayers, Config->InBandwidth, Config->OutBandwidth);
    if (!host) AbortServer("Failed to create host!");
    Host = host.get();

    AppendLog("Setting up threading environment...");
    {
        int yes = 1;
        ::setsockopt(TCPSocket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        sa.sin_port = htons(port);
        // A backlog of 0 lets the kernel queue a single pending connection: when
        // many clients ask for the world at once, the others' handshakes are
        // dropped and some of them wait forever. Let the kernel queue them all.
        if (::bind(TCPSocket, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
            ::listen(TCPSocket, SOMAXCONN) != 0)
            AppendLog("Failed to listen on TCP port " + std::to_string(port) + ": clients cannot download the world.");
        const int delay = Config->AutoSaveDelay;
        if (!StartDetached(CheckSocket) || !StartDetached([delay] { AutoSave(delay); }))
            AbortServer("Failed to start threads!");
    }

    if (!Config->LoadMap.empty()) {
        AppendLog("Loading map...");
        std::string error;
        std::unique_ptr<TVoxelMap> loaded = TVoxelMap::LoadMap(Config->LoadMap, error);
        if (!loaded) AbortServer(error.empty() ? "Map " + Config->LoadMap + " not found." : error);
        Config->MapWidth = loaded->Width;
        Config->MapHeight = loaded->Height;
        Config->MapDepth = loaded->Depth;
        Map = loaded.release();  // the one world: lives until exit
    } else {
        AppendLog("Generating map...");
        std::string error = TVoxelMap::CheckGenerateSize(Config->MapWidth, Config->MapHeight, Config->MapDepth);
        if (!error.empty()) AbortServer(error);
        std::unique_ptr<TVoxelMap> generated = TVoxelMap::Create(Config->MapWidth, Config->MapHeight, Config->MapDepth);
        if (!generated) AbortServer("Not enough memory for the world.");
        generated->Generate(static_cast<int32_t>(MilliClock()));
        Map = generated.release();
    }

    AppendLog("Server fired up and ready to go");
    LastPingTime = MilliClock();

    for (;;) {
        UpdateENet();
        HandleInput();
        TScheduledBlock::Update();
    }
}
