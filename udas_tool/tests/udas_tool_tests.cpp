// End-to-end tests: the built program run in a scratch folder.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "karstkit/le.hpp"
#include "karstkit_test.hpp"
#include "karstkit/udas_layout.hpp"
#include "udas_samples.hpp"

using karstkit::test::Bytes;
using karstkit::test::ScratchDir;
using karstkit::test::ToBytes;
using namespace karstkit::udas;
using karstkit::test::HostLines;

namespace {

// Runs the built tool with args, using dir as its working folder. Returns its exit code and
// captured output, which the tests compare as exact text.
karstkit::test::RunResult Tool(const ScratchDir& dir, const std::vector<std::string>& args) {
    return karstkit::test::Run(TOOL_PATH, args, dir.path());
}

// kStars is the banner box's border of 76 stars. The screen constants below pin only the fixed
// start and end of each screen, plus the tool's name after a border, so the rest of the banner
// text is left unchecked.
const std::string kStars(76, '*');
const std::string kClosingStart = "\n\n\n  " + kStars + "\n  *";
const std::string kClosingEnd = "\n\n  Karstvale UDAS Tool\n  ";
const std::string kAllDone = "\n  April 2014\n\n\nAll done successfully!!!";
const std::string kUsageEnd =
    "\n  April 2014"
    "\n\nThis program extracts and repacks UDAS archive files of\nKarstvale"
    "\n\nUsage for extract : Karstvale_udas_Tool.exe -x\nUsage for repack : Karstvale_udas_Tool.exe -p";

// rfind starting at position 0 can only match at index 0, so this is a prefix test.
bool StartsWith(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// What follows a run's own messages: the closing screen, box and all.
void ExpectClosingScreen(const std::string& tail) {
    EXPECT_TRUE(StartsWith(tail, kClosingStart)) << tail;
    EXPECT_TRUE(EndsWith(tail, kAllDone)) << tail;
    // Finding the tool's name right after a border proves the banner sits between the leading
    // blank lines and the final message.
    EXPECT_NE(tail.find(kStars + kClosingEnd), std::string::npos) << tail;
}

Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Two members (TPL and no extension) and a sound block, kept out of the tables.
Bytes Stage01Archive() {
    // Flag 4 makes the last entry, SND, the sound block. The middle entry starts with a zero byte
    // and is extracted with the DMY extension, as the extraction test below expects.
    const std::vector<FileBytes> files{{Filled(5, 0x11), ExtensionEntryForPath("TPL")},
                                       {Filled(7, 0x22), ExtensionEntry{0, 'X', 'Y', 'Z'}},
                                       {Filled(9, 0x33), ExtensionEntryForPath("SND")}};
    return WriteArchive(4, files);
}

}  // namespace

// Checks how RunTool reads its arguments. A single word needs a leading '-' and a known letter.
// With more words, only the second character of the first word counts. The letters are
// case-insensitive.
TEST(UdasCommandLine, ArgumentsChooseTheModeOrTheScreens) {
    enum class Shows { kUsage, kClosingOnly, kExtraction };
    struct Case { std::vector<std::string> args; int exitCode; Shows shows; };
    // "+x foo" extracts because the '+' is never looked at once there are two words. "-q foo" is
    // not an error either: it shows only the closing screen and exits with 0. "-p" succeeds here
    // because there are no index files to repack.
    const std::vector<Case> cases{
        {{}, 1, Shows::kUsage},           {{"x"}, 1, Shows::kUsage},
        {{"-q"}, 1, Shows::kUsage},       {{"-"}, 1, Shows::kUsage},
        {{"-X"}, 0, Shows::kExtraction},  {{"-xall"}, 0, Shows::kExtraction},
        {{"+x", "foo"}, 0, Shows::kExtraction},
        {{"-q", "foo"}, 0, Shows::kClosingOnly},
        {{"-p"}, 0, Shows::kClosingOnly},  // no index files here
    };
    for (const auto& c : cases) {
        // Each case gets a fresh folder holding one archive, so whether an extraction happened
        // shows through A.idx.
        ScratchDir dir;
        dir.Write("A.UDAS", Stage01Archive());
        const auto result = Tool(dir, c.args);
        const std::string label = c.args.empty() ? "(none)" : c.args[0];
        EXPECT_EQ(result.exitCode, c.exitCode) << label;
        switch (c.shows) {
            case Shows::kUsage:
                // The usage screen opens straight with the banner, without the closing screen's
                // leading blank lines.
                EXPECT_TRUE(StartsWith(result.output, "\n  " + kStars + "\n  *")) << label;
                EXPECT_TRUE(EndsWith(result.output, kUsageEnd)) << label;
                EXPECT_FALSE(dir.Exists("A.idx")) << label;
                break;
            case Shows::kClosingOnly:
                ExpectClosingScreen(result.output);
                EXPECT_FALSE(dir.Exists("A.idx")) << label;
                break;
            case Shows::kExtraction:
                EXPECT_TRUE(StartsWith(result.output, "\n\n\nExtracting archive file A.UDAS")) << label;
                EXPECT_TRUE(dir.Exists("A.idx")) << label;
                break;
        }
    }
}

TEST(UdasExtract, NothingMatchingGivesOnlyTheClosingScreen) {
    ScratchDir dir;
    // A folder with a .udas name is skipped because it is not a regular file. x.udas.bak does not
    // end in udas. Neither is touched, as the tree shows.
    std::filesystem::create_directory(dir / "x.udas");
    dir.Write("x.udas.bak", Stage01Archive());
    const auto result = Tool(dir, {"-x"});
    EXPECT_EQ(result.exitCode, 0);
    ExpectClosingScreen(result.output);
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"x.udas", "x.udas.bak"}));
}

