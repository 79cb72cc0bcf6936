// Field reads and writes of the packet stream, as byte layouts: each case
// starts from a packet's bytes, runs a few typed operations and checks what
// they yielded, where the cursor ended and the packet's bytes afterwards.
#include "net/TENet.h"
#include "net/TENetStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Value = std::variant<std::monostate, int32_t, float, std::string>;

// Turns a hex text such as "07 01020304" into its bytes, two digits per byte, skipping spaces so
// they only group fields for the reader.
Bytes Hex(const std::string& hex)
{
    Bytes out;
    // A space must fall between digit pairs: "0 7" reads as the two bytes 00 and 07, because stoi
    // parses "0 " as 0 and then the lone "7".
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return out;
}

// One typed operation on the stream, with the label SCOPED_TRACE shows, the value it must yield
// and the absolute cursor position right after it.
struct Step {
    std::string What;
    // Reads return their result wrapped in the variant. Writes and seeks return monostate, so
    // every step is checked with the same comparison.
    std::function<Value(TENetStream&)> Do;
    Value Want;         // monostate for writes and seeks
    int32_t PosAfter;
};

// Expected values for byte and int reads are built as int32_t, so a read passes only if its result
// lands in that same alternative with the same value.
Step ReadByte(int32_t want, int32_t pos) { return {"ReadByte", [](TENetStream& s) -> Value { return s.ReadByte(); }, want, pos}; }
Step ReadInt(int32_t want, int32_t pos) { return {"ReadInt", [](TENetStream& s) -> Value { return s.ReadInt(); }, want, pos}; }
Step ReadFloat(float want, int32_t pos) { return {"ReadFloat", [](TENetStream& s) -> Value { return s.ReadFloat(); }, want, pos}; }
// The count n goes into the label so traces tell ReadString steps of different lengths apart.
Step ReadString(int32_t n, std::string want, int32_t pos)
{
    return {"ReadString(" + std::to_string(n) + ")", [n](TENetStream& s) -> Value { return s.ReadString(n); }, want, pos};
}
Step ReadText(std::string want, int32_t pos) { return {"ReadText", [](TENetStream& s) -> Value { return s.ReadText(); }, want, pos}; }
Step WriteByte(int32_t v, int32_t pos) { return {"WriteByte", [v](TENetStream& s) -> Value { s.WriteByte(v); return {}; }, {}, pos}; }
Step WriteInt(int32_t v, int32_t pos) { return {"WriteInt", [v](TENetStream& s) -> Value { s.WriteInt(v); return {}; }, {}, pos}; }
Step WriteFloat(float v, int32_t pos) { return {"WriteFloat", [v](TENetStream& s) -> Value { s.WriteFloat(v); return {}; }, {}, pos}; }
Step WriteText(std::string v, int32_t pos) { return {"WriteText", [v](TENetStream& s) -> Value { s.WriteText(v); return {}; }, {}, pos}; }
// The expected position is the target itself, even when it is negative or past the end; the cases
// seeking to -1 and 7 rely on this.
Step Seek(int32_t to) { return {"Seek", [to](TENetStream& s) -> Value { s.Seek(to); return {}; }, {}, to}; }
// The variant has no bool alternative, so Eof's answer is carried as the int32_t 0 or 1.
Step Eof(bool want, int32_t pos) { return {"Eof", [](TENetStream& s) -> Value { return int32_t(s.Eof()); }, int32_t(want), pos}; }

// A named starting packet and its steps. When After is set, it is the full byte image the packet
// must hold once all steps have run.
struct Case {
    std::string Name;
    std::string Packet;                     // hex; "" is an empty packet
    std::vector<Step> Steps;
    // nullopt means the final bytes must equal the starting ones. This is how the read-only cases
    // show that reads never alter the packet.
    std::optional<std::string> After;       // the packet's bytes afterwards; none: unchanged
};

