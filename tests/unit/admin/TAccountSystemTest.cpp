// Accounts: the rules of Accounts.dat as read and written, credentials, and
// the lower-cased versus exact name lookups.
#include "AdminTestDir.h"

#include "common/TextFile.h"

#include <vector>

namespace {

class AdminAccounts : public AdminTest {
protected:
    // Splits the file with the server's own line reader, so CR LF ends vanish and names sit at
    // even indexes with credentials at odd ones.
    static std::vector<std::string> FileLines()
    {
        std::vector<std::string> lines;
        TLineReader reader(ReadFile(TAccountSystem::ACCOUNT_FILE));
        while (!reader.Eof()) lines.push_back(reader.ReadLine());
        return lines;
    }
};

TEST_F(AdminAccounts, MissingFileMeansNoAccountsAndNoFile)
{
    EXPECT_EQ(TAccountSystem::Init(), 0);
    EXPECT_TRUE(TAccountSystem::Accounts.empty());
    EXPECT_FALSE(TAccountSystem::CorrectPassword("nobody", ""));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("nobody", "x"));
    TAccountSystem::RemovePlayer("nobody");
    EXPECT_FALSE(FileExists(TAccountSystem::ACCOUNT_FILE)) << "removing an unknown name must write nothing";
}

TEST_F(AdminAccounts, TwoRecordsForOneNameLoadAsOneWithTheLaterCredential)
{
    std::string first = TAccountSystem::MakeCredential("first");
    std::string later = TAccountSystem::MakeCredential("later");
    std::string bob = TAccountSystem::MakeCredential("b");
    // Records are pairs of CR LF lines, name then credential; alice appears twice, before and
    // after bob.
    WriteFile(TAccountSystem::ACCOUNT_FILE,
              "alice\r\n" + first + "\r\nbob\r\n" + bob + "\r\nalice\r\n" + later + "\r\n");
    TAccountSystem::Init();

    ASSERT_EQ(TAccountSystem::Accounts.size(), 2u);
    EXPECT_EQ(TAccountSystem::Accounts[0].Name, "alice");  // keeps the place of its first record
    EXPECT_EQ(TAccountSystem::Accounts[1].Name, "bob");
    // The second alice record replaced the first one's credential.
    EXPECT_TRUE(TAccountSystem::CorrectPassword("alice", "later"));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("alice", "first"));

    TAccountSystem::SaveAccounts();
    // One pair per account in list order, so the duplicate record is gone from the saved file.
    EXPECT_EQ(ReadFile(TAccountSystem::ACCOUNT_FILE), "alice\r\n" + later + "\r\nbob\r\n" + bob + "\r\n");
}

TEST_F(AdminAccounts, LastRecordWithoutPasswordLineHasTheEmptyPassword)
{
    std::string cred = TAccountSystem::MakeCredential("a");
    // A bare final name and a name with its line end must both load as an account with an empty
    // password.
    for (std::string tail : {"carol", "carol\r\n"}) {
        SCOPED_TRACE(tail);
        TAccountSystem::ResetClassState();
        WriteFile(TAccountSystem::ACCOUNT_FILE, "alice\r\n" + cred + "\r\n" + tail);
        TAccountSystem::Init();
        ASSERT_EQ(TAccountSystem::Accounts.size(), 2u);
        EXPECT_TRUE(TAccountSystem::PlayerExists("carol"));
        EXPECT_TRUE(TAccountSystem::CorrectPassword("carol", ""));
        // The empty password is not the name reused.
        EXPECT_FALSE(TAccountSystem::CorrectPassword("carol", "carol"));
        EXPECT_TRUE(TAccountSystem::CorrectPassword("alice", "a"));
    }
}

