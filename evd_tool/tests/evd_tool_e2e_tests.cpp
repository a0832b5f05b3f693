// End-to-end tests: the built Karstvale_EVD_Tool run in a scratch folder.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "evd_builders.hpp"
#include "evd_samples.hpp"
#include "game_samples.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/le.hpp"
#include "karstkit_test.hpp"
#include "program.hpp"

using karstkit::test::Bytes;
using karstkit::test::ScratchDir;

namespace {

// EVD_TOOL_PATH is a preprocessor macro, so the executable's path is fixed when the tests are
// compiled. Every RunTool call starts that binary as its own process; nothing here calls Run
// in-process.
const char* const kTool = EVD_TOOL_PATH;
// Every run that ends in an error is expected to print this right after its message and to exit
// with code 1.
const std::string kPressAnyKey = "\n\n Press any key...";

// Returns the exit code and the captured output. `input` is handed to karstkit::test::Run
// unchanged; only the missing-member test passes anything but the empty default.
karstkit::test::RunResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                               const std::string& input = "") {
    return karstkit::test::Run(kTool, args, cwd, input);
}

using karstkit::test::LaidOutEvdArchive;

// One repeated byte per member lets each check tell members apart by value. For example, Filled(4,
// 1) is four bytes of 0x01.
Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Every file below the folder `folder` of `dir`, by its path relative to that folder.
std::map<std::string, Bytes> FilesBelow(const ScratchDir& dir, const std::filesystem::path& folder) {
    // A std::map keeps the paths sorted, so two results compare equal exactly when both folders
    // hold the same files with the same bytes, whatever order the directory walk took.
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir / folder)) {
        // Folders are not entries, so an empty folder leaves no trace in the map.
        if (!entry.is_regular_file()) continue;
        const auto relative = std::filesystem::relative(entry.path(), dir / folder);
        // generic_string gives forward slashes on every host, so keys such as "anim/m22.bin" are
        // the same on Windows and Linux.
        files[relative.generic_string()] = dir.Read(folder / relative);
    }
    return files;
}

}  // namespace

TEST(EvdToolCommandLine, UsageSuccessAndNoWork) {
    ScratchDir dir;
    const auto usage = RunTool({}, dir.path());
    EXPECT_EQ(usage.exitCode, 1);
    EXPECT_EQ(usage.output, karstkit::evd_tool::UsageScreen());
    // A single argument that is not a dash command gives the usage screen, just as no argument
    // does.
    EXPECT_EQ(RunTool({"x"}, dir.path()).output, karstkit::evd_tool::UsageScreen());

    dir.Write("a.EVD", LaidOutEvdArchive({{"a.BIN", Filled(4, 1)}}));
    // Two arguments that name no command give exit 0 and only the closing screen, and the archive
    // lying in the folder is not extracted.
    const auto nothing = RunTool({"foo", "bar"}, dir.path());
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.output, karstkit::evd_tool::ClosingScreen());
    EXPECT_FALSE(dir.Exists("a.idx"));
    EXPECT_EQ(karstkit::evd_tool::ClosingScreen().substr(0, 7), "\n\n\n  **");
    EXPECT_TRUE(karstkit::evd_tool::ClosingScreen().ends_with("\n  September 2014\n\n\n  All done successfully!!!"));
}

