// tests/support/ServerProcess.h — runs the real voxeld in a fresh temporary
// directory for an integration test. Test thread only.
//
//   <tmp>/voxeld-test-XXXXXX/run/       the server's working directory (Dir())
//                                       Config.ini, Data/Blocks.lua, Maps/, Logs/
//   <tmp>/voxeld-test-XXXXXX/stdout.txt the console of the last run
//   <tmp>/voxeld-test-XXXXXX/stderr.txt
//
// The server's standard input is a pipe that stays open until CloseStdin(),
// so an aborting server waits for its Enter. Every wait has a time-out and
// gives up early when the process has ended. The destructor kills and reaps
// the process, then removes the directory — unless the test failed (or
// VOXELD_KEEP_TEST_DIRS is set), in which case the path is printed.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vxtest {

struct ServerSettings {
    // Config.ini. Port 0 picks a free port.
    int Port = 0;
    int InBandwidth = 0;
    int OutBandwidth = 0;
    int MaxPlayers = 64;
    int MapWidth = 64;                      // small, so start-up and downloads are quick
    int MapHeight = 32;
    int MapDepth = 64;
    std::string AdminPassword = "letmein";
    std::string LoadMap;
    int AutoSaveDelay = 0;
    std::string ExtraConfig;                // raw text appended to Config.ini
    bool WriteConfig = true;                // false: no Config.ini at all

    // Files and directories.
    bool MakeData = true;
    bool MakeMaps = true;
    bool MakeLogs = true;
    bool CopyBlocks = true;                 // the project's data/Blocks.lua into Data/
    std::string BlocksScript;               // when not empty: written as Data/Blocks.lua instead

    std::string Binary;                     // empty: the built voxeld
};

// Config.ini as the settings describe it (CR LF lines, the server's key order).
std::string ConfigText(const ServerSettings& s, uint16_t port);

// A port free for both UDP and TCP on every local address, outside the
// kernel's ephemeral range, not handed out before in this process.
uint16_t FindFreePort();

class ServerProcess {
public:
    explicit ServerProcess(ServerSettings settings = {});  // makes the directory and files; does not start
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // ---- the process ----
    bool Start();                           // fork/exec in Dir(); false when already running or fork fails
    ::testing::AssertionResult StartAndWaitReady(int timeoutMs = 30000);
    ::testing::AssertionResult WaitReady(int timeoutMs = 30000);  // "Server fired up and ready to go"
    bool Running();
    pid_t Pid() const { return ChildPid; }
    bool Signal(int sig);
    // The exit code (0..255), 128 + signal when killed by one, -1 while still running.
    int WaitExit(int timeoutMs);
    void Stop();                            // SIGKILL and reap; nothing when not running
    ::testing::AssertionResult Restart(int timeoutMs = 30000);  // Stop, Start, WaitReady; same directory
    bool WriteStdin(const std::string& text);
    void CloseStdin();

    uint16_t Port() const { return ServerPort; }
    const ServerSettings& Settings() const { return Opts; }

    // ---- the server log ----
    std::string RawLog() const;             // Log.txt, bytes as written
    std::vector<std::string> LogLines() const;  // Log.txt lines, "[hh:mm:ss] " removed
    int CountLogLines(const std::string& substring) const;
    // A Log.txt line containing the substring; the failure shows the log's tail.
    ::testing::AssertionResult WaitForLogLine(const std::string& substring, int timeoutMs = 10000);
    std::string Stdout() const;             // the console of the current (or last) run
    std::string Stderr() const;
    ::testing::AssertionResult WaitForConsole(const std::string& substring, int timeoutMs = 10000);

    // ---- files in the working directory ----
    const std::string& Dir() const { return RunDir; }
    std::string Path(const std::string& relative) const { return RunDir + "/" + relative; }
    bool Exists(const std::string& relative) const;
    std::string ReadFile(const std::string& relative) const;  // empty when missing
    bool WriteFile(const std::string& relative, const std::string& bytes) const;
    bool RemoveFile(const std::string& relative) const;
    std::vector<std::string> ListDir(const std::string& relative) const;  // names, sorted

private:
    ::testing::AssertionResult WaitForText(const std::string& substring, int timeoutMs, bool inLog);

    ServerSettings Opts;
    uint16_t ServerPort = 0;
    std::string RootDir;                    // the temporary directory
    std::string RunDir;                     // RootDir/run
    pid_t ChildPid = -1;
    int StdinFd = -1;
    int ExitStatus = -1;                    // decoded status of the last run once reaped
};

}  // namespace vxtest
