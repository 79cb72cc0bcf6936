/*
 * Formats local time in the asctime layout with fixed English names; CurrentTime cuts the clock
 * out of the full stamp.
 */
#include "server/TimeStamp.h"

#include <cstdio>

std::string FormatDateTime(std::time_t t)
{
    static constexpr const char* Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[64];
    // The zero-padded day keeps the clock at offset 11, and % 7 and % 12 keep both name lookups
    // inside their tables.
    std::snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %04d", Days[tm.tm_wday % 7], Months[tm.tm_mon % 12],
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
    return buf;
}

std::string CurrentDateTime()
{
    return FormatDateTime(std::time(nullptr));
}

std::string CurrentTime()
{
    return CurrentDateTime().substr(11, 8);
}
