// common/Text.h — text as the server keeps it: std::string with one byte per
// character (Latin-1). Lower-casing and trimming as every comparison and file
// reader uses them, integers as text, and UTF-8 for the console only.
// Pure functions; safe from any thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A..Z and the Latin-1 capitals 192..214, 216..222 become lower case; all else kept.
std::string LowerCase(const std::string& s);
// Removes every character whose code is 32 or less from both ends.
std::string Trim(const std::string& s);
// Decimal, with a leading "-" when negative.
std::string IntToStr(int64_t v);
// Latin-1 bytes to UTF-8, for the console.
std::string Latin1ToUtf8(const std::string& s);
// Splits at every occurrence of sep: n separators give n + 1 pieces.
std::vector<std::string> SplitAll(const std::string& s, char sep);