const std::vector<Case>& Cases()
{
    // Worked layout: in "07 01020304" the int at offsets 1 to 4 is little-endian, so bytes 01 02
    // 03 04 give 0x04030201 and the cursor moves from 1 to 5. Then 0 bytes remain, so the next
    // ReadInt yields 0 and leaves the cursor at 5.
    static const std::vector<Case> cases = {
        {"5-byte packet read as byte, int, int: the last int finds 0 bytes and yields 0",
         "07 01020304", {Eof(false, 0), ReadByte(7, 1), ReadInt(0x04030201, 5), ReadInt(0, 5), Eof(true, 5)},
         std::nullopt},
        {"3 bytes: ReadInt yields 0 and consumes nothing; the byte is still there",
         "AABBCC", {ReadInt(0, 0), ReadByte(0xAA, 1)}, std::nullopt},
        {"a float that does not fit yields 0.0 and consumes nothing",
         "0000803F 0000", {ReadFloat(1.0f, 4), ReadFloat(0.0f, 4)}, std::nullopt},
        {"an empty packet reads as id 0", "", {ReadByte(0, 0)}, std::nullopt},
        {"byte 7, int 1, float 1.0 into an empty packet", "",
         {WriteByte(7, 1), WriteInt(1, 5), WriteFloat(1.0f, 9)}, "07 01000000 0000803F"},
        {"text abc", "", {WriteText("abc", 7)}, "03000000 616263"},
        {"text keeps each character's low 8 bits", "", {WriteText("\xE9", 5)}, "01000000 E9"},
        {"read text: each byte becomes the character of the same code",
         "02000000 E941", {ReadText("\xE9" "A", 6)}, std::nullopt},
        {"declared 10 with 4 bytes left, read as length then string: ten code-0 characters, only the int consumed",
         "0A000000 61626364", {ReadInt(10, 4), ReadString(10, std::string(10, '\0'), 4), ReadByte(0x61, 5)}, std::nullopt},
        {"declared 10 with 4 bytes left, read as a whole text field: only the int consumed",
         "0A000000 61626364", {ReadText("", 4)}, std::nullopt},
        {"length 0: the empty text, 4 bytes consumed", "00000000", {ReadText("", 4)}, std::nullopt},
        {"negative length consumes only the int", "FFFFFFFF 61", {ReadText("", 4), ReadByte(0x61, 5)}, std::nullopt},
        {"huge length consumes only the int", "FFFFFF7F 6162", {ReadText("", 4), ReadByte(0x61, 5)}, std::nullopt},
        {"Seek back and WriteByte overwrite in place; the length stays", "010203",
         {Seek(1), WriteByte(0xFF, 2)}, "01FF03"},
        {"a write across the end grows the packet to exactly the new end", "010203",
         {Seek(2), WriteInt(-1, 6)}, "0102 FFFFFFFF"},
        {"WriteByte(300) writes 2C", "", {WriteByte(300, 1)}, "2C"},
        {"WriteInt of a negative number is two's complement", "", {WriteInt(-2, 4)}, "FEFFFFFF"},
        {"a cursor before the start reads nothing and writes nothing", "0102",
         {Seek(-1), ReadByte(0, -1), WriteByte(9, -1)}, std::nullopt},
        {"a cursor past the end reads nothing", "0102", {Seek(7), ReadInt(0, 7), ReadByte(0, 7)}, std::nullopt},
    };
    return cases;
}

class TENetStreamTest : public ::testing::Test {
protected:
    // Packets are made through ENet, so the library is started once before the suite's first test
    // and shut down after its last.
    static void SetUpTestSuite() { ASSERT_EQ(enet_initialize(), 0); }
    static void TearDownTestSuite() { enet_deinitialize(); }
};

TEST_F(TENetStreamTest, FieldLayouts)
{
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.Name);
        Bytes start = Hex(c.Packet);
        // An empty case passes a null data pointer with size 0 instead of the empty vector's
        // data().
        auto packet = TENetPacket::Create(start.empty() ? nullptr : start.data(), static_cast<int32_t>(start.size()),
                                          ENET_PACKET_FLAG_RELIABLE);
        ASSERT_TRUE(packet);
        TENetStream s;
        // The final check reads packet->Data and packet->Size directly, so the stream's writes and
        // growth must show up in the packet it was created on.
        ASSERT_TRUE(TENetStream::Create(packet.get(), s));
        for (const auto& step : c.Steps) {
            SCOPED_TRACE(step.What);
            Value got = step.Do(s);
            // Variant equality needs both the same alternative and the same value, so a float
            // result where an int is expected fails.
            EXPECT_EQ(got, step.Want);
            EXPECT_EQ(s.Pos(), step.PosAfter);
        }
        Bytes want = c.After ? Hex(*c.After) : start;
        EXPECT_EQ(Bytes(packet->Data, packet->Data + packet->Size), want);
        // The stream's size must follow the packet's bytes. For example, "010203" with Seek(2) and
        // WriteInt(-1) grows from 3 to 6 bytes.
        EXPECT_EQ(s.Size(), static_cast<int32_t>(want.size()));
    }
}

TEST_F(TENetStreamTest, CreateRefusesNoPacket)
{
    TENetStream s;
    // A null packet is refused: Create returns false.
    EXPECT_FALSE(TENetStream::Create(nullptr, s));
}

}  // namespace