TEST_F(AdminAccounts, CleartextLinesAreUpgradedAtLoadAndTheFileRewrittenAtOnce)
{
    // An earlier version's file: passwords in clear, LF-only and NUL line
    // ends as the common line rule allows.
    static const char legacy[] = "dave\r\nhunter2\neve\nhunter2\0frank\r\nS3cr\xE9t\r\n";
    // sizeof minus one drops the literal's own terminator but keeps the embedded NUL, which ends
    // eve's password line.
    WriteFile(TAccountSystem::ACCOUNT_FILE, std::string(legacy, sizeof legacy - 1));
    TAccountSystem::Init();

    std::string file = ReadFile(TAccountSystem::ACCOUNT_FILE);
    EXPECT_EQ(file.find("hunter2"), std::string::npos);
    EXPECT_EQ(file.find("S3cr"), std::string::npos);
    std::vector<std::string> lines = FileLines();
    // Three accounts as six lines: names at 0, 2 and 4, and the upgraded credentials at the odd
    // indexes checked below.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "dave");
    EXPECT_EQ(lines[2], "eve");
    EXPECT_EQ(lines[4], "frank");
    for (size_t i = 1; i < lines.size(); i += 2) EXPECT_TRUE(TAccountSystem::IsCredential(lines[i])) << lines[i];
    EXPECT_NE(lines[1], lines[3]) << "equal passwords must not give equal credentials";
    // The upgraded file is readable and writable by its owner alone.
    EXPECT_EQ(FileMode(TAccountSystem::ACCOUNT_FILE), 0600);

    EXPECT_TRUE(TAccountSystem::CorrectPassword("dave", "hunter2"));
    EXPECT_TRUE(TAccountSystem::CorrectPassword("eve", "hunter2"));
    EXPECT_TRUE(TAccountSystem::CorrectPassword("frank", "S3cr\xE9t"));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("frank", "s3cr\xE9t")) << "passwords keep their case";

    // The rewritten file loads as credentials and is not rewritten again.
    std::string before = ReadFile(TAccountSystem::ACCOUNT_FILE);
    TAccountSystem::ResetClassState();
    TAccountSystem::Init();
    // A byte-equal file after a second Init shows that loaded credentials are not hashed again.
    EXPECT_EQ(ReadFile(TAccountSystem::ACCOUNT_FILE), before);
    EXPECT_TRUE(TAccountSystem::CorrectPassword("dave", "hunter2"));
}

TEST_F(AdminAccounts, CredentialFileIsSaltedPrivateAndReloads)
{
    TAccountSystem::AddPlayer("ann", "same");
    TAccountSystem::AddPlayer("ben", "same");
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ann");
    EXPECT_EQ(lines[2], "ben");
    // The same password gives different lines, so each credential carries its own salt.
    EXPECT_NE(lines[1], lines[3]);
    EXPECT_EQ(ReadFile(TAccountSystem::ACCOUNT_FILE).find("same"), std::string::npos);
    EXPECT_EQ(FileMode(TAccountSystem::ACCOUNT_FILE), 0600);

    TAccountSystem::ResetClassState();
    TAccountSystem::Init();
    EXPECT_TRUE(TAccountSystem::CorrectPassword("ann", "same"));
    EXPECT_TRUE(TAccountSystem::CorrectPassword("ben", "same"));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("ben", "Same"));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("ben", ""));
}

TEST_F(AdminAccounts, RegisteringAgainReplacesThePasswordInPlace)
{
    TAccountSystem::AddPlayer("ann", "one");
    TAccountSystem::AddPlayer("ben", "b");
    TAccountSystem::AddPlayer("ann", "two");
    ASSERT_EQ(TAccountSystem::Accounts.size(), 2u);
    EXPECT_EQ(TAccountSystem::Accounts[0].Name, "ann");
    EXPECT_TRUE(TAccountSystem::CorrectPassword("ann", "two"));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("ann", "one"));
    // Re-registering ann rewrote her pair in place: still two accounts, four lines.
    EXPECT_EQ(FileLines().size(), 4u);

    TAccountSystem::ChangePlayerPassword("ben", "three");
    EXPECT_TRUE(TAccountSystem::CorrectPassword("ben", "three"));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("ben", "b"));
    TAccountSystem::ResetClassState();
    TAccountSystem::Init();
    EXPECT_TRUE(TAccountSystem::CorrectPassword("ben", "three"));
}

