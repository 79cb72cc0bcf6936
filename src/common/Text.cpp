/*
 * Byte-wise text helpers that treat every byte as one Latin-1 character. Each works on its own
 * copy of the input, so no state is shared between calls.
 */
#include "common/Text.h"

std::string LowerCase(const std::string& s)
{
    std::string r = s;
    for (auto& ch : r) {
        unsigned char c = static_cast<unsigned char>(ch);
        // In both ranges a capital sits 32 below its lower case, so 'A' (65) becomes 97 and 201
        // becomes 233; 215 is left as it is.
        if ((c >= 'A' && c <= 'Z') || (c >= 192 && c <= 222 && c != 215))
            ch = static_cast<char>(c + 32);
    }
    return r;
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= 32) ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32) --e;
    return s.substr(b, e - b);
}

std::string IntToStr(int64_t v)
{
    return std::to_string(v);
}

std::string Latin1ToUtf8(const std::string& s)
{
    std::string r;
    r.reserve(s.size());
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            r.push_back(ch);
        } else {
            // A byte from 128 to 255 becomes two: the lead byte is 0xC2 or 0xC3, taken from the
            // top two bits, and the second byte carries the low six bits. For example, 0xE9 gives
            // 0xC3 0xA9.
            r.push_back(static_cast<char>(0xC0 | (c >> 6)));
            r.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return r;
}

std::vector<std::string> SplitAll(const std::string& s, char sep)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        if (p == std::string::npos) {
            // When no separator is left, the tail becomes the last piece. So "a,,b" yields "a",
            // "", "b", and the empty string yields one empty piece.
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, p - start));
        start = p + 1;
    }
}
