// Config.ini: the integer rule and the key/value reading as one table over the
// defaults, the written layout, and when the file is (not) written.
#include "server/TConfigurationService.h"

#include <gtest/gtest.h>
#include <set>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Two calls give records whose Serialize texts are equal, so the table below can compare whole
// texts.
std::unique_ptr<TConfiguration> KnownDefaults()
{
    auto c = TConfigurationService::Defaults();
    c->AdminPassword = "default-pw";  // the generated one differs per run
    return c;
}

// Each case applies its file text to fresh defaults and compares the result with defaults changed
// by hand. For example, "Port = $3E80" is hexadecimal: 3*4096 + 14*256 + 8*16 = 16000.
TEST(ConfigReading, TableOfLines)
{
    struct Case {
        std::string Name;
        std::string File;
        std::function<void(TConfiguration&)> Change;  // applied to the defaults gives the expected record
    };
    // Integers wrap modulo 2^32: 4294967297 is 2^32+1 and reads as 1, and 2147483648 is 2^31,
    // which as a signed 32-bit value is INT32_MIN. Binary %101 is 4+0+1 = 5, and %1012 stops at
    // the 2.
    const std::vector<Case> cases = {
        {"lower-case key, no spaces", "port=17000", [](auto& c) { c.Port = 17000; }},
        {"capital key, spaces around key and value", "  MAXPLAYERS   =   32  \r\n", [](auto& c) { c.MaxPlayers = 32; }},
        {"hexadecimal", "Port = $3E80", [](auto& c) { c.Port = 16000; }},
        {"hexadecimal, small letters", "Port = $3e80", [](auto& c) { c.Port = 16000; }},
        {"digits end at the first other character", "Port = 16000abc", [](auto& c) { c.Port = 16000; }},
        {"no digits give 0", "Port = abc", [](auto& c) { c.Port = 0; }},
        {"a sign alone gives 0", "Port = -", [](auto& c) { c.Port = 0; }},
        {"$ alone gives 0", "Port = $", [](auto& c) { c.Port = 0; }},
        {"binary", "MapWidth = %101", [](auto& c) { c.MapWidth = 5; }},
        {"binary ends at a 2", "MapWidth = %1012", [](auto& c) { c.MapWidth = 5; }},
        {"negative", "MapWidth = -5", [](auto& c) { c.MapWidth = -5; }},
        {"plus sign", "MapWidth = +7", [](auto& c) { c.MapWidth = 7; }},
        {"negative hexadecimal", "MapWidth = -$10", [](auto& c) { c.MapWidth = -16; }},
        {"modulo 2^32", "MapWidth = 4294967297", [](auto& c) { c.MapWidth = 1; }},
        {"2^31 wraps to the smallest int", "MapWidth = 2147483648", [](auto& c) { c.MapWidth = INT32_MIN; }},
        {"sign inside the value is not a sign", "MapWidth = 1-2", [](auto& c) { c.MapWidth = 1; }},
        {"an empty value gives 0", "AutoSaveDelay =", [](auto& c) { c.AutoSaveDelay = 0; }},
        {"text after a second = is lost", "AdminPassword = a=b", [](auto& c) { c.AdminPassword = "a"; }},
        {"two words keep their inner space", "AdminPassword =  two words ", [](auto& c) { c.AdminPassword = "two words"; }},
        {"password case is kept", "adminpassword = PassWord", [](auto& c) { c.AdminPassword = "PassWord"; }},
        {"LoadMap with nothing after = is empty", "LoadMap = Maps/x.dat\nLoadMap =", [](auto& c) { c.LoadMap = ""; }},
        {"CR LF lines", "Port = 1\r\nMapDepth = 2\r\n", [](auto& c) { c.Port = 1; c.MapDepth = 2; }},
        {"LF lines", "Port = 1\nMapDepth = 2\n", [](auto& c) { c.Port = 1; c.MapDepth = 2; }},
        {"a 0 byte ends a line", std::string("Port = 1\0MapDepth = 2", 21), [](auto& c) { c.Port = 1; c.MapDepth = 2; }},
        {"a CR inside a line is dropped", "Po\rrt = 1\r", [](auto& c) { c.Port = 1; }},
        {"a key without = is skipped", "AdminPassword\nMapHeight = 9", [](auto& c) { c.MapHeight = 9; }},
        {"the last line of a key wins", "port = 1\nPORT = 2\nPort = 3", [](auto& c) { c.Port = 3; }},
        {"unknown keys, comments and blank lines are ignored", "# Port = 1\n\nPrt = 2\nPort2 = 3\n=4\n", [](auto&) {}},
        {"all ten keys", "InBandwidth=1\nOutBandwidth=2\nMaxPlayers=3\nMapWidth=4\nMapHeight=5\nMapDepth=6\n"
                         "Port=7\nAdminPassword=8\nLoadMap=9\nAutoSaveDelay=10",
         [](auto& c) {
             // The commas chain the assignments. Splitting them into two statements only keeps the
             // lines short.
             c.InBandwidth = 1, c.OutBandwidth = 2, c.MaxPlayers = 3, c.MapWidth = 4, c.MapHeight = 5;
             c.MapDepth = 6, c.Port = 7, c.AdminPassword = "8", c.LoadMap = "9", c.AutoSaveDelay = 10;
         }},
    };
    // Both records are fresh for each case, so nothing one line sets carries into the next case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto got = KnownDefaults();
        // ApplyText changes only fields whose key appears. Untouched fields keep the defaults they
        // started with.
        TConfigurationService::ApplyText(*got, c.File);
        auto want = KnownDefaults();
        c.Change(*want);
        // Serialize shows every field, so one comparison covers the nine untouched ones too.
        EXPECT_EQ(TConfigurationService::Serialize(*got), TConfigurationService::Serialize(*want));
    }
}

