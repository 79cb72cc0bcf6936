// Modification log: the file layout byte for byte, appearances and their
// records across joins, leaves and Clear, Load over sound and damaged files,
// and a save thread running against edits.
#include "AdminTestDir.h"

#include "common/TextFile.h"
#include "net/TENet.h"

#include <arpa/inet.h>
#include <atomic>
#include <ctime>
#include <thread>

namespace {

class AdminLog : public AdminTest {
protected:
    // A modify record is six little-endian 32-bit fields, 24 bytes: the action type, then x, y, z,
    // kind and time.
    std::string Record(int32_t x, int32_t y, int32_t z, int32_t kind, int32_t time)
    {
        return Int32LE(TLogger::ACTION_MODIFY) + Int32LE(x) + Int32LE(y) + Int32LE(z) + Int32LE(kind) + Int32LE(time);
    }

    static const std::vector<TLogAction>& ActionsOf(size_t appearance)
    {
        // Looks the actions up by the appearance's pointer; at() throws if the index or the key is
        // missing, which fails the test.
        return TLogger::ActionMap.at(TLogger::LoggedPlayers.at(appearance).get());
    }

    std::string SaveToBytes()
    {
        // A failed save is reported, yet the file is still read, so later byte checks fail as
        // well.
        EXPECT_TRUE(TLogger::Save("out.log"));
        return ReadFile("out.log");
    }
};

TEST_F(AdminLog, PeriodWithoutPlayersSavesFourZeroBytes)
{
    TLogger::Init();
    // With no appearances the log is just a zero player count.
    EXPECT_EQ(SaveToBytes(), std::string(4, '\0'));
    EXPECT_EQ(FileMode("out.log"), 0644);
}

TEST_F(AdminLog, FileLayoutByteForByte)
{
    TPlayer* ann = TPlayer::Create(nullptr);
    ann->SetName("Ann\xE9");
    TPlayer* ben = TPlayer::Create(nullptr);
    ben->SetName("ben");

    time_t before = std::time(nullptr);
    TLogger::AddPlayer(ann, "h.example");
    TLogger::AddPlayer(ben);  // no peer address: empty host text
    TLogger::LogMapModify(ann, -1, 2, 3, 300);  // kind above 255 kept whole
    TLogger::LogMapModify(ann, 4, 5, 6, -7);
    TLogger::RemovePlayer(ben);  // joined, edited nothing, left: still listed
    time_t after = std::time(nullptr);

    const auto& actions = ActionsOf(0);
    ASSERT_EQ(actions.size(), 2u);
    // Times are taken from the records, and bracketing them by before and after shows they are
    // clock seconds.
    int32_t t1 = actions[0].Fields[5], t2 = actions[1].Fields[5];
    EXPECT_GE(t1, before);
    EXPECT_LE(t2, after);

    // Count, then per appearance a name line, a host line, an action count and its records:
    // 4+6+11+4+24+24 for Ann and 5+2+4 for ben, 84 bytes.
    std::string expected = Int32LE(2) + "Ann\xE9\r\nh.example\r\n" + Int32LE(2) + Record(-1, 2, 3, 300, t1) +
                           Record(4, 5, 6, -7, t2) + "ben\r\n\r\n" + Int32LE(0);
    EXPECT_EQ(SaveToBytes(), expected);
}

TEST_F(AdminLog, HostTextComesFromThePeerAddress)
{
    auto peer = std::make_shared<TENetPeer>();
    peer->Address = TENetAddress::Create(inet_addr("127.0.0.1"), 40000);
    TPlayer* p = TPlayer::Create(peer);
    p->SetName("loop");
    TLogger::AddPlayer(p);
    ASSERT_EQ(TLogger::LoggedPlayers.size(), 1u);
    // Without a host argument the host text is the peer address in string form.
    EXPECT_EQ(TLogger::LoggedPlayers[0]->Host, peer->Address->ToString());
    EXPECT_EQ(TLogger::LoggedPlayers[0]->Name, "loop");
}

TEST_F(AdminLog, EveryJoinIsANewAppearanceAndLeavingStopsTheRecords)
{
    TPlayer* p = TPlayer::Create(nullptr);
    p->SetName("Old");
    TLogger::AddPlayer(p, "h");
    TLogger::LogMapModify(p, 1, 1, 1, 1);
    p->SetName("New");  // the appearance keeps the name it joined with
    TLogger::AddPlayer(p, "h");
    TLogger::LogMapModify(p, 2, 2, 2, 2);
    TLogger::LogMapModify(p, 3, 3, 3, 3);
    TLogger::RemovePlayer(p);
    // After RemovePlayer, edits by that player and by a null player are not logged.
    TLogger::LogMapModify(p, 4, 4, 4, 4);
    TLogger::LogMapModify(nullptr, 5, 5, 5, 5);

    ASSERT_EQ(TLogger::LoggedPlayers.size(), 2u);
    EXPECT_EQ(TLogger::LoggedPlayers[0]->Name, "Old");
    EXPECT_EQ(TLogger::LoggedPlayers[1]->Name, "New");
    ASSERT_EQ(ActionsOf(0).size(), 1u);
    ASSERT_EQ(ActionsOf(1).size(), 2u);
    EXPECT_EQ(ActionsOf(1)[1].Fields[1], 3);
    // PlayerMap links connected players to their current appearance; it is empty once the only
    // player has left.
    EXPECT_TRUE(TLogger::PlayerMap.empty());
}

TEST_F(AdminLog, ClearForgetsConnectedPlayersUntilTheyJoinAgain)
{
    TPlayer* p = TPlayer::Create(nullptr);
    p->SetName("stay");
    TLogger::AddPlayer(p, "h");
    TLogger::LogMapModify(p, 1, 2, 3, 4);
    TLogger::Clear();
    // Clear unlinked the player, so this edit is dropped and Save writes only a zero count.
    TLogger::LogMapModify(p, 5, 6, 7, 8);
    EXPECT_EQ(SaveToBytes(), std::string(4, '\0'));

    TLogger::AddPlayer(p, "h");
    TLogger::LogMapModify(p, 9, 9, 9, 9);
    ASSERT_EQ(TLogger::LoggedPlayers.size(), 1u);
    ASSERT_EQ(ActionsOf(0).size(), 1u);
    EXPECT_EQ(ActionsOf(0)[0].Fields[1], 9);
}

TEST_F(AdminLog, FailedSaveKeepsTheLogAndSaveAndClearClearsOnlyOnSuccess)
{
    TPlayer* p = TPlayer::Create(nullptr);
    TLogger::AddPlayer(p, "h");
    TLogger::LogMapModify(p, 1, 2, 3, 4);

    // The Logs directory does not exist yet, so both saves fail and every map is left as it was.
    EXPECT_FALSE(TLogger::Save("Logs/missing-dir.log"));
    EXPECT_FALSE(TLogger::SaveAndClear("Logs/missing-dir.log"));
    EXPECT_EQ(TLogger::LoggedPlayers.size(), 1u);
    EXPECT_EQ(TLogger::PlayerMap.size(), 1u);

    // The bytes are taken before SaveAndClear so its output can be compared with them.
    std::string bytes = SaveToBytes();
    std::filesystem::create_directory("Logs");
    EXPECT_TRUE(TLogger::SaveAndClear("Logs/a.log"));
    EXPECT_EQ(ReadFile("Logs/a.log"), bytes);
    EXPECT_TRUE(TLogger::LoggedPlayers.empty());
    EXPECT_TRUE(TLogger::PlayerMap.empty());
    EXPECT_TRUE(TLogger::ActionMap.empty());
}

TEST_F(AdminLog, LoadAddsAFileUnlinkedToPlayersAndSavesItBackUnchanged)
{
    TPlayer* p = TPlayer::Create(nullptr);
    p->SetName("ann");
    TLogger::AddPlayer(p, "h.example");
    TLogger::LogMapModify(p, 10, 20, 30, 40);
    TLogger::AddPlayer(TPlayer::Create(nullptr), "");
    std::string original = SaveToBytes();

    TLogger::ResetClassState();
    // Loaded appearances are linked to no connected player, so the next edit by p is dropped.
    EXPECT_EQ(TLogger::Load("out.log"), 0);
    EXPECT_TRUE(TLogger::PlayerMap.empty());
    TLogger::LogMapModify(p, 1, 1, 1, 1);  // not linked: not logged
    EXPECT_EQ(SaveToBytes(), original);

    // Load adds to what is there.
    EXPECT_EQ(TLogger::Load("out.log"), 0);
    // Loading the two-appearance file a second time appends two more; a missing file also returns
    // 0 and adds nothing.
    EXPECT_EQ(TLogger::LoggedPlayers.size(), 4u);
    EXPECT_EQ(TLogger::Load("no-such.log"), 0);
    EXPECT_EQ(TLogger::LoggedPlayers.size(), 4u);
}

TEST_F(AdminLog, RecordOfAnotherTypeHoldsItsTypeAlone)
{
    // One appearance with three actions: a lone type word 7, a modify record, then a lone -2; only
    // ACTION_MODIFY records carry more than their type.
    std::string file = Int32LE(1) + "n\r\nh\r\n" + Int32LE(3) + Int32LE(7) + Record(1, 2, 3, 4, 5) + Int32LE(-2);
    WriteFile("in.log", file);
    ASSERT_EQ(TLogger::Load("in.log"), 0);
    const auto& actions = ActionsOf(0);
    ASSERT_EQ(actions.size(), 3u);
    EXPECT_EQ(actions[0].Length(), 1);
    EXPECT_EQ(actions[0].Fields[0], 7);
    EXPECT_EQ(actions[1].Length(), 6);
    EXPECT_EQ(actions[1].Fields[4], 4);
    EXPECT_EQ(actions[2].Fields[0], -2);
    EXPECT_EQ(SaveToBytes(), file);
}

TEST_F(AdminLog, DamagedFilesAddNothing)
{
    const std::string player = "n\r\nh\r\n";
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty file", ""},
        {"short count", std::string(3, '\0')},
        {"negative player count", Int32LE(-1)},
        {"player count beyond the file", Int32LE(0x7FFFFFFF)},
        {"player block missing", Int32LE(1)},
        {"action count missing", Int32LE(1) + player},
        {"action count cut short", Int32LE(1) + player + "\x01\x00"},
        {"negative action count", Int32LE(1) + player + Int32LE(-5)},
        {"action count beyond the file", Int32LE(1) + player + Int32LE(0x7FFFFFFF)},
        {"record cut short", Int32LE(1) + player + Int32LE(1) + Record(1, 2, 3, 4, 5).substr(0, 20)},
        {"second player missing", Int32LE(2) + player + Int32LE(0)},
        {"lines without a line end", Int32LE(1) + "n\r\nh"},
    };

