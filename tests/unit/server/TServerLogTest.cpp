// The server log line: "[hh:mm:ss] message" CR LF, one byte per character in
// Log.txt and UTF-8 on the console. Log.txt is opened in the working
// directory by the first line, so the test runs in a fresh directory and
// starts from a log that has not been opened yet.
#include "server/TServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

class ServerLog : public ::testing::Test {
protected:
    void SetUp() override
    {
        char templ[] = "/tmp/voxeld-log-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        Dir = templ;
        Old = std::filesystem::current_path();
        std::filesystem::current_path(Dir);
        CloseLog();
    }
    void TearDown() override
    {
        CloseLog();
        std::filesystem::current_path(Old);
        std::filesystem::remove_all(Dir);
    }
    static void CloseLog()
    {
        if (TServer::LogStream) std::fclose(TServer::LogStream);
        TServer::LogStream = nullptr;
        TServer::LogOpenAttempted = false;
    }

    // Runs f with standard output sent to a file; returns what was written.
    static std::string CaptureStdout(const std::function<void()>& f)
    {
        std::fflush(stdout);
        int saved = dup(1);
        int fd = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        close(fd);
        f();
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
        return ReadFile("console.txt");
    }

    std::filesystem::path Dir, Old;
};

// Replaces every "[hh:mm:ss] " time stamp by "[T] ", so whole outputs can be
// compared byte for byte.
std::string Unstamp(const std::string& s)
{
    static const std::regex stamp(R"(\[[0-2][0-9]:[0-5][0-9]:[0-6][0-9]\] )");
    return std::regex_replace(s, stamp, "[T] ");
}

TEST_F(ServerLog, LineBytesInFileAndOnConsole)
{
    std::string console = CaptureStdout([] {
        TServer::AppendLog("caf\xE9");
        TServer::AppendLog("");
        TServer::AppendLog("two\nlines");
    });
    // In the file é is the single byte E9; on the console it is C3 A9. An empty
    // message ends with the space after the stamp; a line feed goes out unchanged.
    EXPECT_EQ(Unstamp(ReadFile("Log.txt")), "[T] caf\xE9\r\n[T] \r\n[T] two\nlines\r\n");
    EXPECT_EQ(Unstamp(console), "[T] caf\xC3\xA9\r\n[T] \r\n[T] two\nlines\r\n");
}

TEST_F(ServerLog, EachRunStartsTheFileAfresh)
{
    std::ofstream("Log.txt", std::ios::binary) << "a line of an earlier run\r\n";
    CaptureStdout([] { TServer::AppendLog("first of this run"); });
    EXPECT_EQ(Unstamp(ReadFile("Log.txt")), "[T] first of this run\r\n");
}

}  // namespace
