// Malformed and unknown messages, each sent by a joined player and by a peer
// that never joined: the server drops what it cannot use, reads missing fields
// as 0 where a message still names its sender, answers nothing it should not,
// keeps its world, and goes on serving.
#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace vxtest;

namespace {

const std::string FORBIDDEN = "Forbidden nickname. Please rename your player.";
const std::string OLD_VERSION = "Incompatible client version. Supported version is 0.2.6.";

ByteWriter Id(int id)
{
    ByteWriter w;
    w.Byte(id);
    return w;
}

Bytes Raw(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

}  // namespace

TEST(Malformed, EveryBadMessageIsDroppedOrReadAsZeroAndTheServerStaysWhole)
{
    ServerProcess server;
    ASSERT_TRUE(server.StartAndWaitReady());
    TestClient mal(server.Port()), obs(server.Port());
    JoinResult jm = mal.Join("Mal");
    ASSERT_TRUE(jm.Admitted) << jm.Error;
    ASSERT_TRUE(obs.Join("Obs").Admitted);
    const int64_t cells = int64_t{jm.Map.Width} * jm.Map.Height * jm.Map.Depth;
    MapDownloadResult before = DownloadMap(server.Port(), cells);
    ASSERT_TRUE(before.Ok) << before.Error;
    mal.Drain(50);
    obs.Drain(50);

    const int32_t m = mal.ID();
    struct Case {
        std::string What;
        Bytes Sent;
        std::optional<Bytes> RelayFromPlayer;     // what Obs gets when Mal sends it; nothing: dropped
        std::optional<std::string> DenialToStranger;  // what a peer that never joined is told, if anything
    };
    std::vector<Case> cases = {{"empty packet", {}, std::nullopt, std::nullopt}};
    for (int id : {0, 5, 6, 8, 9, 10, 11, 14, 15, 18, 19, 20, 255})
        cases.push_back({"unknown id " + std::to_string(id), Id(id).Int(m).Int(1).Data(), std::nullopt, std::nullopt});
    const std::vector<Case> handled = {
        // join requests: a player's is ignored; a stranger's is refused with a reason
        {"connect, id alone", Id(NETMSG_CONNECT).Data(), std::nullopt, FORBIDDEN},
        {"connect, name length -1", Id(NETMSG_CONNECT).Int(-1).Raw(Raw("Bob")).Int(CLIENT_VERSION).Data(), std::nullopt,
         FORBIDDEN},
        {"connect, name length 0x7FFFFFFF", Id(NETMSG_CONNECT).Int(0x7FFFFFFF).Raw(Raw("Bob")).Int(CLIENT_VERSION).Data(),
         std::nullopt, FORBIDDEN},
        {"connect, name length past the end", Id(NETMSG_CONNECT).Int(100).Raw(Raw("Bob")).Int(CLIENT_VERSION).Data(),
         std::nullopt, FORBIDDEN},
        {"connect, version cut to 2 bytes", Id(NETMSG_CONNECT).Text("Zed").Raw({0x06, 0x02}).Data(), std::nullopt,
         OLD_VERSION},
        // state reports: a cut ID names nobody; cut values read as 0
        {"keyhit, id alone", Id(NETMSG_KEYHIT).Data(), std::nullopt, std::nullopt},
        {"keyhit, ID cut to 3 bytes", Id(NETMSG_KEYHIT).Raw({uint8_t(m), 0, 0}).Data(), std::nullopt, std::nullopt},
        {"keyhit, input cut to 2 bytes", Id(NETMSG_KEYHIT).Int(m).Raw({7, 7}).Data(), Msg::Keyhit(m, 0), std::nullopt},
        {"position, ID cut", Id(NETMSG_POSITION).Raw({uint8_t(m), 0}).Data(), std::nullopt, std::nullopt},
        {"position, two floats and 3 bytes", Id(NETMSG_POSITION).Int(m).Float(1.5f).Float(2.5f).Raw({1, 2, 3}).Data(),
         Msg::Position(m, 1.5f, 2.5f, 0, 0, 0), std::nullopt},
        {"position, 4000 bytes after it", Msg::Position(m, 1, 2, 3, 4, 5, Bytes(4000, 0xAB)),
         Msg::Position(m, 1, 2, 3, 4, 5), std::nullopt},
        {"godmode, ID cut", Id(NETMSG_GODMODE).Raw({uint8_t(m)}).Data(), std::nullopt, std::nullopt},
        {"godmode, value missing", Id(NETMSG_GODMODE).Int(m).Data(), Msg::GodMode(m, 0), std::nullopt},
        {"crouching, value cut to 1 byte", Id(NETMSG_CROUCHING).Int(m).Raw({1}).Data(), Msg::Crouching(m, 0),
         std::nullopt},
        // block messages: Mal has not logged in, so edits go nowhere
        {"modify block, id alone", Id(NETMSG_MODIFY_BLOCK).Data(), std::nullopt, std::nullopt},
        {"modify block, kind missing", Id(NETMSG_MODIFY_BLOCK).Int(1).Int(1).Int(1).Float(0).Float(1).Float(0).Data(),
         std::nullopt, std::nullopt},
        {"interaction, id alone", Id(NETMSG_INTERACTION).Data(), Msg::Interaction(0, 0, 0), std::nullopt},
        {"interaction, y and z missing", Id(NETMSG_INTERACTION).Int(5).Data(), Msg::Interaction(5, 0, 0), std::nullopt},
        // chat: a missing length is 0, an empty line; a length that lies is no line at all
        {"chat, id alone", Id(NETMSG_CHAT).Data(), Msg::Chat(""), std::nullopt},
        {"chat, length -1", Id(NETMSG_CHAT).Int(-1).Raw(Raw("hi")).Data(), std::nullopt, std::nullopt},
        {"chat, length 0x7FFFFFFF", Id(NETMSG_CHAT).Int(0x7FFFFFFF).Raw(Raw("hi")).Data(), std::nullopt, std::nullopt},
        {"chat, length past the end", Id(NETMSG_CHAT).Int(3).Raw(Raw("hi")).Data(), std::nullopt, std::nullopt},
        {"chat command, length past the end", Id(NETMSG_CHAT).Int(40).Raw(Raw("/savemap")).Data(), std::nullopt,
         std::nullopt},
    };
    cases.insert(cases.end(), handled.begin(), handled.end());

    TestClient stranger(server.Port());
    int32_t tag = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What + ": " + Hex(c.Sent));

