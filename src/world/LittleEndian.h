// world/LittleEndian.h — 32-bit little-endian fields of the map file and of the
// packed object records, independent of the host's byte order. Pure functions.
#pragma once
#include <cstdint>

// Appends to a std::string or a std::vector<uint8_t>.
template <class Bytes>
void PutInt32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<typename Bytes::value_type>(v >> (8 * i)));
}

inline uint32_t GetUInt32(const uint8_t* in)
{
    return uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
}

inline int32_t GetInt32(const uint8_t* in)
{
    return static_cast<int32_t>(GetUInt32(in));
}
