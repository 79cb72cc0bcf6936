// server/TServerState.cpp — the server-wide state that every subsystem shares.
// The rest of TServer is defined next to the subsystem it belongs to.
#include "server/TServer.h"
#include "server/TConfigurationService.h"

TConfiguration* TServer::Config = nullptr;
TENetHost* TServer::Host = nullptr;
int TServer::TCPSocket = -1;
std::mutex TServer::SaveLock;
std::recursive_mutex TServer::MapMutex;
std::recursive_mutex TServer::LogMutex;
std::atomic<TVoxelMap*> TServer::Map{nullptr};
uint32_t TServer::LastPingTime = 0;
FILE* TServer::LogStream = nullptr;
bool TServer::LogOpenAttempted = false;