TEST(EvdToolExtract, TakesOnlyRegularFilesEndingInDotEvd) {
    ScratchDir dir;
    const Bytes archive = LaidOutEvdArchive({{"a.BIN", Filled(4, 1)}});
    dir.Write("cut01.evd", archive);
    dir.Write("CUT02.EvD", archive);
    dir.Write("cut03.evd.bak", archive);
    std::filesystem::create_directory(dir / "cut04.EVD");
    // "-X" in upper case also extracts, and the index keeps the stem's own letter case
    // (CUT02.idx). "cut03.evd.bak" fails the suffix test and the folder cut04.EVD is not a regular
    // file, so neither gets an index.
    const auto run = RunTool({"-X"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(dir.Exists("cut01.idx"));
    EXPECT_TRUE(dir.Exists("CUT02.idx"));
    EXPECT_FALSE(dir.Exists("cut03.idx"));
    EXPECT_FALSE(dir.Exists("cut04.idx"));
}

TEST(EvdToolExtract, WritesIndexHeaderAndMemberFilesExactly) {
    ScratchDir dir;
    Bytes tpl(140, 0x33);  // T = 2: tables end at 116, the fill of 24 bytes comes back as zeros
    // The entry count is a little-endian 32-bit value at offset 4. With the 12-byte head and 44 +
    // 8 bytes per entry, the tables end at 12 + 2 × 52 = 116, leaving bytes 116–139 as fill.
    karstkit::PutLe32(tpl, 4, 2);
    // Placement {1, 2, 0} reappears in the index as the first number of each File_ line, in table
    // order. The tail byte 0x80 is the second number, printed as its 32-bit sign extension
    // FFFFFF80, and padding 8 becomes HeaderPaddingSize.
    const Bytes archive = LaidOutEvdArchive({{"mesh/sub/em10.BIN", Filled(10, 1)},
                                             {"abc.DDS", Filled(20, 2), 0x80},
                                             {"pl00.TPL", tpl}},
                                            {.placement = {1, 2, 0}, .padding = 8});
    // The index and the folder are named from the text before the first dot, so "st01.a.EVD" gives
    // st01.idx and st01/.
    dir.Write("st01.a.EVD", archive);

    const auto run = RunTool({"-x"}, dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output,
              "\n\n\nExtracting cutscene file st01.a.EVD\n\n Reading EVD file header done...\n Reading 3 file info done..."
              "\n Storing EVD file header done...\n\nExtracting and storing 3 files done..." +
                  karstkit::evd_tool::ClosingScreen());
    // HostLines turns the "\n" breaks into the host's own line ends, as the tool writes them.
    EXPECT_EQ(dir.ReadText("st01.idx"),
              karstkit::test::HostLines("FileCount = 3\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 8"
                                     "\nFile_1_0 = mesh/sub/em10.BIN\nFile_2_FFFFFF80 = abc.DDS\nFile_0_0 = pl00.TPL"));
    // The header file holds the archive's first 80 bytes, which come before the 64-byte member
    // entries.
    EXPECT_EQ(dir.Read("st01/st01.hdr"), Bytes(archive.begin(), archive.begin() + 80));
    EXPECT_EQ(dir.Read("st01/mesh/sub/em10.BIN"), Filled(10, 1));
    EXPECT_EQ(dir.Read("st01/abc.DDS"), Filled(20, 2));
    Bytes tplBack = tpl;
    // Only bytes 0–115 of the texture list come back as they were; everything after its tables is
    // expected as zeros.
    std::fill(tplBack.begin() + 116, tplBack.end(), 0);
    EXPECT_EQ(dir.Read("st01/pl00.TPL"), tplBack);

    // Extracting again reuses the folders and gives the same files.
    EXPECT_EQ(RunTool({"-x"}, dir.path()).exitCode, 0);
    EXPECT_EQ(dir.Read("st01/mesh/sub/em10.BIN"), Filled(10, 1));
}

TEST(EvdToolExtract, OfTwoMembersOfOnePathTheLaterInTheTableStaysWhereverItsDataLie) {
    ScratchDir dir;
    // With placement {2, 1, 0}, the third entry's data lie first in the file. It still wins the
    // path "a.BIN" because it comes later in the member table, not later in the data.
    dir.Write("st01.evd", LaidOutEvdArchive({{"a.BIN", Filled(4, 1)}, {"b.BIN", Filled(8, 2)}, {"a.BIN", Filled(6, 3)}},
                                            {.placement = {2, 1, 0}}));
    ASSERT_EQ(RunTool({"-x"}, dir.path()).exitCode, 0);
    EXPECT_EQ(dir.Read("st01/a.BIN"), Filled(6, 3));
    EXPECT_EQ(dir.Read("st01/b.BIN"), Filled(8, 2));
}

TEST(EvdToolRepack, LaysOutDataInPlacementOrder) {
    ScratchDir dir;
    Bytes header(80, 0x11);
    dir.Write("st01/st01.hdr", header);
    dir.Write("st01/a.BIN", Filled(10, 0xA));
    dir.Write("st01/b/c.BIN", Filled(20, 0xB));
    dir.Write("st01/c.DAT", Filled(30, 0xC));
    // The index mixes "\r\n" line ends with a blank line, and the repack accepts both.
    dir.WriteText("st01.idx",
                  "FileCount = 3\r\nHeaderFile = st01\\st01.hdr\r\n\r\nHeaderPaddingSize = 0\r\n"
                  "File_1_0 = a.BIN\r\nFile_2_FFFFFF80 = b/c.BIN\r\nFile_0_0 = c.DAT");

    const auto run = RunTool({"-p"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output,
              "\n\n\nRepacking cutscene file st01.evd\n\n Reading EVD file header done...\n Reading 3 files done..."
              "\n\n Storing EVD file header done...\n Storing 3 files done...\n\nGenerating output EVD file done..." +
                  karstkit::evd_tool::ClosingScreen());
    const Bytes out = dir.Read("st01.evd");
    // The size is the 80-byte header, plus three 64-byte entries ending at 272, plus 20 + 30 + 10
    // data bytes: 272 + 60 = 332.
    ASSERT_EQ(out.size(), 332u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 80), header);
    // The File_ numbers, read in line order as 1, 2, 0, name the members whose data come first,
    // second and third. That puts b/c.BIN (member 1) at 272, c.DAT (member 2) at 272 + 20 = 292,
    // and a.BIN (member 0) at 292 + 30 = 322.
    const std::uint32_t offsets[] = {322, 272, 292}, sizes[] = {10, 20, 30};
    for (int i = 0; i < 3; ++i) {
        // Within each 64-byte entry, the data offset is at byte 48 and the length at byte 52.
        EXPECT_EQ(karstkit::GetLe32(out, 80 + 64 * i + 48), offsets[i]);
        EXPECT_EQ(karstkit::GetLe32(out, 80 + 64 * i + 52), sizes[i]);
    }
    // Entry 1 starts at 80 + 64 = 144. Its seven name characters are followed directly by the tail
    // byte 0x80 taken from FFFFFF80.
    EXPECT_EQ(std::string(out.begin() + 144, out.begin() + 152), std::string("b/c.BIN\x80", 8));
    EXPECT_EQ(out[272], 0xB);
    EXPECT_EQ(out[292], 0xC);
    // a.BIN is laid out last, so its final byte at 322 + 10 − 1 = 331 is also the file's last
    // byte.
    EXPECT_EQ(out[331], 0xA);

    // The output name ends in lower-case "evd" whatever the index's letter case.
    std::filesystem::rename(dir / "st01.idx", dir / "CUT2.IDX");
    // The copy gives CUT2 its own member folder. The output is expected to be byte for byte the
    // same as st01.evd.
    std::filesystem::copy(dir / "st01", dir / "CUT2", std::filesystem::copy_options::recursive);
    EXPECT_EQ(RunTool({"-P"}, dir.path()).exitCode, 0);
    EXPECT_EQ(dir.Read("CUT2.evd"), out);
}

TEST(EvdToolRoundTrip, ExtractThenRepackGivesTheSameBytes) {
    // Hundreds of small members; a few members of megabytes with long texture-list fills;
    // thousands of members, half of them empty, sharing offsets out of table order.
    struct Case { std::uint32_t members, tplMembers; std::uint64_t bytes; std::uint32_t emptyPercent; };
    for (const auto& c : {Case{400, 3, 3 << 20, 0}, Case{8, 2, 3 << 20, 0}, Case{3000, 2, 300000, 50}}) {
        ScratchDir dir;
        karstkit::samples::EvdSampleOptions options;
        options.members = c.members;
        options.tplMembers = c.tplMembers;
        options.bytes = c.bytes;
        options.emptyPercent = c.emptyPercent;
        const Bytes archive = karstkit::samples::MakeEvdArchive(options);
        dir.Write("st01.evd", archive);
        ASSERT_EQ(RunTool({"-x"}, dir.path()).exitCode, 0);
        // Removing the archive first makes the comparison read a file the repack wrote, not the
        // one the extraction read.
        std::filesystem::remove(dir / "st01.evd");
        const auto run = RunTool({"-p"}, dir.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // A plain == inside EXPECT_TRUE keeps gtest from printing megabytes of bytes on a
        // mismatch.
        EXPECT_TRUE(dir.Read("st01.evd") == archive) << c.members << " members";
    }
}

TEST(EvdToolErrors, EndTheRunWithTheMessageAndAWaitForAKey) {
    struct Case {
        const char* what;
        Bytes archive;
        std::string message;
    };
    Bytes negative = LaidOutEvdArchive({});
    // 0x80000000 has its top bit set, so as a signed 32-bit count it is negative.
    karstkit::PutLe32(negative, karstkit::evd::kFileCountOffset, 0x80000000u);
    Bytes hugeCount = LaidOutEvdArchive({});
    // 0x7FFFFFFF is positive, but that many 64-byte entries cannot fit in the file, so the size
    // check refuses it.
    karstkit::PutLe32(hugeCount, karstkit::evd::kFileCountOffset, 0x7FFFFFFFu);
    const std::vector<Case> cases{
        {"negative count", negative, "\n Error: Malformed EVD file st01.EVD (the file count is negative)"},
        {"huge count", hugeCount,
         "\n Error: Malformed EVD file st01.EVD (the header or member table runs past the end of the file)"},
        {"parent folder", LaidOutEvdArchive({{"../evil.BIN", Filled(3, 1)}}),
         "\n Error: Unsafe member name ../e in EVD file st01.EVD"},  // the name ends 3 bytes after its first '.'
        {"absolute", LaidOutEvdArchive({{"/tmp/evil.BIN", Filled(3, 1)}}),
         "\n Error: Unsafe member name /tmp/evil.BIN in EVD file st01.EVD"},
        {"drive", LaidOutEvdArchive({{"C:x.BIN", Filled(3, 1)}}),
         "\n Error: Unsafe member name C:x.BIN in EVD file st01.EVD"},
        {"empty folder", LaidOutEvdArchive({{"a//x.BIN", Filled(3, 1)}}),
         "\n Error: Unsafe member name a//x.BIN in EVD file st01.EVD"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.Write("st01.EVD", c.archive);
        const auto run = RunTool({"-x"}, dir.path());
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_EQ(run.output, "\n\n\nExtracting cutscene file st01.EVD" + c.message + kPressAnyKey) << c.what;
        // A refused archive leaves nothing behind: no folder, no index and no unfinished marker.
        EXPECT_EQ(dir.Tree(), std::vector<std::string>{"st01.EVD"}) << c.what;
    }
}

TEST(EvdToolErrors, MissingMemberFileLeavesTheOldArchiveAlone) {
    ScratchDir dir;
    dir.Write("st01/st01.hdr", Bytes(80, 0));
    dir.Write("st01/a.BIN", Filled(3, 1));
    // The second File_ line names m/b.BIN, which has no file, so the repack stops while reading
    // members.
    dir.WriteText("st01.idx",
                  "FileCount = 2\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 0\nFile_0_0 = a.BIN\nFile_1_0 = m/b.BIN");
    dir.WriteText("st01.evd", "old");
    const auto run = RunTool({"-p"}, dir.path(), "\n");
    EXPECT_EQ(run.exitCode, 1);
    // The error follows the header line directly, with no "Reading 2 files done..." line, and the
    // member path is shown with backslashes.
    EXPECT_EQ(run.output,
              "\n\n\nRepacking cutscene file st01.evd\n\n Reading EVD file header done..."
              "\n Error: Couldn't open input file st01\\m\\b.BIN" + kPressAnyKey);
    // The failed repack leaves the old archive's three bytes in place.
    EXPECT_EQ(dir.ReadText("st01.evd"), "old");

    struct Case { const char* index; std::string message; };
    const std::vector<Case> cases{
        {"FileCount = 1\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 0\nFile_0_0 = ../../a.BIN",
         "\n Error: Unsafe member name ../../a.BIN in index file st01.idx"},
        {"FileCount = 0\nHeaderFile = ..\\st01.hdr\nHeaderPaddingSize = 0",
         "\n Error: Unsafe header file path ..\\st01.hdr in index file st01.idx"},
        {"FileCount = 0\nHeaderFile = st01\\none.hdr\nHeaderPaddingSize = 0",
         "\n Error: Couldn't open header file st01\\none.hdr"},
        {"FileCount = 2\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 0\nFile_0_0 = a.BIN",
         "\n Error: Malformed index file st01.idx (fewer File_ lines than FileCount)"},
    };
    for (const auto& c : cases) {
        // Each case overwrites st01.idx in the same folder, so the archive checked is always the
        // "old" one written above.
        dir.WriteText("st01.idx", c.index);
        const auto bad = RunTool({"-p"}, dir.path());
        EXPECT_EQ(bad.exitCode, 1) << c.index;
        // Only the end of the output is checked, since how far the run gets before its error
        // differs by case.
        EXPECT_TRUE(bad.output.ends_with(c.message + kPressAnyKey)) << bad.output;
        EXPECT_EQ(dir.ReadText("st01.evd"), "old");
    }
}

// The sample game's st01.evd, extracted, edited, repacked and extracted again in a
// fresh folder: every member file comes back as the edit left it, under its own name.
TEST(EvdToolRoundTrip, EmptiedMembersComeBackEmptyAndEveryOtherMemberAsItWas) {
    ScratchDir sample;
    // Only st01.evd is copied out of the sample, so the game folder holds just that archive and
    // what its extraction makes.
    karstkit::samples::WriteGameSample(sample.path());
    ScratchDir game;
    game.Write("st01.evd", sample.Read("st01.evd"));
    ASSERT_EQ(RunTool({"-x"}, game.path()).exitCode, 0);
    // The archive's bytes are kept so they can be put back before the texture-list case.
    const Bytes before = game.Read("st01.evd");

    // An emptied member tied with the member whose data follow it, in an order that
    // reading takes the other way round: the repack used to give it that member's bytes.
    const auto members = FilesBelow(game, "st01");
    // The edits add up. The second pass empties every member except the texture lists and the
    // header, and anim/m22.bin is still empty from the first pass.
    const auto edits = {std::vector<std::string>{"anim/m22.bin"}, [&] {
        // Then every member but the texture list.
        std::vector<std::string> all;
        for (const auto& [path, bytes] : members) {
            if (!path.ends_with(".TPL") && !path.ends_with(".hdr")) all.push_back(path);
        }
        return all;
    }()};
    for (const auto& emptied : edits) {
        // An empty byte list writes a zero-length member file.
        for (const auto& path : emptied) game.Write("st01/" + path, {});
        const auto run = RunTool({"-p"}, game.path());
        ASSERT_EQ(run.exitCode, 0) << run.output;
        // Extracting into a fresh folder keeps the game folder's own files from standing in for
        // members the repack lost.
        ScratchDir fresh;
        fresh.Write("st01.evd", game.Read("st01.evd"));
        ASSERT_EQ(RunTool({"-x"}, fresh.path()).exitCode, 0);
        // The comparison covers st01.hdr too, since FilesBelow takes every regular file.
        EXPECT_TRUE(FilesBelow(fresh, "st01") == FilesBelow(game, "st01")) << emptied.size() << " emptied";
    }

    // A texture list cannot be emptied: it would not come back.
    game.Write("st01.evd", before);
    // An empty tex/pl0.TPL is shorter than the 12-byte head that the error names.
    game.Write("st01/tex/pl0.TPL", {});
    const auto refused = RunTool({"-p"}, game.path());
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output,
              "\n\n\nRepacking cutscene file st01.evd\n\n Reading EVD file header done...\n Reading 40 files done..."
              "\n Error: Texture list st01\\tex\\pl0.TPL is 0 bytes long, shorter than its 12-byte head, so st01.evd "
              "was not written; restore it: a texture list cannot be emptied or cut short" + kPressAnyKey);
    // The refused repack writes nothing, so the archive keeps the restored bytes.
    EXPECT_TRUE(game.Read("st01.evd") == before);
}
