// net/TENetStream.h — read/write cursor over one ENet packet: byte, int, float
// and text fields, little-endian. Main thread only: made, used and dropped
// within one dispatch. A read that finds too few bytes consumes nothing and
// yields 0; a write past the end grows the packet to exactly the new end.
//
//   byte  1      low 8 bits
//   int   4      two's complement, least significant byte first
//   float 4      IEEE 754 single bit pattern, least significant byte first
//   text  4 + n  int n, then n bytes (one per character), no terminator
#pragma once
#include <cstdint>
#include <string>

class TENetPacket;

// The byte-stream base: typed fields on top of ReadBytes/WriteBytes.
class TStream {
public:
    virtual ~TStream() = default;
    virtual int32_t ReadBytes(void* dest, int32_t n) = 0;   // n, or 0 when fewer bytes are left (nothing consumed)
    virtual int32_t WriteBytes(const void* src, int32_t n) = 0;

    int32_t ReadByte();
    int32_t ReadInt();
    float ReadFloat();
    std::string ReadString(int32_t n);  // n bytes as text; n characters of code 0 when they are not there
    // A whole text field. A length that is negative or larger than the bytes
    // left reserves nothing, consumes only the length field and yields "".
    std::string ReadText();
    // The same, telling a text whose declared length lies (false) from a real
    // one; a missing length field reads as 0, the empty text.
    bool ReadText(std::string& text);

    void WriteByte(int32_t v);
    void WriteInt(int32_t v);
    void WriteFloat(float v);
    void WriteString(const std::string& s);
    void WriteText(const std::string& s);  // length, then bytes

    virtual int32_t Remaining() const = 0;
};

class TENetStream : public TStream {
public:
    TENetPacket* Packet = nullptr;  // not owned
    int32_t Position = 0;

    static bool Create(TENetPacket* packet, TENetStream& out);
    explicit TENetStream(TENetPacket* packet = nullptr) : Packet(packet) {}

    int32_t Pos() const { return Position; }
    int32_t Size() const;
    bool Eof() const { return Position >= Size(); }
    int Seek(int32_t pos) { Position = pos; return 0; }
    int32_t ReadBytes(void* dest, int32_t n) override;
    int32_t WriteBytes(const void* src, int32_t n) override;
    int SkipBytes(int32_t n);
    int32_t Remaining() const override;
};