TEST(UdasExtract, WritesTheIndexMembersDmyAndSoundBlock) {
    ScratchDir dir;
    dir.Write("Stage01.udas", Stage01Archive());
    const auto result = Tool(dir, {"-x"});
    EXPECT_EQ(result.exitCode, 0);
    // Only the two table members are counted on the "files" line. The sound block gets its own
    // line after them.
    const std::string messages =
        "\n\n\nExtracting archive file Stage01.udas"
        "\n\nReading UDAS file header done..."
        "\nReading 2 file offsets done..."
        "\nReading 2 file extensions done..."
        "\n\nExtracting and storing 2 files done..."
        "\nExtracting and storing sound block file done...";
    ASSERT_TRUE(StartsWith(result.output, messages)) << result.output;
    ExpectClosingScreen(result.output.substr(messages.size()));

    // The index counts the sound block (FileCount = 3), keeps SoundFlag as read and writes
    // backslash paths. HostLines turns the line ends into the host's, because the index is written
    // in text mode.
    EXPECT_EQ(dir.ReadText("Stage01.idx"),
              HostLines("FileCount = 3\nSoundFlag = 4\nFile_0 = Stage01\\Stage01_0.TPL\nFile_1 = Stage01\\Stage01_1.DMY"
                        "\nFile_2 = Stage01\\Stage01_2.SND"));
    EXPECT_EQ(dir.Read("Stage01/Stage01_0.TPL"), Filled(5, 0x11));
    EXPECT_EQ(dir.Read("Stage01/Stage01_1.DMY"), Filled(7, 0x22));
    EXPECT_EQ(dir.Read("Stage01/Stage01_2.SND"), Filled(9, 0x33));
}

