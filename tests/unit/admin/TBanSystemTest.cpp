// Ban list: which entries ban which host, the rules of BanList.dat, and the
// player-facing calls over a real peer address.
#include "AdminTestDir.h"

#include "common/TextFile.h"
#include "net/TENet.h"

#include <arpa/inet.h>

namespace {

class AdminBans : public AdminTest {};

// One row: the ban entry, the host's reverse name and dotted address as a lookup would report
// them, and whether the entry should ban.
struct MatchCase {
    const char* what;
    std::string entry, reverseName, dotted;
    bool banned;
};

TEST_F(AdminBans, EntryMatchesTheReverseNameOrTheDottedAddressWholeAndIgnoringCase)
{
    // Matching is whole-string and case-blind, Latin-1 capitals included; prefixes, suffixes,
    // wildcards and trailing spaces never match, and an empty entry matches only empty host text.
    const MatchCase cases[] = {
        {"reverse name", "host.example.org", "host.example.org", "192.0.2.7", true},
        {"reverse name typed in capitals", "HOST.Example.ORG", "host.example.org", "192.0.2.7", true},
        {"reverse name reported in capitals", "host.example.org", "Host.Example.Org", "192.0.2.7", true},
        {"Latin-1 capitals", "\xC0rbol.example", "\xE0rbol.example", "192.0.2.7", true},
        {"dotted address of a host that has a name", "192.0.2.7", "host.example.org", "192.0.2.7", true},
        {"dotted address of a host without a name", "192.0.2.7", "192.0.2.7", "192.0.2.7", true},
        {"another address", "192.0.2.70", "host.example.org", "192.0.2.7", false},
        {"prefix of the name", "host.example", "host.example.org", "192.0.2.7", false},
        {"suffix of the name", "example.org", "host.example.org", "192.0.2.7", false},
        {"no wildcards", "*.example.org", "host.example.org", "192.0.2.7", false},
        {"prefix of the address", "192.0.2", "192.0.2.7", "192.0.2.7", false},
        {"trailing space counts", "192.0.2.7 ", "192.0.2.7", "192.0.2.7", false},
        {"empty entry against a real host", "", "host.example.org", "192.0.2.7", false},
        {"empty entry against an empty host text", "", "", "", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TBanSystem::Matches(c.entry, c.reverseName, c.dotted), c.banned) << c.what;
        // The entry sits behind an unrelated one, so HostBanned must scan past a miss to find it.
        TBanSystem::Bans = {"someone.else", c.entry};
        EXPECT_EQ(TBanSystem::HostBanned(c.reverseName, c.dotted), c.banned) << c.what << " (in a list)";
    }
}

TEST_F(AdminBans, FileKeepsOrderCaseDuplicatesAndEmptyEntries)
{
    // LF, CR LF, a NUL end and a stray CR, as the common line rule reads them.
    static const char bytes[] = "First.Host\r\n\n1.2.3.4\0dup\r\ndu\rp\n";
    WriteFile(TBanSystem::BAN_FILE, std::string(bytes, sizeof bytes - 1));
    TBanSystem::Init();
    // Five entries: the blank line stays as an empty entry, the stray CR in "du\rp" is dropped,
    // and both "dup" entries remain.
    EXPECT_EQ(TBanSystem::Bans, (std::vector<std::string>{"First.Host", "", "1.2.3.4", "dup", "dup"}));
    // The empty entry bans a host whose texts are both empty.
    EXPECT_TRUE(TBanSystem::HostBanned("", ""));

    TBanSystem::AddBanHost("Typed.In.CAPS");
    // Each save rewrites every entry with CR LF in stored order, keeping the typed capitals.
    EXPECT_EQ(ReadFile(TBanSystem::BAN_FILE), "First.Host\r\n\r\n1.2.3.4\r\ndup\r\ndup\r\nTyped.In.CAPS\r\n");
    // The ban list is saved readable by everyone, unlike the owner-only Accounts.dat.
    EXPECT_EQ(FileMode(TBanSystem::BAN_FILE), 0644);
    EXPECT_TRUE(TBanSystem::HostBanned("typed.in.caps", "5.6.7.8"));

    TBanSystem::ResetClassState();
    TBanSystem::Init();
    // The reload counts six entries, the empty one included.
    EXPECT_EQ(TBanSystem::Bans.size(), 6u);
}

TEST_F(AdminBans, MissingFileMeansNoBans)
{
    TBanSystem::Init();
    EXPECT_TRUE(TBanSystem::Bans.empty());
    EXPECT_FALSE(TBanSystem::HostBanned("", ""));
    EXPECT_FALSE(FileExists(TBanSystem::BAN_FILE));
}

TEST_F(AdminBans, RemoveBanTakesTheFirstLowerCasedMatchOnly)
{
    TBanSystem::AddBanHost("Evil.Host");
    TBanSystem::AddBanHost("other");
    TBanSystem::AddBanHost("evil.host");

    // The text given is not lower-cased, so capitals find nothing and the
    // file is not rewritten.
    std::filesystem::remove(TBanSystem::BAN_FILE);
    // With the file deleted first, its absence afterwards shows RemoveBan wrote nothing.
    TBanSystem::RemoveBan("Evil.Host");
    EXPECT_EQ(TBanSystem::Bans.size(), 3u);
    EXPECT_FALSE(FileExists(TBanSystem::BAN_FILE));

    TBanSystem::RemoveBan("evil.host");
    // Stored entries are lower-cased before the compare, so "Evil.Host" was the first match and
    // only it went.
    EXPECT_EQ(TBanSystem::Bans, (std::vector<std::string>{"other", "evil.host"}));
    EXPECT_EQ(ReadFile(TBanSystem::BAN_FILE), "other\r\nevil.host\r\n");
    EXPECT_TRUE(TBanSystem::HostBanned("EVIL.HOST", "1.2.3.4")) << "the duplicate alone still bans";
}

TEST_F(AdminBans, BanningAPlayerStoresItsHostTextAndBansItsAddress)
{
    auto peer = std::make_shared<TENetPeer>();
    // Loopback on port 40000; inet_addr returns the address in network byte order.
    peer->Address = TENetAddress::Create(inet_addr("127.0.0.1"), 40000);
    TPlayer* player = TPlayer::Create(peer);
    TPlayer* addressless = TPlayer::Create(nullptr);

    EXPECT_FALSE(TBanSystem::PlayerBanned(player));
    std::string host = TBanSystem::AddBan(player);
    // AddBan returns and stores the string form of the peer address.
    EXPECT_EQ(host, peer->Address->ToString());
    EXPECT_EQ(ReadFile(TBanSystem::BAN_FILE), host + "\r\n");
    EXPECT_TRUE(TBanSystem::PlayerBanned(player));

    // Whatever name the resolver gives, the dotted address bans as well.
    TBanSystem::ResetClassState();
    // The list is cleared and refilled with the dotted address alone, so the ban cannot come from
    // the reverse name.
    TBanSystem::AddBanHost("127.0.0.1");
    EXPECT_TRUE(TBanSystem::PlayerBanned(player));
    TBanSystem::Bans = {"127.0.0.2"};
    EXPECT_FALSE(TBanSystem::PlayerBanned(player));

    // A record without a peer address has no host text: never banned, bans nothing.
    TBanSystem::Bans = {""};
    EXPECT_FALSE(TBanSystem::PlayerBanned(addressless));
    EXPECT_EQ(TBanSystem::AddBan(addressless), "");
    // AddBan on an addressless player adds nothing, and the lone empty entry still does not ban
    // it.
    EXPECT_EQ(TBanSystem::Bans.size(), 1u);
    EXPECT_FALSE(TBanSystem::PlayerBanned(nullptr));
}

TEST_F(AdminBans, FailedSaveKeepsTheBanInMemory)
{
    std::filesystem::create_directory(TBanSystem::BAN_FILE);
    TBanSystem::AddBanHost("1.2.3.4");
    // The reverse name "x" misses, but the dotted address matches the in-memory entry kept after
    // the failed save.
    EXPECT_TRUE(TBanSystem::HostBanned("x", "1.2.3.4"));
    EXPECT_TRUE(std::filesystem::is_directory(TBanSystem::BAN_FILE));
}

}  // namespace
