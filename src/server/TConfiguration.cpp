/*
 * Builds a settings record from explicit values, copying each argument into the field of the same
 * name with no check or clamping, so any limit (such as the low 16 bits of Port) applies only
 * where the record is used. The caller owns the result.
 */
#include "server/TConfiguration.h"

std::unique_ptr<TConfiguration> TConfiguration::Create(int32_t inBandwidth, int32_t outBandwidth, int32_t maxPlayers,
                                                       int32_t mapWidth, int32_t mapHeight, int32_t mapDepth,
                                                       int32_t port, const std::string& adminPassword,
                                                       const std::string& loadMap, int32_t autoSaveDelay)
{
    auto c = std::make_unique<TConfiguration>();
    c->InBandwidth = inBandwidth;
    c->OutBandwidth = outBandwidth;
    c->MaxPlayers = maxPlayers;
    c->MapWidth = mapWidth;
    c->MapHeight = mapHeight;
    c->MapDepth = mapDepth;
    c->Port = port;
    c->AdminPassword = adminPassword;
    c->LoadMap = loadMap;
    c->AutoSaveDelay = autoSaveDelay;
    return c;
}