TEST(UdasExtract, StemStopsAtTheFirstDotAndTenMembersTakeTwoDigits) {
    ScratchDir dir;
    // The stem stops at the first dot, so Stage01.old.udas extracts to Stage01 and Stage01.idx.
    // Ten members need two-digit numbers, from 00 to 09.
    dir.Write("Stage01.old.udas", karstkit::samples::MakeUdasSample({.members = 10, .bytes = 1000, .soundFlag = 0}));
    const auto result = Tool(dir, {"-x"});
    EXPECT_EQ(result.exitCode, 0);
    // soundFlag 0 means no sound block, so the sound block message must not appear.
    EXPECT_EQ(result.output.find("sound block"), std::string::npos);
    const std::string index = dir.ReadText("Stage01.idx");
    EXPECT_TRUE(StartsWith(index, HostLines("FileCount = 10\nSoundFlag = 0\nFile_0 = Stage01\\Stage01_00.TPL"))) << index;
    EXPECT_TRUE(EndsWith(index, HostLines("\nFile_9 = Stage01\\Stage01_09.MDL"))) << index;
    EXPECT_TRUE(dir.Exists("Stage01/Stage01_03.DMY"));
}

// The archive folder is made in every case, also when it stays empty.
TEST(UdasExtract, AnArchiveWithoutMembersOrSoundBlockStillGetsItsFolder) {
    ScratchDir dir;
    dir.Write("empty.udas", WriteArchive(0, {}));
    const auto result = Tool(dir, {"-x"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // With no members and no sound block, FileCount is 0 and no File_ lines follow.
    EXPECT_EQ(dir.ReadText("empty.idx"), HostLines("FileCount = 0\nSoundFlag = 0"));
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"empty", "empty.idx", "empty.udas"}));
}

