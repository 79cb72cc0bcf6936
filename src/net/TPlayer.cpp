/*
 * Keeps every player record in one list owned by the class. Lookups scan it front to back, and
 * records are freed only through Remove or ResetClassState.
 */
#include "net/TPlayer.h"

#include "common/Text.h"
#include "net/TENet.h"

std::list<std::unique_ptr<TPlayer>> TPlayer::PlayerList;

void TPlayer::ResetClassState()
{
    PlayerList.clear();
}

int32_t TPlayer::PointerToInt(const void* enetPeer)
{
    if (!enetPeer) return 0;
    auto* peer = static_cast<const ENetPeer*>(enetPeer);
    // Pointer subtraction gives the slot index in the host's peer array, so the peer at peers[5]
    // gets ID 6.
    return static_cast<int32_t>(peer - peer->host->peers) + 1;
}

TPlayer* TPlayer::Create(std::shared_ptr<TENetPeer> peer)
{
    auto p = std::make_unique<TPlayer>();
    // Without a peer the ID is 0, which no connected peer can have.
    p->ID = peer ? PointerToInt(peer->Original) : 0;
    p->Peer = std::move(peer);
    PlayerList.push_back(std::move(p));
    return PlayerList.back().get();
}

TPlayer* TPlayer::FindPlayerByID(int32_t id)
{
    for (auto& p : PlayerList)
        if (p->ID == id) return p.get();
    return nullptr;
}

TPlayer* TPlayer::FindPlayerByName(const std::string& name)
{
    // Both names go through LowerCase, so "Bob" finds a player named "bOB".
    std::string wanted = LowerCase(name);
    for (auto& p : PlayerList)
        if (LowerCase(p->Name) == wanted) return p.get();
    return nullptr;
}

int TPlayer::Remove()
{
    for (auto it = PlayerList.begin(); it != PlayerList.end(); ++it) {
        if (it->get() == this) {
            PlayerList.erase(it);  // frees this record: callers touch it no more
            return 0;
        }
    }
    return 0;
}
