// Start-up as an operator meets it: the default settings file, the log lines in
// order, the fatal exits and their texts, the port, a saved world chosen with
// LoadMap, and the block catalogue's errors.
#include "MapDownload.h"
#include "ServerProcess.h"
#include "TestClient.h"
#include "TestPaths.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vxtest;

namespace {

std::vector<std::string> SplitCrLf(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        lines.push_back(text.substr(start, p - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The server's log lines that are one of the given texts, in log order.
std::vector<std::string> KnownLines(const std::vector<std::string>& log, const std::vector<std::string>& known)
{
    std::vector<std::string> out;
    for (const auto& l : log)
        if (std::find(known.begin(), known.end(), l) != known.end()) out.push_back(l);
    return out;
}

// Waits for a fatal start-up error, then shows the process waits for Enter and
// ends with status 0 once standard input closes.
void ExpectAbort(ServerProcess& server, const std::string& reason)
{
    ASSERT_TRUE(server.WaitForLogLine("Server error: " + reason));
    EXPECT_EQ(server.LogLines().back(), "Server error: " + reason);
    ASSERT_TRUE(server.WaitForConsole("Aborting server. Press Enter to continue\r\n"));
    EXPECT_EQ(server.RawLog().find("Aborting server"), std::string::npos) << "the notice goes to the console only";
    EXPECT_EQ(server.WaitExit(300), -1) << "the server must wait for Enter";
    server.CloseStdin();
    EXPECT_EQ(server.WaitExit(10000), 0);
}

}  // namespace

// Port 16000 is the default: the two servers in this test run one after the other.
TEST(Startup, FreshStartWritesDefaultsLogsStepsInOrderAndServesDefaultPort)
{
    ServerSettings s;
    s.WriteConfig = false;
    {
        ServerProcess server(s);
        ASSERT_TRUE(server.StartAndWaitReady());
        EXPECT_TRUE(ServerAnswers(16000));

        std::vector<std::string> lines = SplitCrLf(server.ReadFile("Config.ini"));
        ASSERT_EQ(lines.size(), 10u);
        const std::vector<std::string> fixed = {"Port = 16000", "InBandwidth = 0", "OutBandwidth = 0",
                                                "MaxPlayers = 64", "MapWidth = 512", "MapHeight = 64",
                                                "MapDepth = 512"};
        for (size_t i = 0; i < fixed.size(); ++i) EXPECT_EQ(lines[i], fixed[i]);
        const std::string prefix = "AdminPassword = ";
        ASSERT_EQ(lines[7].rfind(prefix, 0), 0u);
        std::string password = lines[7].substr(prefix.size());
        EXPECT_GE(password.size(), 8u);
        EXPECT_EQ(password.find_first_not_of("0123456789"), std::string::npos) << password;
        EXPECT_EQ(lines[8], "LoadMap = ");
        EXPECT_EQ(lines[9], "AutoSaveDelay = 900");

        struct stat st {};
        ASSERT_EQ(::stat(server.Path("Config.ini").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "Config.ini holds the administrator password";

        const std::vector<std::string> steps = {"Initializing ENet...", "Creating TCP socket...", "Loading config...",
                                                "Loading lua...", "Initializing logging...",
                                                "Loading account data...", "Loading ban list...", "Creating host...",
                                                "Setting up threading environment...", "Generating map...",
                                                "Server fired up and ready to go"};
        EXPECT_EQ(KnownLines(server.LogLines(), steps), steps);
        EXPECT_EQ(server.LogLines().front(), "Initializing ENet...");

        // The generated world has the default size.
        TestClient c(16000);
        JoinResult j = c.Join("Ann");
        ASSERT_TRUE(j.Admitted) << j.Error;
        EXPECT_EQ(j.Map.Width, 512);
        EXPECT_EQ(j.Map.Height, 64);
        EXPECT_EQ(j.Map.Depth, 512);
    }
    {
        // A Config.ini that can be neither read nor written (a directory in its
        // place) and a Log.txt that cannot be opened do not stop the server:
        // it runs on the defaults and its lines still reach the console.
        ServerProcess server(s);
        ASSERT_EQ(::mkdir(server.Path("Config.ini").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(server.Path("Log.txt").c_str(), 0755), 0);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitForConsole("Server fired up and ready to go", 30000));
        EXPECT_TRUE(ServerAnswers(16000));
        EXPECT_TRUE(server.Running());
    }
}

TEST(Startup, MissingLoadMapAbortsAndExitsZeroWhenInputEnds)
{
    ServerSettings s;
    s.LoadMap = "Maps/nothere.dat";
    ServerProcess server(s);
    ASSERT_TRUE(server.Start());
    ExpectAbort(server, "Map Maps/nothere.dat not found.");
}

TEST(Startup, HostThatCannotBeCreatedAborts)
{
    struct Case {
        const char* Name;
        int MaxPlayers;
        bool TakeUdpPort;
    };
    const Case cases[] = {
        {"more players than ENet allows", 40000, false},
        {"4096 players, one above ENet's limit", 4096, false},
        {"negative player count", -1, false},
        {"UDP port taken by another process", 8, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ServerSettings s;
        s.MaxPlayers = c.MaxPlayers;
        ServerProcess server(s);
        int udp = -1;
        if (c.TakeUdpPort) {
            udp = ::socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            a.sin_addr.s_addr = htonl(INADDR_ANY);
            a.sin_port = htons(server.Port());
            ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        }
        ASSERT_TRUE(server.Start());
        ExpectAbort(server, "Failed to create host!");
        auto log = server.LogLines();
        ASSERT_GE(log.size(), 2u);
        EXPECT_EQ(log[log.size() - 2], "Creating host...");
        if (udp >= 0) ::close(udp);
    }
}

// Only the low 16 bits of Port count: 70000 is 4464, for UDP and TCP alike.
TEST(Startup, PortIsTakenModulo65536)
{
    ServerSettings s;
    s.Port = 70000;
    ServerProcess server(s);
    ASSERT_TRUE(server.StartAndWaitReady());
    EXPECT_TRUE(ServerAnswers(4464));
    MapDownloadResult d = DownloadMap(4464, 64 * 32 * 64);
    EXPECT_TRUE(d.Ok) << d.Error;
}

// A world made with the voxelmap tool and named in LoadMap is the world in use,
// with its own size, whatever Config.ini says.
TEST(Startup, LoadMapTakesTheSavedWorldAndItsSize)
{
    ServerProcess server;  // Config.ini says 64 x 32 x 64
    const std::string cmd = VoxelmapBinary() + " generate --seed 77 --size 40 20 30 --blocks '" +
                            server.Path("Data/Blocks.lua") + "' -o '" + server.Path("Maps/chosen.dat") +
                            "' >/dev/null";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    server.WriteFile("Config.ini", ConfigText(server.Settings(), server.Port()) + "LoadMap = Maps/chosen.dat\r\n");
    ASSERT_TRUE(server.StartAndWaitReady());
    auto log = server.LogLines();
    EXPECT_NE(std::find(log.begin(), log.end(), "Loading map..."), log.end());
    EXPECT_EQ(std::find(log.begin(), log.end(), "Generating map..."), log.end());

    TestClient c(server.Port());
    JoinResult j = c.Join("Ann");
    ASSERT_TRUE(j.Admitted) << j.Error;
    EXPECT_EQ(j.Map.Width, 40);
    EXPECT_EQ(j.Map.Height, 20);
    EXPECT_EQ(j.Map.Depth, 30);

    std::string saved = server.ReadFile("Maps/chosen.dat");
    MapDownloadResult d = DownloadMap(server.Port(), 40 * 20 * 30);
    ASSERT_TRUE(d.Ok) << d.Error;
    std::vector<uint8_t> fileCells;
    const uint32_t n = static_cast<uint8_t>(saved[0]) | static_cast<uint8_t>(saved[1]) << 8 |
                       static_cast<uint8_t>(saved[2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(saved[3])) << 24;
    ASSERT_TRUE(Inflate(std::vector<uint8_t>(saved.begin() + 16, saved.begin() + 16 + n), fileCells, 40 * 20 * 30));
    EXPECT_EQ(d.Cells, fileCells);
    EXPECT_EQ(std::string(d.Records.begin(), d.Records.end()), saved.substr(16 + n + 4));
}

// A faulty block catalogue ends start-up with its own text.
TEST(Startup, FaultyBlockScriptAborts)
{
    struct Case {
        const char* Script;
        const char* Reason;  // the start of the abort text
    };
    const Case cases[] = {
        {"Blocks = {", "Error while loading lua script:"},
        {"error('boom')", "Error while executing lua script:"},
        {"Blocks = { {ID = 5}, {ID = 5} }", "Lua Error: Duplicate block ID '5'"},
        {"Blocks = { {ID = 4, IsTrigger = true, ReplaceBlocks = {1, 2, 3}} }",
         "Lua Error: ReplaceBlocks must have even element count"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Script);
        ServerSettings s;
        s.BlocksScript = c.Script;
        ServerProcess server(s);
        ASSERT_TRUE(server.Start());
        ASSERT_TRUE(server.WaitForLogLine(std::string("Server error: ") + c.Reason));
        server.CloseStdin();
        EXPECT_EQ(server.WaitExit(10000), 0);
        auto log = server.LogLines();
        EXPECT_EQ(std::find(log.begin(), log.end(), "Initializing logging..."), log.end()) << "nothing runs after an abort";
    }
}

// A map file that is damaged ends start-up with a text naming the file, never a crash.
TEST(Startup, DamagedMapFileAbortsWithItsName)
{
    ServerProcess server;
    server.WriteFile("Maps/bad.dat", std::string("\x10\x00\x00\x00\x00\x00\x00\x00", 8));
    server.WriteFile("Config.ini", ConfigText(server.Settings(), server.Port()) + "LoadMap = Maps/bad.dat\r\n");
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(server.WaitForLogLine("Server error: Map Maps/bad.dat is damaged"));
    server.CloseStdin();
    EXPECT_EQ(server.WaitExit(10000), 0);
}
