#include "admin/TAccountSystem.h"

#include "common/Text.h"
#include "common/TextFile.h"

#include <cstring>
#include <sodium.h>

std::vector<TRegisteredPlayer> TAccountSystem::Accounts;
std::map<std::string, std::string> TAccountSystem::AccountMap;

TRegisteredPlayer TRegisteredPlayer::Create(const std::string& name, const std::string& credential)
{
    TRegisteredPlayer p;
    p.Name = name;
    p.Pass = credential;
    return p;
}

void TAccountSystem::ResetClassState()
{
    Accounts.clear();
    AccountMap.clear();
}

std::string TAccountSystem::MakeCredential(const std::string& password)
{
    char out[crypto_pwhash_STRBYTES];
    if (sodium_init() >= 0 &&
        crypto_pwhash_str_alg(out, password.data(), password.size(), PWHASH_OPSLIMIT, PWHASH_MEMLIMIT,
                              crypto_pwhash_ALG_ARGON2ID13) == 0)
        return out;
    // Still marked as a credential, so the next load does not take it for a
    // cleartext password; it fails to decode, so nothing ever matches it.
    return std::string(CREDENTIAL_PREFIX) + "unusable";
}

bool TAccountSystem::CheckCredential(const std::string& credential, const std::string& password)
{
    if (sodium_init() < 0) return false;
    return crypto_pwhash_str_verify(credential.c_str(), password.data(), password.size()) == 0;
}

bool TAccountSystem::IsCredential(const std::string& passwordLine)
{
    return passwordLine.compare(0, std::strlen(CREDENTIAL_PREFIX), CREDENTIAL_PREFIX) == 0;
}

int TAccountSystem::Init()
{
    // Accounts is emptied too, so the map and the array cannot disagree even
    // if start-up ever ran twice.
    ResetClassState();
    return LoadAccounts();
}

int TAccountSystem::LoadAccounts()
{
    std::string bytes;
    if (!ReadWholeFile(ACCOUNT_FILE, bytes)) return 0;
    TLineReader reader(std::move(bytes));
    bool cleartextSeen = false;
    while (!reader.Eof()) {
        std::string name = reader.ReadLine();
        std::string line = reader.ReadLine();  // a last record without it gets the empty password
        if (IsCredential(line)) {
            Store(name, line);
        } else {
            cleartextSeen = true;
            Store(name, MakeCredential(line));
        }
    }
    // An earlier version's file holds passwords in clear: replace it at once
    // rather than at the next change, which may never come.
    if (cleartextSeen) SaveAccounts();
    return 0;
}

int TAccountSystem::SaveAccounts()
{
    std::string bytes;
    for (const auto& a : Accounts) {
        AppendLine(bytes, a.Name);
        AppendLine(bytes, a.Pass);
    }
    WriteFileAtomically(ACCOUNT_FILE, bytes, 0600);  // failure: memory keeps the change, as intended
    return 0;
}

void TAccountSystem::Store(const std::string& name, const std::string& credential)
{
    TRegisteredPlayer* record = nullptr;
    if (AccountMap.count(name)) {
        for (auto& a : Accounts)
            if (a.Name == name) {
                record = &a;
                break;
            }
    }
    // A name can be in the map without a record of exactly that name after a
    // change through a hand-edited capitalised record; appending then keeps
    // the account rather than losing it at the next save.
    if (record) record->Pass = credential;
    else Accounts.push_back(TRegisteredPlayer::Create(name, credential));
    AccountMap[name] = credential;
}

TRegisteredPlayer* TAccountSystem::FindLowerCased(const std::string& name)
{
    for (auto& a : Accounts)
        if (LowerCase(a.Name) == name) return &a;
    return nullptr;
}

int TAccountSystem::AddPlayer(const std::string& name, const std::string& password)
{
    Store(name, MakeCredential(password));
    SaveAccounts();
    return 0;
}

int TAccountSystem::ChangePlayerPassword(const std::string& name, const std::string& password)
{
    std::string credential = MakeCredential(password);
    // Compared lower-cased, so a record written in capitals by hand is found
    // here although PlayerExists, which looks the name up exactly, misses it.
    if (TRegisteredPlayer* record = FindLowerCased(name)) record->Pass = credential;
    AccountMap[name] = credential;
    SaveAccounts();
    return 0;
}

int TAccountSystem::RemovePlayer(const std::string& name)
{
    AccountMap.erase(name);
    TRegisteredPlayer* record = FindLowerCased(name);
    if (!record) return 0;  // nothing changed, nothing written
    Accounts.erase(Accounts.begin() + (record - Accounts.data()));
    SaveAccounts();
    return 0;
}

bool TAccountSystem::PlayerExists(const std::string& name)
{
    return AccountMap.count(name) != 0;
}

bool TAccountSystem::CorrectPassword(const std::string& name, const std::string& password)
{
    auto it = AccountMap.find(name);
    if (it == AccountMap.end()) return false;
    return CheckCredential(it->second, password);
}