TEST(UdasExtract, BytesBetweenMembersStayWithTheEarlierMember) {
    ScratchDir dir;
    const std::vector<FileBytes> files{{Bytes{1, 2, 3, 4}, ExtensionEntryForPath("BIN")},
                                       {Bytes{5, 6, 7, 8}, ExtensionEntryForPath("BIN")}};
    Bytes archive = WriteArchive(0, files);
    karstkit::PutLe32(archive, 1024 + 20, 32 + 6);  // member 1 now starts after two loose bytes
    dir.Write("gap.udas", archive);
    ASSERT_EQ(Tool(dir, {"-x"}).exitCode, 0);
    // Member 0 runs up to member 1's moved start, so it gains member 1's first two bytes (5, 6).
    // Member 1 keeps only 7 and 8.
    EXPECT_EQ(dir.Read("gap/gap_0.BIN"), (Bytes{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(dir.Read("gap/gap_1.BIN"), (Bytes{7, 8}));
}

TEST(UdasRoundTrip, WriterFormArchivesComeBackByteForByte) {
    // A positive flag gives a sound block, so 12 members extract to 13 files. Flags 0 and -3 give
    // none, so 12 files.
    for (const std::int32_t flag : {4, 0, -3}) {
        ScratchDir dir;
        const Bytes original =
            karstkit::samples::MakeUdasSample({.members = 12, .bytes = 65536, .soundFlag = flag, .seed = 7});
        dir.Write("Stage01.udas", original);
        ASSERT_EQ(Tool(dir, {"-x"}).exitCode, 0) << flag;
        // The archive is removed first, so the repack must rebuild it from the index and the
        // extracted files alone.
        std::filesystem::remove(dir / "Stage01.udas");
        const auto result = Tool(dir, {"-p"});
        EXPECT_EQ(result.exitCode, 0) << flag;
        const std::string messages =
            "\n\n\nRepacking archive file Stage01.udas"
            "\n\nReading " + std::to_string(flag > 0 ? 13 : 12) + " files done..."
            "\nGenerating output UDAS file done...";
        EXPECT_TRUE(StartsWith(result.output, messages + kClosingStart)) << result.output;
        // Byte-for-byte equality shows that the sample's layout is exactly the one the repack
        // writes.
        EXPECT_EQ(dir.Read("Stage01.udas"), original) << flag;
        // The count is the index and the archive, plus the folder, plus the extracted files. A
        // temporary file left behind would raise it.
        EXPECT_EQ(dir.Tree().size(), 2u + 1 + (flag > 0 ? 13 : 12)) << flag;  // no temporary file left
    }
}

TEST(UdasRoundTrip, PositiveFlagOtherThan4AddsAnEmptyMember) {
    ScratchDir dir;
    const std::vector<FileBytes> files{{Filled(4, 1), ExtensionEntryForPath("TPL")},
                                       {Filled(6, 2), ExtensionEntryForPath("SND")}};
    dir.Write("s.udas", WriteArchive(1, files));
    ASSERT_EQ(Tool(dir, {"-x"}).exitCode, 0);
    // Extraction gives three files: the TPL, an empty s_1.SND and the sound block s_2.SND, which
    // holds the six bytes of the second entry.
    EXPECT_EQ(dir.ReadText("s.idx"),
              HostLines("FileCount = 3\nSoundFlag = 1\nFile_0 = s\\s_0.TPL\nFile_1 = s\\s_1.SND\nFile_2 = s\\s_2.SND"));
    EXPECT_TRUE(dir.Read("s/s_1.SND").empty());
    EXPECT_EQ(dir.Read("s/s_2.SND"), Filled(6, 2));

    // Repacking that index gives three directory members, the last of them empty, with the six
    // bytes as the sound block.
    ASSERT_EQ(Tool(dir, {"-p"}).exitCode, 0);
    const Layout layout = ReadLayout(dir.Read("s.udas"));
    EXPECT_EQ(layout.MemberCount(), 3u);
    EXPECT_EQ(layout.MemberSize(2), 0u);
    EXPECT_EQ(layout.soundBlockSize, 6u);
}

TEST(UdasRepack, ReadsAnEditedIndexInLineOrder) {
    ScratchDir dir;
    dir.Write("in/a.DMY", Filled(3, 0xA));
    dir.Write("in/b.dmy", Filled(4, 0xB));
    dir.Write("in/c.SND", Filled(5, 0xC));
    // The lines may be out of order, padded, blank, CRLF-ended, and use either slash. The .IDX
    // extension is matched regardless of case. The output name replaces the last three characters
    // with "udas", giving Stage01.old.udas.
    dir.WriteText("Stage01.old.IDX",
                  "FileCount =3\r\n\r\nSoundFlag= 0\r\nFile_2 = in\\c.SND\r\n  File_0   =  in\\a.DMY\r\nFile_1 = in/b.dmy\r\n");
    const auto result = Tool(dir, {"-p"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(StartsWith(result.output, "\n\n\nRepacking archive file Stage01.old.udas\n\nReading 3 files done..."));

    const Bytes archive = dir.Read("Stage01.old.udas");
    const Layout layout = ReadLayout(archive);
    ASSERT_EQ(layout.MemberCount(), 3u);
    // Members follow the order of the lines, not the File_ numbers: c.SND comes first, then a.DMY,
    // then b.dmy. Upper-case DMY becomes an all-zero entry, while lower-case dmy is stored as
    // written.
    EXPECT_EQ(layout.extensions[0], (ExtensionEntry{'S', 'N', 'D', 0}));  // an ordinary member with flag 0
    EXPECT_EQ(layout.extensions[1], (ExtensionEntry{0, 0, 0, 0}));
    EXPECT_EQ(layout.extensions[2], (ExtensionEntry{'d', 'm', 'y', 0}));
    EXPECT_EQ(archive[layout.MemberStart(0)], 0xC);
    EXPECT_EQ(layout.MemberSize(1), 3u);
    // With SoundFlag 0, the SND file is an ordinary member and the archive has no sound block.
    EXPECT_EQ(layout.soundBlockSize, 0u);
}

TEST(UdasExtract, RefusesArchivesItCannotExtractSafely) {
    Bytes truncated = Stage01Archive();
    // 1030 bytes is too short to hold the directory, which is the malformed case below.
    truncated.resize(1030);
    Bytes slash = Stage01Archive();
    slash[1024 + 16 + 8 + 1] = '/';  // extension "T/L"

    struct Case { const char* name; Bytes archive; std::string message; };
    const std::vector<Case> cases{
        {"bad.udas", truncated, "\nError: Malformed UDAS file bad.udas (directory past the end of the file)"},
        {"ext.udas", slash, "\nError: Unsafe extension of member 0 in UDAS file ext.udas"},
        {".udas", Stage01Archive(),
         "\nError: Unsafe archive name .udas (no usable folder name before the first dot)"},
    };
    // In each case the refusal comes before any file or folder is created, and the run exits with
    // 1.
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.Write(c.name, c.archive);
        const auto result = Tool(dir, {"-x"});
        EXPECT_EQ(result.exitCode, 1) << c.name;
        EXPECT_EQ(result.output, std::string("\n\n\nExtracting archive file ") + c.name + c.message);
        EXPECT_EQ(dir.Tree(), (std::vector<std::string>{c.name})) << c.name;  // nothing written
    }
}

TEST(UdasExtract, AnOutputThatCannotBeWrittenEndsTheRun) {
    ScratchDir dir;
    dir.Write("Stage01.udas", Stage01Archive());
    // An empty file named Stage01 blocks the folder. The run fails only when the first member is
    // written, after the progress lines have been printed.
    dir.Write("Stage01", Bytes{});  // a file where the folder should be
    const auto result = Tool(dir, {"-x"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(EndsWith(result.output,
                         "\nReading 2 file extensions done...\nError: Couldn't write output file Stage01\\Stage01_0.TPL"))
        << result.output;
}

TEST(UdasRepack, RefusesBadIndexesAndKeepsTheExistingArchive) {
    struct Case { std::string index; std::string message; };
    // Unsafe paths that go up or are absolute, too few File_ lines, a missing SoundFlag and an
    // input that cannot be opened are all refused before the output is created.
    const std::vector<Case> cases{
        {"FileCount = 1\nSoundFlag = 0\nFile_0 = ..\\evil.bin",
         "\nError: Unsafe member path ..\\evil.bin in index file S.idx"},
        {"FileCount = 1\nSoundFlag = 0\nFile_0 = /etc/hostname",
         "\nError: Unsafe member path /etc/hostname in index file S.idx"},
        {"FileCount = 2\nSoundFlag = 0\nFile_0 = a.bin",
         "\nError: Malformed index file S.idx (1 File_ lines for a FileCount of 2)"},
        {"FileCount = 1\nFile_0 = a.bin", "\nError: Malformed index file S.idx (no SoundFlag)"},
        {"FileCount = 2\nSoundFlag = 0\nFile_0 = a.bin\nFile_1 = missing.bin",
         "\nError: Couldn't open input file missing.bin"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.Write("a.bin", Bytes{1, 2, 3});
        dir.Write("S.udas", Bytes{9, 9});
        dir.WriteText("S.idx", c.index);
        const auto result = Tool(dir, {"-p"});
        EXPECT_EQ(result.exitCode, 1) << c.index;
        EXPECT_EQ(result.output, "\n\n\nRepacking archive file S.udas" + c.message);
        // The old two-byte archive stays as it was, and no temporary file is left beside it.
        EXPECT_EQ(dir.Read("S.udas"), (Bytes{9, 9})) << c.index;
        EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"S.idx", "S.udas", "a.bin"})) << c.index;
    }
}

TEST(UdasRepack, AnOutputThatCannotBeWrittenIsAnError) {
    ScratchDir dir;
    dir.Write("a.bin", Bytes{1, 2, 3});
    // A non-empty folder named S.udas stands where the new archive must go, so the commit cannot
    // replace it.
    std::filesystem::create_directory(dir / "S.udas");
    dir.Write("S.udas/keep", Bytes{1});  // a folder in the way of the archive
    dir.WriteText("S.idx", "FileCount = 1\nSoundFlag = 0\nFile_0 = a.bin");
    const auto result = Tool(dir, {"-p"});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_TRUE(EndsWith(result.output, "\nError: Couldn't write output file S.udas")) << result.output;
    // The blocking folder and its file survive, and no temporary file remains.
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"S.idx", "S.udas", "S.udas/keep", "a.bin"}));
}

TEST(UdasRepack, RefusesAnArchiveBeyond32BitOffsets) {
    ScratchDir dir;
    dir.Write("big.bin", Bytes{});
    std::filesystem::resize_file(dir / "big.bin", 0xFFFFFFFFull - 1024);  // sparse: fits alone, not with the tables
    dir.Write("S.udas", Bytes{9, 9});
    dir.WriteText("S.idx", "FileCount = 1\nSoundFlag = 0\nFile_0 = big.bin");
    const auto result = Tool(dir, {"-p"});
    EXPECT_EQ(result.exitCode, 1);
    // The refusal comes after the inputs are sized but before the output exists, so the old
    // archive is kept.
    EXPECT_EQ(result.output,
              "\n\n\nRepacking archive file S.udas\n\nReading 1 files done..."
              "\nError: Couldn't build output UDAS file S.udas (its offsets would not fit in 32 bits)");
    EXPECT_EQ(dir.Read("S.udas"), (Bytes{9, 9}));
}

// An empty sound block cannot be held: a reader finds none, and the next repack took the
// last member for it. Refused with how to drop it; done so, the members come back.
TEST(UdasRepack, AnEmptySoundBlockIsRefusedWithHowToDropIt) {
    ScratchDir dir;
    const Bytes original = karstkit::samples::MakeUdasSample({.members = 8, .bytes = 4000, .soundFlag = 4, .seed = 31});
    dir.Write("Stage01.udas", original);
    ASSERT_EQ(Tool(dir, {"-x"}).exitCode, 0);
    // Makes the extracted sound block empty, which the repack must refuse.
    dir.Write("Stage01/Stage01_8.SND", {});
    const auto refused = Tool(dir, {"-p"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output,
              "\n\n\nRepacking archive file Stage01.udas\n\nReading 9 files done..."
              "\nError: Sound block file Stage01\\Stage01_8.SND is empty, and an archive cannot hold an empty sound "
              "block, so Stage01.udas was not written; to drop the sound block, remove its File_ line and set "
              "SoundFlag = 0 and FileCount = 8 in the index");
    EXPECT_EQ(dir.Read("Stage01.udas"), original);

    std::string index = dir.ReadText("Stage01.idx");
    // Drops the sound block's File_ line and resets FileCount and SoundFlag, as the error advises.
    // 13 is the length of both "FileCount = 9" and "SoundFlag = 4".
    index = index.substr(0, index.rfind(HostLines("\nFile_8")));
    index.replace(index.find("FileCount = 9"), 13, "FileCount = 8");
    index.replace(index.find("SoundFlag = 4"), 13, "SoundFlag = 0");
    dir.WriteText("Stage01.idx", index);
    ASSERT_EQ(Tool(dir, {"-p"}).exitCode, 0);
    // Extracting the new archive in a fresh folder must give back exactly the edited index and the
    // same eight members.
    ScratchDir fresh;
    fresh.Write("Stage01.udas", dir.Read("Stage01.udas"));
    ASSERT_EQ(Tool(fresh, {"-x"}).exitCode, 0);
    EXPECT_EQ(fresh.ReadText("Stage01.idx"), index);
    const char* const extensions[] = {"TPL", "MDL", "TEX", "DMY"};  // as the sample cycles them
    for (int i = 0; i < 8; ++i) {
        const std::string member = "Stage01/Stage01_" + std::to_string(i) + "." + extensions[i % 4];
        EXPECT_EQ(fresh.Read(member), dir.Read(member)) << member;
    }
}
