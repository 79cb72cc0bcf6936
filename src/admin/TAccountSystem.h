// admin/TAccountSystem.h — registered accounts: name and password credential,
// kept in memory and in Accounts.dat. Class-level only; main thread only
// (start-up and chat commands), no lock. Every change rewrites the whole file.
//
// Accounts.dat: records of two text lines each (CR LF written; read by the
// common line rule), no header or count: the name line, then the credential
// line. A credential is an Argon2id string "$argon2id$v=19$m=...,t=...,p=1$salt$hash"
// with its own random salt. A password line of an earlier version holds the
// password itself; it is accepted and the file is rewritten in credential form
// as soon as it has been read. Written atomically with mode 0600.
#pragma once
#include <cstddef>
#include <map>
#include <string>
#include <vector>

// One account. Name as stored (callers pass lower case; a hand-edited file may not).
class TRegisteredPlayer {
public:
    std::string Name;
    std::string Pass;  // the credential, never the password itself

    static TRegisteredPlayer Create(const std::string& name, const std::string& credential);
};

class TAccountSystem {
public:
    static constexpr const char* ACCOUNT_FILE = "Accounts.dat";
    // Argon2id cost of one hash or one check: 2 passes over 4 MiB measured
    // 7-10 ms on the 2-core build machine — cheap for one login on the main
    // thread, dear enough that a stolen file resists guessing.
    static constexpr unsigned long long PWHASH_OPSLIMIT = 2;
    static constexpr size_t PWHASH_MEMLIMIT = size_t(4) << 20;
    static constexpr const char* CREDENTIAL_PREFIX = "$argon2id$";

    // ---- class-level state (main thread only; no lock) ----
    static std::vector<TRegisteredPlayer> Accounts;     // every account in file order; new ones at the end
    static std::map<std::string, std::string> AccountMap;  // exact name -> credential; mirrors Accounts

    // ---- start-up and file ----
    static int Init();           // forgets all accounts, then LoadAccounts; 0
    static int LoadAccounts();   // reads Accounts.dat (no file: no accounts); rewrites it when it held cleartext; 0
    static int SaveAccounts();   // rewrites Accounts.dat atomically; a failure is silent and memory keeps the change; 0

    // ---- changes (each saves the file) ----
    static int AddPlayer(const std::string& name, const std::string& password);             // new account, or new password for the name
    static int ChangePlayerPassword(const std::string& name, const std::string& password);  // first record whose lower-cased name is `name`
    static int RemovePlayer(const std::string& name);                                       // first record whose lower-cased name is `name`; no match writes nothing

    // ---- queries (exact name) ----
    static bool PlayerExists(const std::string& name);
    static bool CorrectPassword(const std::string& name, const std::string& password);

    // ---- credentials ----
    // A fresh salted Argon2id credential of the password. Should hashing fail
    // (out of memory) it yields a credential that no password matches.
    static std::string MakeCredential(const std::string& password);
    static bool CheckCredential(const std::string& credential, const std::string& password);  // constant time
    static bool IsCredential(const std::string& passwordLine);  // false: a cleartext line of an earlier version

    static void ResetClassState();  // no accounts; no I/O

private:
    static void Store(const std::string& name, const std::string& credential);  // AddPlayer without saving
    static TRegisteredPlayer* FindLowerCased(const std::string& name);
};
