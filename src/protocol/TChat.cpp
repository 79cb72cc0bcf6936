// protocol/TChat.cpp — chat lines and the chat commands. Main thread only.
// A line starting with "/" is a command: it is answered to its sender alone and
// is never relayed nor logged (it may hold a password); only the reply is logged.
//
// A command line is split at every space: n spaces give n + 1 words, two spaces
// in a row an empty word. The first word names the command (any case); words
// 2 and 3 are its arguments. Rights are checked before the word count.
#include "server/TServer.h"

#include "admin/TAccountSystem.h"
#include "admin/TBanSystem.h"
#include "common/Text.h"
#include "common/Thread.h"
#include "net/TENet.h"
#include "net/TENetStream.h"
#include "net/TPlayer.h"
#include "server/TConfiguration.h"

#include <sodium.h>

namespace {

bool SameSecret(const std::string& offered, const std::string& secret)
{
    return offered.size() == secret.size() && sodium_memcmp(offered.data(), secret.data(), secret.size()) == 0;
}

bool IsAdminCommand(const std::string& command)
{
    return command == "kick" || command == "savemap" || command == "registerplayer" ||
           command == "unregisterplayer" || command == "banplayer" || command == "banip";
}

}  // namespace

int TServer::DispatchChat(TENetPacket&, std::unique_ptr<TENetPacket>& out, TENetStream& in, TENetStream& outStream,
                          TENetEvent& event)
{
    std::string text;
    const bool whole = in.ReadText(text);
    TPlayer* sender = TPlayer::FindPlayerByID(PointerToInt(event.Peer->Original));
    // A line whose declared length does not fit the packet is no line at all.
    if (!sender || !whole) return 0;

    if (!text.empty() && text[0] == '/') {
        std::string reply = ParseCommand(text, event, outStream, out);
        if (reply.empty()) return 0;
        auto packet = TENetPacket::Create(nullptr, 0, ENET_PACKET_FLAG_RELIABLE);
        if (packet) {
            TENetStream s(packet.get());
            s.WriteByte(NETMSG_CHAT);
            s.WriteText(reply);
            sender->Peer->Send(std::move(packet), 0);
        }
        AppendLog("(to " + sender->Name + "): " + reply);
        return 0;
    }

    outStream.WriteByte(NETMSG_CHAT);
    outStream.WriteText(text);
    SendToEachPlayer(std::move(out), sender);
    AppendLog(text);
    return 0;
}

std::string TServer::ParseCommand(const std::string& text, TENetEvent& event, TENetStream& outStream,
                                  std::unique_ptr<TENetPacket>& out)
{
    const std::string line = text.substr(1);
    const std::vector<std::string> words = SplitAll(line, ' ');
    const std::string& first = words[0];
    const std::string command = LowerCase(first);
    const size_t count = words.size();
    TPlayer* sender = TPlayer::FindPlayerByID(PointerToInt(event.Peer->Original));
    if (!sender) return std::string();

    const std::string wrongUse = "Incorrect use of '" + first + "'.";

    if (IsAdminCommand(command) && !sender->IsAdmin) return "You do not have sufficient rights to do that.";

    if (command == "kick") {
        if (count < 2) return wrongUse;
        const std::string target = line.substr(first.size() + 1);  // the rest of the line, whole
        TPlayer* victim = TPlayer::FindPlayerByName(target);
        if (!victim || victim == sender) return "Player " + target + " not found.";
        KickPlayer(victim, outStream, out);
        return "Successfully kicked player " + target + ".";
    }
    if (command == "savemap") {
        // Without a thread to spare, the save runs here: slower, but done.
        if (!StartDetached(ThreadedSave)) ThreadedSave();
        return "Map is being saved. See server log for further details.";
    }
    if (command == "registerplayer") {
        if (count != 3) return wrongUse;
        TAccountSystem::AddPlayer(LowerCase(words[1]), words[2]);
        return "Successfully registered player " + words[1] + ".";
    }
    if (command == "unregisterplayer") {
        if (count != 2) return wrongUse;
        TAccountSystem::RemovePlayer(LowerCase(words[1]));
        return "Successfully removed player " + words[1] + ".";
    }
    if (command == "banplayer") {
        if (count != 2) return wrongUse;
        TPlayer* target = TPlayer::FindPlayerByName(words[1]);
        if (!target) return "Player " + words[1] + " not found.";
        std::string host = TBanSystem::AddBan(target);
        return "Successfully banned player " + words[1] + " with host mask " + host + ".";
    }
    if (command == "banip") {
        if (count != 2) return wrongUse;
        TBanSystem::AddBanHost(words[1]);
        return "Successfully banned player with host mask " + words[1] + ".";
    }
    if (command == "adminlogin") {
        if (count != 2 || !SameSecret(words[1], Config->AdminPassword)) return "Incorrect password.";
        sender->IsAdmin = 1;
        return "Password accepted. You are now in admin mode.";
    }
    if (command == "login") {
        if (count != 2) return wrongUse;
        const std::string account = LowerCase(sender->Name);
        if (!TAccountSystem::PlayerExists(account)) return "You are not registered.";
        if (!TAccountSystem::CorrectPassword(account, words[1])) return "Incorrect password.";
        LoginPlayer(sender, outStream, out);
        sender->IsRegistered = 1;
        return "You have been successfully logged in.";
    }
    if (command == "changepassword") {
        const std::string account = LowerCase(sender->Name);
        if (count != 2 || !sender->IsRegistered || !TAccountSystem::PlayerExists(account)) return wrongUse;
        TAccountSystem::ChangePlayerPassword(account, words[1]);
        return "Your password has been changed successfully.";
    }
    return "Unknown command '" + first + "'.";
}

int TServer::KickPlayer(TPlayer* player, TENetStream& outStream, std::unique_ptr<TENetPacket>& out)
{
    outStream.WriteByte(NETMSG_KICK);
    outStream.WriteInt(player->ID);
    SendToEachPlayer(std::move(out), nullptr);
    // The server enforces the kick: the peer is disconnected once the queued
    // notice has left, and its departure then runs the usual disconnect handling.
    player->Peer->Disconnect(0);
    return 0;
}

int TServer::LoginPlayer(TPlayer* player, TENetStream& outStream, std::unique_ptr<TENetPacket>& out)
{
    outStream.WriteByte(NETMSG_LOGIN);
    player->Peer->Send(std::move(out), 0);
    return 0;
}
