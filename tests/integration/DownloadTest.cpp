// The world download over TCP as a client meets it: the stream holds exactly
// the world the server loaded, a world whose compressed size fills its last
// piece arrives whole, downloads run side by side, a client that leaves half
// way costs one log line, and connections beyond the cap are closed at once.
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <future>
#include <poll.h>
#include <random>
#include <regex>
#include <sys/socket.h>

using namespace vxtest;

namespace {

const std::string LOST = "Lost TCP connection to player.";

struct LoadedWorld {
    MapFile File;
    std::unique_ptr<ServerProcess> Server;
};

// A server that loads the given map file; the file's content is parsed into File.
::testing::AssertionResult StartWithWorld(const std::string& bytes, LoadedWorld& w, ServerSettings s = LoadingWorld())
{
    if (bytes.empty()) return ::testing::AssertionFailure() << "no map file";
    if (auto parsed = ParseMapFile(bytes, w.File); !parsed) return parsed;
    w.Server = std::make_unique<ServerProcess>(s);
    if (!w.Server->WriteFile(s.LoadMap, bytes)) return ::testing::AssertionFailure() << "cannot write the map";
    return w.Server->StartAndWaitReady();
}

int64_t CellCount(const MapFile& f)
{
    return int64_t{f.Width} * f.Height * f.Depth;
}

::testing::AssertionResult SameWorld(const MapDownloadResult& d, const MapFile& f)
{
    if (!d.Ok) return ::testing::AssertionFailure() << d.Error;
    if (d.Cells != f.Cells) return ::testing::AssertionFailure() << "the cells differ from the map file";
    if (d.ObjectCount != f.RecordCount)
        return ::testing::AssertionFailure() << d.ObjectCount << " records, the file has " << f.RecordCount;
    if (d.Records != f.Records) return ::testing::AssertionFailure() << "the records differ from the map file";
    return ::testing::AssertionSuccess();
}

// The "Compressed map size" figures of the log, in log order.
std::vector<int> LoggedSizes(const ServerProcess& server)
{
    static const std::regex line("Compression time: [0-9]+ms\\. Compressed map size: ([0-9]+)kb\\.");
    std::vector<int> sizes;
    for (const auto& l : server.LogLines()) {
        std::smatch m;
        if (std::regex_match(l, m, line)) sizes.push_back(std::stoi(m[1]));
    }
    return sizes;
}

}  // namespace

TEST(Download, JoinedClientsDownloadingTogetherEachGetTheLoadedWorld)
{
    LoadedWorld w;
    ASSERT_TRUE(StartWithWorld(GenerateMapFile(7, 128, 32, 128), w));
    ASSERT_GT(w.File.Compressed.size(), 2u * 5120) << "several pieces wanted";
    ASSERT_GT(w.File.RecordCount * 24, 5120) << "records across piece boundaries wanted";

    TestClient ann(w.Server->Port());
    JoinResult j = ann.Join("Ann");
    ASSERT_TRUE(j.Admitted) << j.Error;
    ASSERT_EQ(j.Map.Width, 128);
    ASSERT_EQ(j.Map.Height, 32);
    ASSERT_EQ(j.Map.Depth, 128);

    const uint16_t port = w.Server->Port();
    const int64_t cells = int64_t{j.Map.Width} * j.Map.Height * j.Map.Depth;
    std::vector<std::future<MapDownloadResult>> running;
    for (int i = 0; i < 3; ++i)
        running.push_back(std::async(std::launch::async, [port, cells] { return DownloadMap(port, cells); }));
    std::vector<MapDownloadResult> results;
    for (auto& r : running) results.push_back(r.get());

    for (const auto& d : results) {
        EXPECT_TRUE(SameWorld(d, w.File));
        EXPECT_EQ(d.Cells.size(), static_cast<size_t>(cells));
    }
    ASSERT_TRUE(w.Server->WaitForLogLine("Compressed map size"));
    std::vector<int> sizes = LoggedSizes(*w.Server);
    ASSERT_EQ(sizes.size(), 3u) << "one line per download";
    for (int kb : sizes) EXPECT_EQ(kb, results[0].CompressedLength / 1024);
    EXPECT_EQ(w.Server->CountLogLines(LOST), 0);
}

// The pieces are 5120 bytes: a compressed world of exactly two pieces must
// neither lose its end nor gain an empty piece.
TEST(Download, WorldFillingItsLastPieceExactlyArrivesWhole)
{
    const int32_t W = 64, H = 32, D = 64;
    const size_t target = 2 * 5120;
    // Random cells barely compress, so one more random cell adds about a byte
    // to the compressed size: find the prefix length near the target by
    // halving, then try the lengths around it one by one.
    std::vector<uint8_t> cells(size_t(W) * H * D);
    auto sizeWith = [&](uint32_t seed, size_t n) {
        std::mt19937 random(seed);
        std::fill(cells.begin(), cells.end(), 0);
        for (size_t i = 0; i < n; ++i) {
            int k = static_cast<int>(random() % 256);
            if ((k >= 20 && k <= 23) || k == 30 || k == 31) k = 1;  // object kinds would add records
            cells[i] = static_cast<uint8_t>(k);
        }
        return Compress7(cells).size();
    };
    size_t size = 0;
    for (uint32_t seed = 1; seed <= 5 && size != target; ++seed) {
        size_t lo = 0, hi = target;
        while (lo + 1 < hi) {
            size_t mid = (lo + hi) / 2;
            (sizeWith(seed, mid) < target ? lo : hi) = mid;
        }
        for (size_t n = lo > 100 ? lo - 100 : 0; n < lo + 100 && size != target; ++n) size = sizeWith(seed, n);
    }
    ASSERT_EQ(size, target) << "no world of exactly two pieces found";

    LoadedWorld w;
    ASSERT_TRUE(StartWithWorld(MapFileBytes(W, H, D, cells), w));
    MapDownloadResult d = DownloadMap(w.Server->Port(), CellCount(w.File));
    ASSERT_TRUE(SameWorld(d, w.File));
    EXPECT_EQ(d.CompressedLength, static_cast<int32_t>(target));
    EXPECT_EQ(d.ObjectCount, 0);
    EXPECT_EQ(d.Raw.size(), 4 + target + 4) << "nothing after the count of 0";
    ASSERT_TRUE(w.Server->WaitForLogLine("Compressed map size"));
    EXPECT_EQ(LoggedSizes(*w.Server), std::vector<int>{10});
}

