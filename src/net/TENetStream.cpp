/*
 * Implements the typed fields once in TStream on top of the two virtual byte calls, with
 * TENetStream as the packet cursor beneath them. Reads check Position against the wrapper's Size.
 * Writes grow the packet through TENetPacket::Resize, which refreshes Data, so each copy goes into
 * the current buffer. A short read leaves Position where it was.
 */
#include "net/TENetStream.h"
#include "net/TENet.h"

#include <cstring>

int32_t TStream::ReadByte()
{
    uint8_t b = 0;
    // A missing byte reads as 0, indistinguishable from a real 0 byte.
    return ReadBytes(&b, 1) == 1 ? b : 0;
}

int32_t TStream::ReadInt()
{
    uint8_t b[4];
    if (ReadBytes(b, 4) != 4) return 0;
    // The least significant byte comes first: 01 00 00 00 gives 1 and FF FF FF FF gives -1.
    uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return static_cast<int32_t>(v);
}

float TStream::ReadFloat()
{
    uint32_t v = static_cast<uint32_t>(ReadInt());
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

std::string TStream::ReadString(int32_t n)
{
    if (n <= 0) return std::string();
    // A length past the end gives n zero bytes and consumes nothing.
    if (n > Remaining()) return std::string(static_cast<size_t>(n), '\0');  // callers bound n first
    std::string s(static_cast<size_t>(n), '\0');
    if (ReadBytes(s.data(), n) != n) std::fill(s.begin(), s.end(), '\0');
    return s;
}

std::string TStream::ReadText()
{
    std::string text;
    ReadText(text);
    return text;
}

bool TStream::ReadText(std::string& text)
{
    text.clear();
    // When fewer than 4 bytes are left, n is 0 and the result is true with empty text. A declared
    // length of 10 with only 3 bytes left gives false after consuming just the 4 length bytes.
    int32_t n = ReadInt();
    // Never reserve more than the packet holds.
    if (n < 0 || n > Remaining()) return false;
    text = ReadString(n);
    return true;
}

void TStream::WriteByte(int32_t v)
{
    // Only the low 8 bits are written: 300 goes out as 44.
    uint8_t b = static_cast<uint8_t>(v);
    WriteBytes(&b, 1);
}

void TStream::WriteInt(int32_t v)
{
    uint32_t u = static_cast<uint32_t>(v);
    uint8_t b[4] = {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
    WriteBytes(b, 4);
}

void TStream::WriteFloat(float v)
{
    uint32_t u;
    std::memcpy(&u, &v, 4);
    WriteInt(static_cast<int32_t>(u));
}

void TStream::WriteString(const std::string& s)
{
    // An empty string writes nothing, so WriteText("") writes only the 4-byte length 0.
    if (!s.empty()) WriteBytes(s.data(), static_cast<int32_t>(s.size()));
}

void TStream::WriteText(const std::string& s)
{
    WriteInt(static_cast<int32_t>(s.size()));
    WriteString(s);
}

// ---- TENetStream ----

bool TENetStream::Create(TENetPacket* packet, TENetStream& out)
{
    if (!packet) return false;
    out.Packet = packet;
    out.Position = 0;
    return true;
}

int32_t TENetStream::Size() const
{
    return Packet ? Packet->Size : 0;
}

int32_t TENetStream::Remaining() const
{
    // If Seek has moved the cursor outside the packet, nothing is reported as left rather than a
    // negative count.
    if (Position < 0 || Position >= Size()) return 0;
    return Size() - Position;
}

int32_t TENetStream::ReadBytes(void* dest, int32_t n)
{
    // The sum is taken in 64 bits, so a huge n cannot wrap around past the size check.
    if (n < 0 || Position < 0 || static_cast<int64_t>(Position) + n > Size()) return 0;
    if (n > 0) std::memcpy(dest, Packet->Data + Position, static_cast<size_t>(n));
    Position += n;
    return n;
}

int32_t TENetStream::WriteBytes(const void* src, int32_t n)
{
    if (!Packet || n < 0 || Position < 0) return 0;
    int64_t end = static_cast<int64_t>(Position) + n;
    if (end > INT32_MAX) return 0;
    // Resize refreshes Packet->Data, so the copy below lands in the grown buffer. If the resize is
    // refused, nothing is written and Position stays where it was.
    if (end > Size() && Packet->Resize(static_cast<int32_t>(end)) != 0) return 0;
    if (n > 0) std::memcpy(Packet->Data + Position, src, static_cast<size_t>(n));
    Position += n;
    return n;
}

int TENetStream::SkipBytes(int32_t n)
{
    // A skip past the end or from a negative position is ignored without any signal, since the
    // result is 0 either way.
    if (n >= 0 && Position >= 0 && static_cast<int64_t>(Position) + n <= Size()) Position += n;
    return 0;
}