    TPlayer* p = TPlayer::Create(nullptr);
    TLogger::AddPlayer(p, "before");
    TLogger::LogMapModify(p, 1, 2, 3, 4);
    std::string before = SaveToBytes();
    // Each damaged file must return -1 and leave the earlier log byte-equal, so a partial load
    // never adds anything.
    for (const auto& c : cases) {
        WriteFile("bad.log", c.bytes);
        EXPECT_EQ(TLogger::Load("bad.log"), -1) << c.what;
        EXPECT_EQ(SaveToBytes(), before) << c.what;
    }
}

TEST_F(AdminLog, SaveOnAnotherThreadSeesWholeRecordsOnly)
{
    std::filesystem::create_directory("Logs");
    TPlayer* p = TPlayer::Create(nullptr);
    p->SetName("n");
    TLogger::AddPlayer(p, "h");
    std::atomic<bool> done{false};
    std::atomic<int> saves{0};
    // Saves rotate over four names while the main thread keeps logging edits.
    std::thread saver([&] {
        for (int n = 0; !done; ++n) {
            std::string path = "Logs/" + std::to_string(n % 4) + ".log";
            if (!TLogger::Save(path)) continue;
            std::string bytes = ReadFile(path);
            // P = 1, the "n" and "h" lines, A, then exactly A whole records.
            uint32_t a = 0;
            // The action count sits at byte 10: four count bytes, then "n\r\n" and "h\r\n" at
            // three bytes each; a whole file is 14 + 24 × A bytes.
            for (int i = 0; i < 4 && 10u + i < bytes.size(); ++i) a |= uint32_t(uint8_t(bytes[10 + i])) << (8 * i);
            EXPECT_EQ(bytes.size(), 14u + size_t(a) * 24u);
            ++saves;
        }
    });
    int edits = 0;
    // At least 20000 edits, and more until five saves succeed, so saves overlap edits.
    for (; edits < 20000 || saves < 5; ++edits) TLogger::LogMapModify(p, edits, 0, 0, 1);
    done = true;
    saver.join();
    // No edit was lost while saves ran.
    EXPECT_EQ(ActionsOf(0).size(), size_t(edits));
}

}  // namespace