TEST(Download, ClientLeavingHalfWayIsLoggedOnceAndOthersAreStillServed)
{
    LoadedWorld w;
    ASSERT_TRUE(StartWithWorld(GenerateMapFile(7, 128, 32, 128), w));
    ASSERT_GT(w.File.Compressed.size(), 2u * 5120);

    // Into the second piece, then a reset.
    ASSERT_TRUE(AbortDownloadAfter(w.Server->Port(), 6000));
    ASSERT_TRUE(w.Server->WaitForLogLine(LOST));

    MapDownloadResult d = DownloadMap(w.Server->Port(), CellCount(w.File));
    EXPECT_TRUE(SameWorld(d, w.File));
    ASSERT_TRUE(w.Server->WaitForLogLine("Compressed map size"));
    EXPECT_EQ(w.Server->CountLogLines(LOST), 1);
    EXPECT_EQ(LoggedSizes(*w.Server).size(), 1u) << "the aborted download logs no size";
    EXPECT_TRUE(ServerAnswers(w.Server->Port()));
}

// MaxPlayers 1 allows two downloads at a time. A third connection is closed
// without a byte while the two go on; once they end, downloads work again.
TEST(Download, ConnectionsBeyondTwiceMaxPlayersAreClosedAtOnce)
{
    ServerSettings s = LoadingWorld();
    s.MaxPlayers = 1;
    LoadedWorld w;
    // About 13 paced pieces: each download runs over a second.
    ASSERT_TRUE(StartWithWorld(GenerateMapFile(7, 256, 32, 256), w, s));
    const uint16_t port = w.Server->Port();

    StalledDownload stalled(port);
    ASSERT_TRUE(stalled.Connected());
    int reader = ConnectTcp(port, 3000);
    ASSERT_GE(reader, 0);
    std::vector<uint8_t> raw;
    auto readSome = [&](size_t atLeast, int timeoutMs) {
        uint8_t buf[65536];
        while (raw.size() < atLeast) {
            pollfd p{reader, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) != 1) return false;
            ssize_t n = recv(reader, buf, sizeof buf, 0);
            if (n <= 0) return n == 0;
            raw.insert(raw.end(), buf, buf + n);
        }
        return true;
    };
    // Its first bytes show the reader holds the second slot (the stalled one, accepted first, the first).
    ASSERT_TRUE(readSome(4, 5000));

    MapDownloadResult refused = DownloadMap(port, -1, 10000);
    EXPECT_FALSE(refused.Ok);
    EXPECT_TRUE(refused.Raw.empty()) << refused.Raw.size() << " bytes sent past the cap";
    EXPECT_EQ(refused.Error.find("timed out"), std::string::npos) << refused.Error;

    ASSERT_TRUE(readSome(SIZE_MAX, 30000));  // to the end of the stream
    close(reader);
    EXPECT_TRUE(SameWorld(ParseMapStream(raw, CellCount(w.File)), w.File)) << "the earlier download went on";

    stalled.Close();
    EXPECT_TRUE(SameWorld(DownloadMap(port, CellCount(w.File)), w.File)) << "the slots are free again";
}

// A client that connects and never reads is dropped once the server has made
// no progress sending to it for the send time-out (30 s): the line is logged
// once per client and their slots serve new downloads. This test waits that
// long on purpose.
TEST(Download, ClientThatNeverReadsIsDroppedAfterTheSendTimeout)
{
    const int32_t W = 128, H = 32, D = 128;
    // Random cells do not compress: far more than the sockets' buffers hold.
    std::vector<uint8_t> cells(size_t(W) * H * D);
    std::mt19937 random(3);
    for (auto& c : cells) {
        int k = static_cast<int>(random() % 256);
        c = static_cast<uint8_t>((k >= 20 && k <= 23) || k == 30 || k == 31 ? 1 : k);
    }
    ServerSettings s = LoadingWorld();
    s.MaxPlayers = 1;  // two downloads at a time
    LoadedWorld w;
    ASSERT_TRUE(StartWithWorld(MapFileBytes(W, H, D, cells), w, s));
    const uint16_t port = w.Server->Port();

    StalledDownload first(port), second(port);
    ASSERT_TRUE(first.Connected());
    ASSERT_TRUE(second.Connected());
    MapDownloadResult refused = DownloadMap(port, -1, 5000);
    EXPECT_TRUE(refused.Raw.empty()) << "both slots are held by the stalled clients";

    // Both stay connected: only the server's time-out can end their downloads.
    ASSERT_TRUE(w.Server->WaitForLogLine(LOST, 60000));
    for (int i = 0; i < 100 && w.Server->CountLogLines(LOST) < 2; ++i) usleep(100 * 1000);
    EXPECT_EQ(w.Server->CountLogLines(LOST), 2);
    // A whole download of this world takes ten paced seconds: its first piece shows the slot serves again.
    EXPECT_TRUE(AbortDownloadAfter(port, 5120)) << "the slots serve again";
    EXPECT_TRUE(ServerAnswers(port));
}