// Serialize writes the ten keys in this fixed order as "Key = value" with CR LF endings. An empty
// LoadMap still gets its line, ending in the space after '='.
TEST(ConfigWriting, DefaultsAreTheTenLinesInOrder)
{
    auto d = TConfigurationService::Defaults();
    ASSERT_FALSE(d->AdminPassword.empty());
    // The generated password must be non-empty and contain only digits and '-'.
    EXPECT_EQ(d->AdminPassword.find_first_not_of("-0123456789"), std::string::npos) << d->AdminPassword;
    EXPECT_EQ(TConfigurationService::Serialize(*d),
              "Port = 16000\r\n"
              "InBandwidth = 0\r\n"
              "OutBandwidth = 0\r\n"
              "MaxPlayers = 64\r\n"
              "MapWidth = 512\r\n"
              "MapHeight = 64\r\n"
              "MapDepth = 512\r\n"
              "AdminPassword = " + d->AdminPassword + "\r\n"
              "LoadMap = \r\n"
              "AutoSaveDelay = 900\r\n");
}

TEST(ConfigWriting, WhatIsWrittenReadsBackTheSame)
{
    // The values test the round trip: negative numbers, a port above 65535, a Latin-1 byte, and
    // inner spaces in the password and the map path that must survive trimming.
    auto written = TConfiguration::Create(-1, 2, 3, 4, 5, 6, 70000, "p w\xE9", "Maps/a b.dat", -900);
    // Starting from zeros and empty strings means any field that ApplyText fails to read back
    // shows up in the comparison.
    auto read = TConfiguration::Create(0, 0, 0, 0, 0, 0, 0, "", "", 0);
    TConfigurationService::ApplyText(*read, TConfigurationService::Serialize(*written));
    EXPECT_EQ(TConfigurationService::Serialize(*read), TConfigurationService::Serialize(*written));
}

// LoadConfigFile works on Config.ini in the working directory: each test runs
// in a fresh one.
class ConfigFile : public ::testing::Test {
protected:
    // mkdtemp creates a unique directory and the process moves into it, so Config.ini names a file
    // there. The service's static state is reset after the move.
    void SetUp() override
    {
        char templ[] = "/tmp/voxeld-config-XXXXXX";
        ASSERT_NE(mkdtemp(templ), nullptr);
        Dir = templ;
        Old = std::filesystem::current_path();
        std::filesystem::current_path(Dir);
        TConfigurationService::ResetClassState();
    }
    void TearDown() override
    {
        // Returns to the old directory before deleting the temporary one, so the working directory
        // is never a removed path.
        std::filesystem::current_path(Old);
        std::filesystem::remove_all(Dir);
        TConfigurationService::ResetClassState();
    }
    static std::string Read(const std::string& path)
    {
        // Binary mode keeps CR LF bytes unchanged for the comparison.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    static void Write(const std::string& path, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the code under test opens it.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    std::filesystem::path Dir, Old;
};

TEST_F(ConfigFile, MissingFileIsWrittenWithTheDefaults)
{
    // With no Config.ini present, the defaults are kept and written out. The file's bytes must
    // equal Serialize of the very record in use, generated password included.
    TConfigurationService::LoadConfigFile();
    TConfiguration* c = TConfigurationService::GetConfiguration();
    EXPECT_EQ(c->Port, 16000);
    EXPECT_EQ(Read("Config.ini"), TConfigurationService::Serialize(*c));
}

TEST_F(ConfigFile, FileThatWasReadIsNotRewritten)
{
    Write("Config.ini", "port=17000");
    // The record and its password are taken before loading. Afterwards the same pointer must come
    // back with Port changed, MaxPlayers at its default and the password unchanged, so loading
    // updates the existing record in place.
    TConfiguration* c = TConfigurationService::GetConfiguration();
    std::string password = c->AdminPassword;
    TConfigurationService::LoadConfigFile();
    EXPECT_EQ(TConfigurationService::GetConfiguration(), c) << "readers keep the very same record";
    EXPECT_EQ(c->Port, 17000);
    EXPECT_EQ(c->MaxPlayers, 64);
    EXPECT_EQ(c->AdminPassword, password);
    // A file that was read stays byte for byte as written.
    EXPECT_EQ(Read("Config.ini"), "port=17000");
}

// The default administrator password is digits, like before, but no longer a
// clock reading anyone can guess: each draw differs.
TEST(ConfigDefaults, AdminPasswordIsRandomDigits)
{
    std::set<std::string> seen;
    // Each of 20 draws must be 10 digits with no leading 0. The set must end with 20 entries, so a
    // single repeated draw fails the test.
    for (int i = 0; i < 20; ++i) {
        std::string p = TConfigurationService::RandomAdminPassword();
        EXPECT_EQ(p.size(), 10u);
        EXPECT_EQ(p.find_first_not_of("0123456789"), std::string::npos) << p;
        EXPECT_NE(p[0], '0');
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 20u);
}
}  // namespace
