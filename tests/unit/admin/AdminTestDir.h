// tests/unit/admin/AdminTestDir.h — fixture for the admin tests: every test runs
// in a fresh temporary working directory with the accounts, bans, log and
// player registry at their start state; small file helpers.
#pragma once
#include "admin/TAccountSystem.h"
#include "admin/TBanSystem.h"
#include "admin/TLogger.h"
#include "net/TPlayer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

class AdminTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp fills in the trailing XXXXXX in place, so the template must end in those six
        // characters and be a writable buffer; the ASSERT stops SetUp if no directory could be
        // made.
        std::string tmpl = (std::filesystem::temp_directory_path() / "voxeld-admin-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        Dir = tmpl;
        OldDir = std::filesystem::current_path();
        // The systems use relative file names, so changing into the fresh directory makes every
        // file a test reads or writes land there.
        std::filesystem::current_path(Dir);
        ResetAll();
    }

    void TearDown() override
    {
        // State is reset before leaving the directory as well as in SetUp, so no accounts, bans or
        // log entries reach the next test.
        ResetAll();
        std::filesystem::current_path(OldDir);
        std::filesystem::remove_all(Dir);
    }

    static void ResetAll()
    {
        TAccountSystem::ResetClassState();
        TBanSystem::ResetClassState();
        TLogger::ResetClassState();
        TPlayer::ResetClassState();
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static void WriteFile(const std::string& path, const std::string& bytes)
    {
        std::ofstream(path, std::ios::binary) << bytes;
    }

    static mode_t FileMode(const std::string& path)
    {
        struct stat st {};
        // A stat failure gives 0, which never equals the 0600 or 0644 the tests expect.
        if (::stat(path.c_str(), &st) != 0) return 0;
        return st.st_mode & 07777;
    }

    static std::string Int32LE(int32_t v)
    {
        // Writes the low byte first, so Int32LE(2) gives 02 00 00 00 and Int32LE(-1) gives four
        // 0xFF bytes.
        uint32_t u = static_cast<uint32_t>(v);
        std::string s;
        for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((u >> (8 * i)) & 0xFF));
        return s;
    }

    std::filesystem::path Dir;
    std::filesystem::path OldDir;
};
