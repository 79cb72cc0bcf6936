// server/TimeStamp.h — the two text time stamps, from local time: the asctime
// layout with a zero-padded day and English names whatever the locale.
// Safe from several threads at once (no shared result buffer).
#pragma once
#include <ctime>
#include <string>

std::string CurrentDateTime();          // "Sat Dec 06 09:05:07 2025" (24 characters)
std::string CurrentTime();              // "09:05:07" (characters 11..18 of the above)
std::string FormatDateTime(std::time_t t);  // the same layout for a given moment