TEST_F(AdminAccounts, RemovalClosesTheGapAndKeepsTheOrder)
{
    for (const char* n : {"ann", "ben", "cid"}) TAccountSystem::AddPlayer(n, n);
    TAccountSystem::RemovePlayer("ben");
    ASSERT_EQ(TAccountSystem::Accounts.size(), 2u);
    EXPECT_EQ(TAccountSystem::Accounts[0].Name, "ann");
    EXPECT_EQ(TAccountSystem::Accounts[1].Name, "cid");
    EXPECT_FALSE(TAccountSystem::PlayerExists("ben"));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("ben", "ben"));
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ann");
    EXPECT_EQ(lines[2], "cid");
}

TEST_F(AdminAccounts, CapitalisedRecordIsFoundByChangeAndRemoveButNotByExactLookups)
{
    std::string cred = TAccountSystem::MakeCredential("pw");
    WriteFile(TAccountSystem::ACCOUNT_FILE, "Bob\r\n" + cred + "\r\n");
    TAccountSystem::Init();
    // PlayerExists and CorrectPassword compare the name exactly, so lower-case "bob" misses the
    // "Bob" record.
    EXPECT_FALSE(TAccountSystem::PlayerExists("bob"));
    EXPECT_FALSE(TAccountSystem::CorrectPassword("bob", "pw"));
    EXPECT_TRUE(TAccountSystem::PlayerExists("Bob"));

    // ChangePlayerPassword compares lower-cased names, so it finds "Bob" and keeps the stored
    // spelling while replacing the credential.
    TAccountSystem::ChangePlayerPassword("bob", "new");
    ASSERT_EQ(TAccountSystem::Accounts.size(), 1u);
    EXPECT_EQ(TAccountSystem::Accounts[0].Name, "Bob");
    EXPECT_TRUE(TAccountSystem::CheckCredential(TAccountSystem::Accounts[0].Pass, "new"));
    std::vector<std::string> lines = FileLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "Bob");
    EXPECT_TRUE(TAccountSystem::CheckCredential(lines[1], "new"));

    TAccountSystem::RemovePlayer("bob");
    EXPECT_TRUE(TAccountSystem::Accounts.empty());
    // Removing the only account leaves an empty file rather than deleting it.
    EXPECT_EQ(ReadFile(TAccountSystem::ACCOUNT_FILE), "");
}

TEST_F(AdminAccounts, FailedSaveKeepsTheChangeInMemory)
{
    // A directory in the file's place makes every rewrite fail.
    std::filesystem::create_directory(TAccountSystem::ACCOUNT_FILE);
    // AddPlayer still returns 0 and keeps the account in memory although the save fails.
    EXPECT_EQ(TAccountSystem::AddPlayer("ann", "pw"), 0);
    EXPECT_TRUE(TAccountSystem::CorrectPassword("ann", "pw"));
    EXPECT_TRUE(std::filesystem::is_directory(TAccountSystem::ACCOUNT_FILE));
    // Only the blocking directory is in Dir, so the failed write left no temporary file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Dir), {}), 1) << "no temporary file left behind";
}

TEST_F(AdminAccounts, CredentialChecksRejectWhatIsNotAValidHash)
{
    // An empty string, a malformed argon2id string and a well-formed one not made from "x" all
    // fail the check.
    EXPECT_FALSE(TAccountSystem::CheckCredential("", ""));
    EXPECT_FALSE(TAccountSystem::CheckCredential("$argon2id$unusable", ""));
    EXPECT_FALSE(TAccountSystem::CheckCredential("$argon2id$v=19$m=4096,t=2,p=1$AAAA$BBBB", "x"));
    // An argon2i prefix is not taken as a credential, while a fresh credential passes even for the
    // empty password.
    EXPECT_FALSE(TAccountSystem::IsCredential("$argon2i$v=19$m=4096"));
    EXPECT_TRUE(TAccountSystem::IsCredential(TAccountSystem::MakeCredential("")));
}

}  // namespace
