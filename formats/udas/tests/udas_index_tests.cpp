/*
 * Checks the naming helpers and the index text both ways: stems, member number widths and paths,
 * repack output names, the exact text IndexText writes, how loosely ParseIndex reads, and the
 * reason given for each malformed index.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "karstkit/archive_tool.hpp"
#include "karstkit/error.hpp"
#include "karstkit/udas_index.hpp"
#include "karstkit_test.hpp"

using namespace karstkit::udas;
using karstkit::test::RefusalOf;

TEST(UdasNames, StemDigitsAndMemberPaths) {
    EXPECT_EQ(karstkit::Stem("Stage01.udas"), "Stage01");
    // The stem ends at the first dot, so a second extension is dropped along with the last one.
    EXPECT_EQ(karstkit::Stem("Stage01.old.udas"), "Stage01");
    EXPECT_EQ(karstkit::Stem(".udas"), "");

    struct Case { std::size_t members; int digits; };
    // Each pair sits at a power-of-ten boundary, where the digit count of the member count itself
    // changes.
    for (const auto& c : {Case{0, 1}, Case{9, 1}, Case{10, 2}, Case{99, 2}, Case{100, 3}, Case{9999, 4},
                          Case{10000, 5}, Case{123456, 6}}) {
        EXPECT_EQ(MemberNumberDigits(c.members), c.digits) << c.members;
    }
    EXPECT_EQ(MemberPath("Stage01", 7, 2, "TPL"), "Stage01\\Stage01_07.TPL");
    EXPECT_EQ(MemberPath("Stage01", 12, 2, "SND"), "Stage01\\Stage01_12.SND");
    EXPECT_EQ(MemberPath("S", 3, 5, "DMY"), "S\\S_00003.DMY");
}

TEST(UdasNames, RepackOutputReplacesTheLastThreeCharacters) {
    EXPECT_EQ(karstkit::RepackedName("Stage01.idx", "udas"), "Stage01.udas");
    EXPECT_EQ(karstkit::RepackedName("Stage01.old.IDX", "udas"), "Stage01.old.udas");
    EXPECT_EQ(karstkit::RepackedName("X.IDX", "udas"), "X.udas");
}

TEST(UdasIndex, TextHasNoLineBreakAfterTheLastLine) {
    const std::vector<std::string> paths{"Stage01\\Stage01_0.TPL", "Stage01\\Stage01_1.DMY", "Stage01\\Stage01_2.SND"};
    EXPECT_EQ(IndexText(4, paths),
              "FileCount = 3\nSoundFlag = 4\nFile_0 = Stage01\\Stage01_0.TPL\nFile_1 = Stage01\\Stage01_1.DMY"
              "\nFile_2 = Stage01\\Stage01_2.SND");
    // An empty list still gives both key lines, and a negative flag prints with its sign.
    EXPECT_EQ(IndexText(-2, {}), "FileCount = 0\nSoundFlag = -2");
}

TEST(UdasIndex, ReadsWhateverTheLineEndsAndBlanks) {
    const Index index = ParseIndex(
        "FileCount=3\r\n\r\nSoundFlag =   4\r\n  File_9 = b.TPL\r\nFile_0=a.DMY\r\n\r\nFile_7   =   c.SND  \r\n");
    EXPECT_EQ(index.soundFlag, 4);
    EXPECT_EQ(index.paths, (std::vector<std::string>{"b.TPL", "a.DMY", "c.SND"}));

    EXPECT_EQ(ParseIndex("FileCount = 0\nSoundFlag = -1").soundFlag, -1);
    EXPECT_EQ(ParseIndex("FileCount = 0\nSoundFlag = 4294967295").soundFlag, -1);  // read as unsigned, used signed
    // Text after the counted lines is ignored.
    EXPECT_EQ(ParseIndex("FileCount = 1\nSoundFlag = 0\nFile_0 = a.b\nextra").paths.size(), 1u);
    EXPECT_EQ(ParseIndex("\xEF\xBB\xBF" "FileCount = 1\nSoundFlag = 2\nFile_0 = a.b").soundFlag, 2)
        << "a byte order mark before the first line is passed over";
}

TEST(UdasIndex, MalformedIndexesAreRefusedWithAReason) {
    struct Case { const char* text; const char* reason; };
    // A space before the first key is refused although spaces are passed over later, and a
    // negative FileCount is unreadable rather than wrapped.
    for (const auto& c : {Case{"", "no FileCount"},
                          Case{" FileCount = 1", "no FileCount"},
                          Case{"Count = 1", "no FileCount"},
                          Case{"FileCount = x", "unreadable FileCount"},
                          Case{"FileCount = -1\nSoundFlag = 0", "unreadable FileCount"},
                          Case{"FileCount = 1", "no SoundFlag"},
                          Case{"FileCount = 1\nSoundFlag = ", "unreadable SoundFlag"},
                          Case{"FileCount = 1\nSoundFlag = 0", "0 File_ lines for a FileCount of 1"},
                          Case{"FileCount = 2\nSoundFlag = 0\nFile_0 = a.b", "1 File_ lines for a FileCount of 2"},
                          Case{"FileCount = 1\nSoundFlag = 0\nFile_x = a", "unreadable File_ line 1"},
                          Case{"FileCount = 1\nSoundFlag = 0\nFile_0 a", "unreadable File_ line 1"},
                          Case{"FileCount = 1\nSoundFlag = 0\nFile_0 = ", "File_ line 1 has no path"},
                          Case{"FileCount = 4294967295\nSoundFlag = 0\nFile_0 = a",
                               "1 File_ lines for a FileCount of 4294967295"}}) {
        // The last case claims 4294967295 files but gives one line, so the refusal comes after one
        // line without reserving room for the count.
        EXPECT_EQ(RefusalOf([&] { return ParseIndex(c.text); }), c.reason) << c.text;
    }
}
