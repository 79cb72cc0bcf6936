// server/TConfiguration.h — the settings record. One per process: the very
// object TConfigurationService holds and TServer::Config points to. Written by
// the main thread at start-up; afterwards only LoadMap changes, under the save lock.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

class TConfiguration {
public:
    int32_t InBandwidth = 0;    // bytes per second, 0 = no limit
    int32_t OutBandwidth = 0;
    int32_t MaxPlayers = 0;     // ENet peer slots
    int32_t MapWidth = 0;
    int32_t MapHeight = 0;
    int32_t MapDepth = 0;
    int32_t Port = 0;           // UDP and TCP; only the low 16 bits take effect
    std::string AdminPassword;
    std::string LoadMap;        // map file to load at start-up; empty: generate
    int32_t AutoSaveDelay = 0;  // seconds; 0 or less: no autosave

    static std::unique_ptr<TConfiguration> Create(int32_t inBandwidth, int32_t outBandwidth, int32_t maxPlayers,
                                                  int32_t mapWidth, int32_t mapHeight, int32_t mapDepth, int32_t port,
                                                  const std::string& adminPassword, const std::string& loadMap,
                                                  int32_t autoSaveDelay);
};
