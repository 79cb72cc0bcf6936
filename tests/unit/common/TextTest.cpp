// Text as the server keeps it: Latin-1 lower-casing, trimming, splitting at
// every separator, and UTF-8 for the console.
#include "common/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(Text, LowerCaseAtTheEdgesOfEachRange)
{
    struct Case {
        int Code, Want;
    };
    for (const auto& c : {
             Case{'@', '@'}, Case{'A', 'a'}, Case{'Z', 'z'}, Case{'[', '['}, Case{'a', 'a'},
             Case{191, 191}, Case{192, 224}, Case{214, 246},
             Case{215, 215},                 // multiplication sign: not a letter
             Case{216, 248}, Case{222, 254},
             Case{223, 223},                 // sharp s has no capital in this range
             Case{224, 224}, Case{255, 255}, Case{0, 0},
         }) {
        std::string in(1, static_cast<char>(c.Code));
        EXPECT_EQ(static_cast<unsigned char>(LowerCase(in)[0]), c.Want) << "code " << c.Code;
    }
    EXPECT_EQ(LowerCase("KeStO \xC9T\xC9"), "kesto \xE9t\xE9");
}

TEST(Text, TrimRemovesCodes32AndBelowAtBothEnds)
{
    EXPECT_EQ(Trim(" \t\r\n\x01 a b \x1F "), "a b");
    EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
    EXPECT_EQ(Trim("\xA0x\xA0"), "\xA0x\xA0");  // no-break space is 160: kept
    EXPECT_EQ(Trim("   "), "");
}

TEST(Text, SplitAllGivesOneMorePieceThanSeparators)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitAll("", ' '), V{""});
    EXPECT_EQ(SplitAll("kick", ' '), V{"kick"});
    EXPECT_EQ(SplitAll("banip  x", ' '), (V{"banip", "", "x"}));
    EXPECT_EQ(SplitAll(" a ", ' '), (V{"", "a", ""}));
    EXPECT_EQ(SplitAll("a\tb c", ' '), (V{"a\tb", "c"}));
}

TEST(Text, Latin1ToUtf8)
{
    EXPECT_EQ(Latin1ToUtf8("a\x7F"), "a\x7F");
    EXPECT_EQ(Latin1ToUtf8("\x80\xE9\xFF"), "\xC2\x80\xC3\xA9\xC3\xBF");
}

TEST(Text, IntToStr)
{
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(-2147483648LL), "-2147483648");
}

}  // namespace
