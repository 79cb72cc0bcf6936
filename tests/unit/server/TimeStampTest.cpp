// The two time stamps: the asctime layout with a zero-padded day, English
// names whatever the locale, and CurrentTime as a slice of CurrentDateTime.
#include "server/TimeStamp.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <regex>
#include <string>
#include <unistd.h>

namespace {

const std::regex Layout(R"(^(Sun|Mon|Tue|Wed|Thu|Fri|Sat) (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) )"
                        R"([0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}$)");

// Runs the body with TZ set to `zone`, then puts the old zone back.
class WithTimeZone {
public:
    explicit WithTimeZone(const char* zone)
    {
        const char* old = std::getenv("TZ");
        Had = old != nullptr;
        if (Had) Old = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~WithTimeZone()
    {
        if (Had) setenv("TZ", Old.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }

private:
    bool Had = false;
    std::string Old;
};

TEST(TimeStamp, FormatDateTimeOfFixedMoments)
{
    WithTimeZone utc("UTC");
    struct Case {
        std::time_t T;
        const char* Want;
    };
    for (const auto& c : {
             Case{0, "Thu Jan 01 00:00:00 1970"},
             Case{1765011907, "Sat Dec 06 09:05:07 2025"},  // single-digit day and hour, zero-padded
             Case{1709251199, "Thu Feb 29 23:59:59 2024"},
         }) {
        EXPECT_EQ(FormatDateTime(c.T), c.Want);
    }
}

TEST(TimeStamp, FormatDateTimeUsesLocalTime)
{
    WithTimeZone tokyo("JST-9");  // nine hours east of UTC, no daylight saving
    EXPECT_EQ(FormatDateTime(1765011907), "Sat Dec 06 18:05:07 2025");
}

TEST(TimeStamp, CurrentTimeIsCharacters11To18OfCurrentDateTime)
{
    std::string before = CurrentDateTime();
    std::string t = CurrentTime();
    std::string after = CurrentDateTime();
    ASSERT_EQ(before.size(), 24u);
    EXPECT_TRUE(std::regex_match(before, Layout)) << before;
    ASSERT_EQ(t.size(), 8u);
    // A second may tick between the calls.
    EXPECT_TRUE(t == before.substr(11, 8) || t == after.substr(11, 8)) << t << " vs " << before << " / " << after;
}

// A locale whose day names are not English: an installed one, or one compiled
// into a temporary directory. Empty when neither is possible.
std::string ForeignLocale(std::string& tempDir)
{
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8", "es_ES.UTF-8", "de_DE"})
        if (std::setlocale(LC_ALL, name)) return name;
    char templ[] = "/tmp/voxeld-locale-XXXXXX";
    if (!mkdtemp(templ)) return "";
    tempDir = templ;
    std::string cmd = "localedef -i de_DE -f ISO-8859-1 " + tempDir + "/de_DE >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) return "";
    setenv("LOCPATH", tempDir.c_str(), 1);
    return std::setlocale(LC_ALL, "de_DE") ? "de_DE" : "";
}

TEST(TimeStamp, EnglishNamesWhateverTheLocale)
{
    std::string tempDir;
    std::string name = ForeignLocale(tempDir);
    if (name.empty()) {
        if (!tempDir.empty()) std::filesystem::remove_all(tempDir);
        GTEST_SKIP() << "no non-English locale available";
    }
    // Make sure the locale really speaks another language, or the test proves nothing.
    std::tm sat{};
    sat.tm_wday = 6;
    char local[32];
    std::strftime(local, sizeof local, "%a", &sat);
    EXPECT_STRNE(local, "Sat") << name;

    WithTimeZone utc("UTC");
    EXPECT_EQ(FormatDateTime(1765011907), "Sat Dec 06 09:05:07 2025");
    EXPECT_TRUE(std::regex_match(CurrentDateTime(), Layout)) << CurrentDateTime();

    std::setlocale(LC_ALL, "C");
    unsetenv("LOCPATH");
    if (!tempDir.empty()) std::filesystem::remove_all(tempDir);
}

}  // namespace