        // From the joined player: Obs gets the relay, if any; Mal gets no answer.
        ASSERT_TRUE(mal.Send(c.Sent));
        Bytes marker = Marker(m, ++tag);
        ASSERT_TRUE(mal.Send(marker));
        auto seen = ReceivedBefore(obs, marker);
        ASSERT_TRUE(seen) << "Mal's next message never reached Obs";
        if (c.RelayFromPlayer) {
            ASSERT_EQ(seen->size(), 1u) << "Obs got:" << Describe(*seen);
            EXPECT_EQ(Hex((*seen)[0].Data), Hex(*c.RelayFromPlayer));
        } else {
            EXPECT_TRUE(seen->empty()) << "Obs got:" << Describe(*seen);
        }
        auto answered = RepliesBeforeStart(mal);
        ASSERT_TRUE(answered) << "Mal lost its connection";
        EXPECT_TRUE(answered->empty()) << "Mal got:" << Describe(*answered);

        // From a peer that never joined: nothing but a refusal of a join request.
        if (!stranger.IsConnected()) {
            ASSERT_TRUE(stranger.Connect());
        }
        ASSERT_TRUE(stranger.Send(c.Sent));
        if (c.DenialToStranger) {
            auto denied = stranger.WaitFor(NETMSG_DENIED);
            ASSERT_TRUE(denied);
            EXPECT_EQ(ParseText(*denied), c.DenialToStranger);
            stranger.Drop();  // the server has reset its end
        } else {
            auto got = RepliesBeforeStart(stranger);
            ASSERT_TRUE(got) << "the stranger's connection is gone";
            EXPECT_TRUE(got->empty()) << "the stranger got:" << Describe(*got);
        }
        marker = Marker(m, ++tag);
        ASSERT_TRUE(mal.Send(marker));
        seen = ReceivedBefore(obs, marker);
        ASSERT_TRUE(seen);
        EXPECT_TRUE(seen->empty()) << "Obs got from the stranger's message:" << Describe(*seen);
    }

    EXPECT_TRUE(server.Running());
    EXPECT_TRUE(ServerAnswers(server.Port()));
    EXPECT_EQ(server.CountLogLines("New Player: "), 2) << "no malformed join request admitted anyone";
    MapDownloadResult after = DownloadMap(server.Port(), cells);
    ASSERT_TRUE(after.Ok) << after.Error;
    EXPECT_TRUE(after.Cells == before.Cells) << "the world changed";
    EXPECT_EQ(Hex(after.Records), Hex(before.Records));

    // Nothing lost: both players still have their places.
    ASSERT_TRUE(obs.Send(Msg::Position(obs.ID(), 1, 2, 3, 4, 5)));
    EXPECT_TRUE(mal.WaitUntil([&](const Packet& p) { return p.Data == Msg::Position(obs.ID(), 1, 2, 3, 4, 5); }));
    TestClient late(server.Port());
    JoinResult jl = late.Join("Late");
    ASSERT_TRUE(jl.Admitted) << jl.Error;
    ASSERT_EQ(jl.List.Entries.size(), 2u);
    EXPECT_EQ(jl.List.Entries[0].Name, "Mal");
    EXPECT_EQ(jl.List.Entries[1].Name, "Obs");
}
