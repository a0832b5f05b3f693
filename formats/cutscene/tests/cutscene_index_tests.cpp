// The cutscene index file: its text, and its reading back as the repack reads it.

#include <gtest/gtest.h>

#include "karstkit/cutscene_index.hpp"
#include "karstkit/error.hpp"
#include "karstkit_test.hpp"

using namespace karstkit::cutscene;
using karstkit::test::RefusalOf;

// Each member's line carries the placement entry at its table position and its tail byte in hex:
// 0x80 prints as FFFFFF80, 0x41 as 41 and 0 as 0. The header padding keeps its sign.
TEST(CutsceneIndex, WritesPlacementTailByteAndNamePerTableEntry) {
    karstkit::cutscene::Layout layout;
    layout.fileCount = 3;
    layout.headerPaddingSize = -4;
    layout.members = {{"c.BIN", 0, 300, 0}, {"mesh/a.DDS", 0x80, 100, 0}, {"b.TPL", 0x41, 200, 0}};
    layout.placement = {1, 2, 0};
    EXPECT_EQ(IndexText(layout, "st01\\st01.hdr"),
              "FileCount = 3\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = -4"
              "\nFile_1_0 = c.BIN\nFile_2_FFFFFF80 = mesh/a.DDS\nFile_0_41 = b.TPL");

    // With no members only the three header lines remain, and no newline follows the last one.
    layout.fileCount = 0;
    layout.headerPaddingSize = 50;
    layout.members.clear();
    layout.placement.clear();
    EXPECT_EQ(IndexText(layout, "e\\e.hdr"), "FileCount = 0\nHeaderFile = e\\e.hdr\nHeaderPaddingSize = 50");
}

// Lines may end in CRLF, and blank lines and leading spaces are passed over. Only FileCount File_
// lines are kept, so File_9_0 is dropped, and FFFFFF80 and 80 both read back as tail byte 0x80.
TEST(CutsceneIndex, ReadsBackWhateverTheLineEnds) {
    const auto index = ParseIndex(
        "FileCount = 3\r\n\r\nHeaderFile = st01\\st01.hdr\r\nHeaderPaddingSize = 16\r\n"
        "File_1_0 = c.BIN\r\n\r\n  File_2_FFFFFF80 = mesh/a.DDS\r\nFile_0_80 = b.TPL\r\nFile_9_0 = ignored.BIN");
    EXPECT_EQ(index.fileCount, 3u);
    EXPECT_EQ(index.headerFile, "st01\\st01.hdr");
    EXPECT_EQ(index.headerPaddingSize, 16u);
    ASSERT_EQ(index.lines.size(), 3u);
    EXPECT_EQ(index.Placement(), (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(index.lines[1].nameTailByte, 0x80);
    EXPECT_EQ(index.lines[2].nameTailByte, 0x80);
    EXPECT_EQ(index.lines[1].name, "mesh/a.DDS");

    const auto saved = ParseIndex("\xEF\xBB\xBF" "FileCount = 1\nHeaderFile = e\\e.hdr\nHeaderPaddingSize = 0\nFile_0_0 = a.BIN");
    EXPECT_EQ(saved.fileCount, 1u) << "a byte order mark before the first line is passed over";
    EXPECT_EQ(saved.lines.at(0).name, "a.BIN");
}

// Each text must be refused with exactly the reason given, which RefusalOf yields. File_2_0 fails
// because FileCount 2 allows only 0 and 1, and 44 n's plus .BIN make 48 bytes.
TEST(CutsceneIndex, RefusesMalformedIndexes) {
    const std::string head = "FileCount = 2\nHeaderFile = a\\a.hdr\nHeaderPaddingSize = 0";
    struct Case { std::string text; const char* reason; };
    const std::vector<Case> cases{
        {"HeaderFile = a\\a.hdr", "no readable FileCount"},
        {"FileCount = x\nHeaderFile = a\\a.hdr\nHeaderPaddingSize = 0", "no readable FileCount"},
        {"FileCount = 0\nHeaderPaddingSize = 0", "no readable HeaderFile"},
        {"FileCount = 0\nHeaderFile = a\\a.hdr\nHeaderPaddingSize = -1", "HeaderPaddingSize is negative"},
        {head + "\nFile_0_0 = a.BIN", "fewer File_ lines than FileCount"},
        {head + "\nFile_0_0 = a.BIN\nFile_0_0 = b.BIN",
         "the placement indexes are not each of 0 to FileCount - 1 once"},
        {head + "\nFile_0_0 = a.BIN\nFile_2_0 = b.BIN",
         "the placement indexes are not each of 0 to FileCount - 1 once"},
        {head + "\nFile_0_0 = a.BIN\nFile_1 = b.BIN", "no readable placement index on File_ line 1"},
        {head + "\nFile_0_0 = a.BIN\nFile_1_0 = " + std::string(44, 'n') + ".BIN",
         "member name nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn.BIN is longer than 47 bytes"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf([&] { return ParseIndex(c.text); }), c.reason) << c.text;
    }
}

// Building the Index directly and writing then parsing its text must give equal values, with tail
// byte 0xFF kept whole.
TEST(CutsceneIndex, TheTextReadsBackAsTheIndexItWrites) {
    Layout layout;
    layout.fileCount = 3;
    layout.headerPaddingSize = 16;
    layout.members = {{"c.BIN", 0, 300, 0}, {"mesh/a.DDS", 0x80, 100, 0}, {"b.TPL", 0xFF, 200, 0}};
    layout.placement = {1, 2, 0};
    const Index index = IndexOf(layout, "st01\\st01.hdr");
    EXPECT_EQ(ParseIndex(IndexText(layout, "st01\\st01.hdr")), index);
    EXPECT_EQ(index.Placement(), layout.placement);
    EXPECT_EQ(index.lines[2], (IndexLine{0, 0xFF, "b.TPL"}));
}
