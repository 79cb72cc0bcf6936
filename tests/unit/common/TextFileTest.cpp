// The one line reader and the one atomic writer of every server file.
#include "common/TextFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Reads lines until Eof, the same loop the server's files go through.
std::vector<std::string> Lines(const std::string& bytes)
{
    TLineReader r(bytes);
    std::vector<std::string> out;
    while (!r.Eof()) out.push_back(r.ReadLine());
    return out;
}

TEST(LineReader, EndsLinesAtLfNulOrEndAndDropsEveryCr)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(Lines(""), V{});
    EXPECT_EQ(Lines("a\r\nb\r\n"), (V{"a", "b"}));
    EXPECT_EQ(Lines("a\nb"), (V{"a", "b"}));
    EXPECT_EQ(Lines(std::string("a\0b", 3)), (V{"a", "b"}));
    // Every CR is dropped wherever it stands, so "a\r\r\n" gives "a" and "b\rc" gives "bc"; the
    // final CR yields no line.
    EXPECT_EQ(Lines("a\r\r\nb\rc\r"), (V{"a", "bc"}));
    // Each LF ends one line, giving two empty lines and no empty third one after the last end.
    EXPECT_EQ(Lines("\n\n"), (V{"", ""}));
    // Bytes above 0x7F pass through unchanged.
    EXPECT_EQ(Lines("\xE9\xFF\n"), V{"\xE9\xFF"});
}

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp needs a writable array ending in XXXXXX.
        char templ[] = "/tmp/voxeld-files-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        Dir = templ;
    }
    void TearDown() override { std::filesystem::remove_all(Dir); }
    std::vector<std::string> Names() const
    {
        std::vector<std::string> n;
        for (const auto& e : std::filesystem::directory_iterator(Dir)) n.push_back(e.path().filename().string());
        return n;
    }
    std::string Dir;
};

TEST_F(AtomicWrite, ReplacesTheFileWholeAndLeavesNoTemporary)
{
    std::string path = Dir + "/Accounts.dat";
    ASSERT_TRUE(WriteFileAtomically(path, "old contents, longer than the new\r\n"));
    // The second write is shorter and holds a NUL and 0xFF, so reading back 5 bytes shows the old
    // contents were replaced whole and binary bytes kept.
    ASSERT_TRUE(WriteFileAtomically(path, std::string("new\0\xFF", 5), 0600));
    std::string got;
    ASSERT_TRUE(ReadWholeFile(path, got));
    EXPECT_EQ(got, std::string("new\0\xFF", 5));
    EXPECT_EQ(FileSize(path), 5);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Names(), std::vector<std::string>{"Accounts.dat"});
}

TEST_F(AtomicWrite, FailureLeavesNothingBehind)
{
    // The parent directory is missing, so the write fails and nothing, not even a temporary,
    // appears in Dir.
    EXPECT_FALSE(WriteFileAtomically(Dir + "/missing/Config.ini", "x"));
    EXPECT_TRUE(Names().empty());
    std::string got;
    EXPECT_FALSE(ReadWholeFile(Dir + "/nothing", got));
    EXPECT_EQ(FileSize(Dir + "/nothing"), -1);
    EXPECT_FALSE(FileExists(Dir + "/nothing"));
}

}  // namespace
