/*
 * Keeps the ban list as host texts in Bans. Init reads them from the ban file, and each change
 * appends or erases in memory and then rewrites the whole file through SaveBanList. Checks compare
 * every entry, lower-cased, with the lower-cased reverse name and dotted address of a host, and
 * the first match bans.
 */
#include "admin/TBanSystem.h"

#include "common/Text.h"
#include "common/TextFile.h"
#include "net/TENet.h"
#include "net/TPlayer.h"

std::vector<std::string> TBanSystem::Bans;

void TBanSystem::ResetClassState()
{
    Bans.clear();
}

int TBanSystem::Init()
{
    // LoadBanList only appends, so without this clear a second Init would double every entry.
    Bans.clear();
    return LoadBanList();
}

int TBanSystem::LoadBanList()
{
    std::string bytes;
    if (!ReadWholeFile(BAN_FILE, bytes)) return 0;
    TLineReader reader(std::move(bytes));
    while (!reader.Eof()) Bans.push_back(reader.ReadLine());  // an empty line is an empty entry
    return 0;
}

int TBanSystem::SaveBanList()
{
    std::string bytes;
    for (const auto& entry : Bans) AppendLine(bytes, entry);
    WriteFileAtomically(BAN_FILE, bytes, 0644);  // failure: memory keeps the change, as intended
    return 0;
}

std::string TBanSystem::AddBan(TPlayer* player)
{
    // A missing player, peer or address returns before anything is stored or saved.
    if (!player || !player->Peer || !player->Peer->Address) return "";
    std::string host = player->Peer->Address->ToString();
    Bans.push_back(host);
    SaveBanList();
    return host;
}

int TBanSystem::AddBanHost(const std::string& host)
{
    Bans.push_back(host);
    SaveBanList();
    return 0;
}

int TBanSystem::RemoveBan(const std::string& text)
{
    for (auto it = Bans.begin(); it != Bans.end(); ++it) {
        // Only the first match goes, so an entry entered twice needs two removals; no match leaves
        // the file unwritten.
        if (LowerCase(*it) == text) {
            Bans.erase(it);
            SaveBanList();
            return 0;
        }
    }
    return 0;
}

bool TBanSystem::Matches(const std::string& entry, const std::string& reverseName, const std::string& dotted)
{
    std::string e = LowerCase(entry);
    return e == LowerCase(reverseName) || e == LowerCase(dotted);
}

bool TBanSystem::HostBanned(const std::string& reverseName, const std::string& dotted)
{
    for (const auto& entry : Bans)
        if (Matches(entry, reverseName, dotted)) return true;
    return false;
}

bool TBanSystem::PlayerBanned(TPlayer* player)
{
    if (!player || !player->Peer || !player->Peer->Address) return false;
    const TENetAddress& address = *player->Peer->Address;
    return HostBanned(address.ToString(), address.ToDottedString());
}
