// The player registry: lookups by name and by ID, joining order, removal.
// Most records are made without a peer (ID 0); the ID test uses a real ENet
// host's peer slots, with no connection.
#include "net/TENet.h"
#include "net/TPlayer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

class TPlayerTest : public ::testing::Test {
protected:
    void SetUp() override { TPlayer::ResetClassState(); }
    void TearDown() override { TPlayer::ResetClassState(); }

    static TPlayer* Add(const std::string& name, int32_t id = 0)
    {
        TPlayer* p = TPlayer::Create(nullptr);
        p->SetName(name);
        p->ID = id;
        return p;
    }
};

TEST_F(TPlayerTest, FindPlayerByNameIgnoresCaseAndNothingElse)
{
    struct Case {
        std::string Stored, Asked;
        bool Found;
    };
    const std::vector<Case> cases = {
        {"ALICE", "alice", true},
        {"alice", "ALICE", true},
        {"Bob", "bob ", false},             // a trailing space is part of the name
        {"Bob", " bob", false},
        {"\xC9tienne", "\xE9tienne", true}, // Latin-1 capital E acute found by its small letter
        {"\xE9tienne", "\xC9TIENNE", true},
        {"Ren\xE9", "rene", false},         // no accent folding
        {"\xD7x", "\xF7x", false},          // 215 (multiplication sign) has no lower-case form
        {"Stra\xDF" "e", "STRASSE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("stored \"" + c.Stored + "\", asked \"" + c.Asked + "\"");
        TPlayer::ResetClassState();
        TPlayer* p = Add(c.Stored);
        EXPECT_EQ(TPlayer::FindPlayerByName(c.Asked), c.Found ? p : nullptr);
    }
}

TEST_F(TPlayerTest, FirstJoinedWinsForNameAndID)
{
    TPlayer* first = Add("Carol", 7);
    TPlayer* second = Add("CAROL", 7);
    EXPECT_EQ(TPlayer::FindPlayerByName("carol"), first);
    EXPECT_EQ(TPlayer::FindPlayerByID(7), first);
    first->Remove();
    EXPECT_EQ(TPlayer::FindPlayerByName("carol"), second);
    EXPECT_EQ(TPlayer::FindPlayerByID(7), second);
}

TEST_F(TPlayerTest, CreateAppendsInJoiningOrderAndIsFoundBeforeItHasAName)
{
    TPlayer* a = Add("a", 1);
    TPlayer* b = TPlayer::Create(nullptr);
    b->ID = 2;
    EXPECT_EQ(TPlayer::FindPlayerByID(2), b);
    EXPECT_EQ(b->Name, "");
    ASSERT_EQ(TPlayer::PlayerList.size(), 2u);
    EXPECT_EQ(TPlayer::PlayerList.front().get(), a);
    EXPECT_EQ(TPlayer::PlayerList.back().get(), b);
}

TEST_F(TPlayerTest, RemoveTakesOnlyThatRecordOut)
{
    Add("a", 1);
    TPlayer* b = Add("b", 2);
    Add("c", 3);
    b->Remove();
    EXPECT_EQ(TPlayer::FindPlayerByID(2), nullptr);
    EXPECT_EQ(TPlayer::FindPlayerByName("b"), nullptr);
    std::vector<std::string> names;
    for (const auto& p : TPlayer::PlayerList) names.push_back(p->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"a", "c"}));
}

TEST_F(TPlayerTest, IDIsNonZeroDistinctPerPeerAndStable)
{
    ASSERT_EQ(enet_initialize(), 0);
    ENetHost* host = enet_host_create(nullptr, 3, 0, 0, 0);
    ASSERT_NE(host, nullptr);
    std::set<int32_t> ids;
    for (size_t i = 0; i < host->peerCount; ++i) {
        ENetPeer* peer = &host->peers[i];
        int32_t id = TPlayer::PointerToInt(peer);
        EXPECT_NE(id, 0);
        EXPECT_EQ(TPlayer::PointerToInt(peer), id);
        TPlayer* p = TPlayer::Create(TENetPeer::CreateFromENetPeer(peer));
        EXPECT_EQ(p->ID, id);
        EXPECT_EQ(TPlayer::FindPlayerByID(id), p);
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), host->peerCount);
    TPlayer::ResetClassState();  // the records hold the peers: drop them before the host
    enet_host_destroy(host);
    enet_deinitialize();
}

}  // namespace
