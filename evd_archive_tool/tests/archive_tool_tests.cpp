// End-to-end tests: the built program run in a scratch folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "archive_evd_samples.hpp"
#include "evd_builders.hpp"
#include "karstkit/le.hpp"
#include "karstkit_test.hpp"

using karstkit::test::Bytes;
using karstkit::test::RawEvdArchive;
using karstkit::test::Run;
using karstkit::test::ScratchDir;

namespace {

// TOOL_PATH is a preprocessor macro naming the built program; every Workspace runs that executable
// as a separate process.
const std::string kTool = TOOL_PATH;

// The banner as the program renders it: the first two banner fields centred in a box of asterisks,
// the last three as indented lines. A change to the banner in program.cpp must be mirrored here,
// since most tests compare the whole output.
const std::string kBanner =
    "\n  ****************************************************************************"
    "\n  *                        Karstvale EVD Archive Tool                        *"
    "\n  *          General edition: extracts and repacks any EVD archive           *"
    "\n  ****************************************************************************"
    "\n\n  Karstvale EVD Tool"
    "\n  Karstvale modding toolkit"
    "\n  September 2014";
// Must equal UsageScreen() byte for byte; the command-line test compares the entire output with
// it.
const std::string kUsage = kBanner +
                           "\n\nThis program extracts and repacks EVD archive files of"
                           "\nKarstvale"
                           "\n\nUsage for extract : Karstvale_EVD_Tool.exe -x"
                           "\nUsage for repack : Karstvale_EVD_Tool.exe -p";
// Ends every run that succeeds, including a run that selects nothing and prints only this.
const std::string kClosing = "\n\n" + kBanner + "\n\n\nAll done successfully!!!";

// `padding` zero bytes after the table, then `data`.
karstkit::test::RawEvdOptions DataAfterTable(Bytes data, std::uint32_t padding = 0) {
    // Every other option keeps the default of RawEvdOptions.
    karstkit::test::RawEvdOptions options;
    options.padding = padding;
    options.data = std::move(data);
    return options;
}

// The bytes [from, from + count); there is no bounds check, so callers must keep from + count
// within bytes.size().
Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// Runs the tool in the folder "run" of the scratch folder, so that anything written
// beside it shows up in the scratch folder's tree.
struct Workspace {
    ScratchDir scratch;
    // Writing the empty .keep creates run before the tool starts, which is why every expected tree
    // lists run/.keep.
    Workspace() { scratch.Write("run/.keep", {}); }
    std::filesystem::path Dir() const { return scratch / "run"; }
    // The tool works on its current folder, so Dir() is passed as the folder the program runs in.
    karstkit::test::RunResult Tool(const std::vector<std::string>& args) const { return Run(kTool, args, Dir()); }
    // Paths are relative to run, so tests name files exactly as the tool sees them.
    void Write(const std::string& path, const Bytes& bytes) const { scratch.Write("run/" + path, bytes); }
    Bytes Read(const std::string& path) const { return scratch.Read("run/" + path); }
    // Lists the whole scratch folder with run/ prefixes, sorted byte-wise: '.' sorts before '/',
    // so run/st01.idx comes before run/st01/Y.Eff.
    std::vector<std::string> Tree() const { return scratch.Tree(); }
};

// One member line of an index: MemberLine(2, p) yields a newline, then "File_2 = " and p.
std::string MemberLine(int i, const std::string& path) { return "\nFile_" + std::to_string(i) + " = " + path; }

}  // namespace

// The cases show how the arguments choose a mode. The second character of the first argument
// decides, in either case: x extracts and p repacks. The first character goes unchecked, at least
// when a second argument follows ("ax"), and anything after the second character is ignored
// ("-xall", "-p2"). No argument, or a lone argument that picks neither, gives the usage screen
// with exit code 1. Two arguments that pick neither run nothing and exit 0 with only the closing
// screen.
TEST(CommandLine, ArgumentsSelectUsageExtractRepackOrNothing) {
    enum Outcome { kUsageScreen, kExtract, kRepack, kNothing };
    const std::vector<std::pair<std::vector<std::string>, Outcome>> cases{
        {{}, kUsageScreen},           {{"x"}, kUsageScreen},       {{"-"}, kUsageScreen},
        {{"-q"}, kUsageScreen},       {{"-X"}, kExtract},          {{"-xall"}, kExtract},
        {{"-x", "extra"}, kExtract},  {{"ax", "b"}, kExtract},     {{"-P"}, kRepack},
        {{"-p2"}, kRepack},           {{"-q", "extra"}, kNothing}, {{"a", "b"}, kNothing}};
    // The repack names its output after the index's stem with a lower-case evd extension, hence
    // b.evd.
    const std::string extracting = "\n\n\nExtracting archive file a.EVD";
    const std::string repacking = "\n\n\nRepacking archive file b.evd";
    for (const auto& [args, outcome] : cases) {
        Workspace w;
        // Inputs for both modes exist in every case, so whichever mode is chosen has work to do
        // and succeeds: an empty archive, and a zero-member index with an 80-byte header.
        w.Write("a.EVD", RawEvdArchive({}));
        w.Write("b.idx", karstkit::test::ToBytes("FileCount = 0\nHeaderFile = b\\b.hdr\nHeaderPaddingSize = 0"));
        w.Write("b/b.hdr", Bytes(80, 0));
        const auto result = w.Tool(args);
        const std::string label = args.empty() ? "(none)" : args[0];
        switch (outcome) {
            case kUsageScreen:
                EXPECT_EQ(result.exitCode, 1) << label;
                EXPECT_EQ(result.output, kUsage) << label;
                break;
            case kExtract:
                EXPECT_EQ(result.exitCode, 0) << label;
                // rfind(s, 0) == 0 checks that the output begins with s.
                EXPECT_EQ(result.output.rfind(extracting, 0), 0u) << label;
                // Extract mode must not also repack b.idx.
                EXPECT_EQ(result.output.find(repacking), std::string::npos) << label;
                break;
            case kRepack:
                EXPECT_EQ(result.exitCode, 0) << label;
                EXPECT_EQ(result.output.rfind(repacking, 0), 0u) << label;
                break;
            case kNothing:
                EXPECT_EQ(result.exitCode, 0) << label;
                EXPECT_EQ(result.output, kClosing) << label;
                break;
        }
        // Commands that ran end with the closing screen after their own lines.
        if (outcome == kExtract || outcome == kRepack) {
            EXPECT_TRUE(result.output.ends_with(kClosing)) << label;
        }
    }
}

// Each extracted length is the gap from a member's offset to the next higher offset, not its
// stored size. The offsets in order are 408, 418, 423, 430 and 433, so c.dat gets 418 - 408 = 10,
// x.bi gets 423 - 418 = 5, abin gets 430 - 423 = 7 (its stored 999 is ignored), and Y.Eff gets 433
// - 430 = 3.
TEST(Extract, NamesFilesByStemAndDerivesLengthsByTheTailRule) {
    Workspace w;
    Bytes data(29);
    // Data bytes 1, 2, 3 and so on make every slice distinct, so a member given another member's
    // bytes, or a shifted range, fails.
    std::iota(data.begin(), data.end(), std::uint8_t{1});
    // Data start at 80 + 5 * 64 + 8 = 408: c.dat (10), x.bi (5), then the tail
    // members abin (7), Y.Eff (3) and z.BIN (4 + 2 alignment bytes to the end).
    // The stored sizes are wrong on purpose.
    const Bytes archive = RawEvdArchive({{"a/b/c.dat", 408, 1},
                                         {"abin", 423, 999},
                                         {"x.bi", 418, 0},
                                         {"Y.Eff", 430, 3},
                                         {"z.BIN", 433, 4}},
                                        DataAfterTable(data, 8));
    // The archive name holds two dots; the expected files show that the stem, and with it the
    // folder and index names, is st01, the part before the first dot.
    w.Write("st01.b.EVD", archive);

    const auto result = w.Tool({"-x"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "\n\n\nExtracting archive file st01.b.EVD"
                             "\n\nReading EVD file header done..."
                             "\nReading 5 file info one..."
                             "\nStoring EVD file header done..."
                             "\n\nExtracting and storing 5 files done..." +
                                 kClosing);
    // The index lists members in table order, not data order, with backslash paths under the stem
    // folder; the 8 padding bytes between table and data become HeaderPaddingSize.
    EXPECT_EQ(w.Read("st01.idx"), karstkit::test::ToBytes(karstkit::test::HostLines(
                                 "FileCount = 5\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 8" +
                                 MemberLine(0, "st01\\a\\b\\c.dat") + MemberLine(1, "st01\\abin") +
                                 MemberLine(2, "st01\\x.bi") + MemberLine(3, "st01\\Y.Eff") +
                                 MemberLine(4, "st01\\z.BIN"))));
    // The header file is the archive's first 80 bytes, the block before the table.
    EXPECT_EQ(w.Read("st01/st01.hdr"), Slice(archive, 0, 80));
    EXPECT_EQ(w.Read("st01/a/b/c.dat"), Slice(data, 0, 10));
    EXPECT_EQ(w.Read("st01/x.bi"), Slice(data, 10, 5));
    EXPECT_EQ(w.Read("st01/abin"), Slice(data, 15, 7));
    EXPECT_EQ(w.Read("st01/Y.Eff"), Slice(data, 22, 3));
    EXPECT_EQ(w.Read("st01/z.BIN"), Slice(data, 25, 4));
    // Only the archive, the index and the members' files and folders may remain; any leftover
    // temporary file would show up in this list.
    EXPECT_EQ(w.Tree(), (std::vector<std::string>{"run", "run/.keep", "run/st01", "run/st01.b.EVD", "run/st01.idx",
                                                  "run/st01/Y.Eff", "run/st01/a", "run/st01/a/b", "run/st01/a/b/c.dat",
                                                  "run/st01/abin", "run/st01/st01.hdr", "run/st01/x.bi",
                                                  "run/st01/z.BIN"}));
}

// A member's file is written under its own name, so a member whose name is what a
// temporary of another's would be called is kept beside it, on a first run and over an
// earlier one alike.
TEST(Extract, AMemberNamedLikeAnotherMembersTemporaryIsKept) {
    Workspace w;
    // This archive is the one the repack at the end must reproduce exactly.
    const Bytes archive = karstkit::test::LaidOutEvdArchive(
        {{".x.tmp", Bytes(40, 0xA1)}, {"x", Bytes(24, 0xB2)}, {".y.tmp", Bytes(8, 0xC3)}});
    w.Write("st01.evd", archive);
    for (int run = 0; run < 2; ++run) {
        const auto extracted = w.Tool({"-x"});
        ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
        EXPECT_EQ(w.Read("st01/.x.tmp"), Bytes(40, 0xA1)) << run;
        EXPECT_EQ(w.Read("st01/x"), Bytes(24, 0xB2)) << run;
        EXPECT_EQ(w.Read("st01/.y.tmp"), Bytes(8, 0xC3)) << run;
    }
    // The archive is emptied so the comparison can only pass if the repack rebuilt it from the
    // extracted files.
    w.Write("st01.evd", {});
    ASSERT_EQ(w.Tool({"-p"}).exitCode, 0);
    EXPECT_TRUE(w.Read("st01.evd") == archive);
}

TEST(RoundTrip, ArchiveLaidOutAsExpectedComesBackByteForByte) {
    struct Case {
        std::string stem;
        karstkit::samples::ArchiveEvdOptions options;
    };
    // Four hundred members and a fixed seed give a large archive that comes out the same on every
    // run.
    karstkit::samples::ArchiveEvdOptions many;
    many.members = 400;
    many.bytes = 300000;
    many.seed = 7;
    // No members, but 40 bytes of padding after the empty table; the padding must survive the trip
    // through HeaderPaddingSize.
    karstkit::samples::ArchiveEvdOptions empty;
    empty.members = 0;
    empty.padding = 40;
    // A long stem: paths well past 127 characters.
    const std::vector<Case> cases{{"st01", many}, {std::string(150, 'k'), many}, {"st02", empty}};
    for (const auto& c : cases) {
        Workspace w;
        const Bytes archive = karstkit::samples::MakeArchiveEvd(c.options);
        w.Write(c.stem + ".evd", archive);
        const auto extracted = w.Tool({"-x"});
        ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
        // With the archive emptied, a repack that left the old file in place could not pass.
        w.Write(c.stem + ".evd", {});

        const auto repacked = w.Tool({"-p"});
        ASSERT_EQ(repacked.exitCode, 0) << repacked.output;
        const std::string count = std::to_string(c.options.members);
        // Both counts in the repack output equal the member count, which is zero in the empty
        // case.
        EXPECT_EQ(repacked.output, "\n\n\nRepacking archive file " + c.stem + ".evd" +
                                       "\n\nReading EVD file header done..." + "\nReading " + count +
                                       " files done..." + "\n\nStoring EVD file header done..." + "\nStoring " + count +
                                       " files done..." + "\n\nGenerating output EVD file done..." + kClosing);
        // EXPECT_TRUE on == prints only the expression on failure, not two whole archives.
        EXPECT_TRUE(w.Read(c.stem + ".evd") == archive) << c.stem;
    }
}

// The table follows the order of the index's File_ lines, whatever their numbers (5, 0, 1 and 1,
// with 1 used twice). The data put the non-tail members first, in that order: c.dat at 356, then
// two.dat at 359. The tail members follow: one.bin at 363, then three.Tpl at 365.
TEST(Repack, TableKeepsIndexOrderAndTailDataGoLast) {
    Workspace w;
    // D = 80 + 4 * 64 + 20 = 356: c.dat, two.dat, then one.bin, three.Tpl. The header
    // block's FileCount (9) is not recomputed.
    Bytes data;
    for (const auto& [count, byte] : std::vector<std::pair<std::size_t, std::uint8_t>>{
             {3, 0xC0}, {4, 0xD2}, {2, 0xB1}, {1, 0x73}}) {
        data.insert(data.end(), count, byte);
    }
    karstkit::test::RawEvdOptions options = DataAfterTable(data, 20);
    // The header is copied verbatim from st01.hdr, so its fill byte and its FileCount of 9 stay,
    // even though the index has four members.
    options.headerFill = 0x22;
    options.fileCount = 9;
    const Bytes expected = RawEvdArchive(
        {{"a/b/c.dat", 356, 3}, {"one.bin", 363, 2}, {"two.dat", 359, 4}, {"three.Tpl", 365, 1}}, options);
    const Bytes header = Slice(expected, 0, 80);
    w.Write("st01/st01.hdr", header);
    w.Write("st01/a/b/c.dat", Bytes(3, 0xC0));
    w.Write("st01/one.bin", Bytes(2, 0xB1));
    w.Write("st01/two.dat", Bytes(4, 0xD2));
    w.Write("st01/three.Tpl", Bytes(1, 0x73));
    // With an upper-case index name, the output is ST01.evd: the stem is kept as written and the
    // extension is lower case.
    w.Write("ST01.IDX", karstkit::test::ToBytes("FileCount = 4\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 20"
                                             "\nFile_5 = st01\\a\\b\\c.dat\nFile_0 = st01\\one.bin"
                                             "\nFile_1 = st01\\two.dat\nFile_1 = st01\\three.Tpl"));
    const auto result = w.Tool({"-p"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output.rfind("\n\n\nRepacking archive file ST01.evd\n", 0), 0u);

    EXPECT_EQ(w.Read("ST01.evd"), expected);
}

// Data start after 80 header bytes, two 64-byte entries and 4 padding bytes, at 80 + 128 + 4 =
// 212. With no ordinary member, the tail data begin right there: a.EFF at 212, then b.bin at 212 +
// 3 = 215.
TEST(Repack, TailDataStartAtTheDataRegionWhenAllMembersAreTail) {
    Workspace w;
    w.Write("t/t.hdr", Bytes(80, 0));
    w.Write("t/a.EFF", Bytes(3, 1));
    w.Write("t/b.bin", Bytes(2, 2));
    w.Write("t.idx", karstkit::test::ToBytes("FileCount = 2\nHeaderFile = t\\t.hdr\nHeaderPaddingSize = 4"
                                          "\nFile_0 = t\\a.EFF\nFile_1 = t\\b.bin"));
    ASSERT_EQ(w.Tool({"-p"}).exitCode, 0);
    const Bytes out = w.Read("t.evd");
    ASSERT_EQ(out.size(), 80u + 128 + 4 + 5);
    // Each entry's offset field sits 48 bytes into its 64-byte entry; the two entries begin at 80
    // and 144.
    EXPECT_EQ(karstkit::GetLe32(out, 80 + 48), 212u);
    EXPECT_EQ(karstkit::GetLe32(out, 144 + 48), 215u);
    EXPECT_EQ(Slice(out, 212, 5), (Bytes{1, 1, 1, 2, 2}));
}

// Sizes are taken before the output is created, so a missing member stops the repack before
// st01.evd is ever opened for writing.
TEST(Repack, MissingMemberFileLeavesTheOldArchiveAlone) {
    Workspace w;
    w.Write("st01.evd", karstkit::test::ToBytes("old archive"));
    w.Write("st01/st01.hdr", Bytes(80, 0));
    w.Write("st01/here.dat", Bytes(5, 1));
    w.Write("st01.idx", karstkit::test::ToBytes("FileCount = 2\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 0"
                                             "\nFile_0 = st01\\here.dat\nFile_1 = st01\\gone.dat"));
    const auto result = w.Tool({"-p"});
    EXPECT_EQ(result.exitCode, 1);
    // The error falls after the header line and before the file-count line, while member sizes are
    // still being taken.
    EXPECT_EQ(result.output, "\n\n\nRepacking archive file st01.evd\n\nReading EVD file header done..."
                             "\nError: Couldn't open input file st01\\gone.dat");
    EXPECT_EQ(w.Read("st01.evd"), karstkit::test::ToBytes("old archive"));
    // No temporary output is left beside the old archive.
    EXPECT_EQ(w.Tree(), (std::vector<std::string>{"run", "run/.keep", "run/st01", "run/st01.evd", "run/st01.idx",
                                                  "run/st01/here.dat", "run/st01/st01.hdr"}));
}

// An archive past 4 GiB: a member that no archive can hold is refused as soon as its
// size is known (before the next member is looked for), a sum that does not fit once
// every size is. Sparse files: nothing is copied before the refusal.
TEST(Repack, AnArchivePast4GiBIsRefusedBeforeItIsBegun) {
    const std::uint64_t gib = std::uint64_t{1} << 30;
    struct Case {
        const char* label;
        std::vector<std::uint64_t> sizes;  // then last.dat, one byte
        bool lastPresent;
        const char* read;  // what the console shows of the reading
    };
    // With one 4 GiB member, the refusal comes as soon as that member's size is checked, before
    // last.dat is looked for, so last.dat can be absent. Two 2 GiB members each pass on their own.
    // Their sum plus last.dat's one byte is refused only once every size is known, after the
    // file-count line.
    const std::vector<Case> cases{
        {"one member", {4 * gib}, false, "\n\nReading EVD file header done..."},
        {"the sum", {2 * gib, 2 * gib}, true, "\n\nReading EVD file header done...\nReading 3 files done..."},
    };
    for (const auto& c : cases) {
        Workspace w;
        w.Write("st01/st01.hdr", Bytes(80, 0));
        if (c.lastPresent) w.Write("st01/last.dat", Bytes(1, 0));
        std::string index = "FileCount = " + std::to_string(c.sizes.size() + 1) +
                            "\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 0";
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const std::string name = "big" + std::to_string(i) + ".dat";
            // resize_file extends the empty file to the wanted size without writing any data.
            w.Write("st01/" + name, {});
            std::filesystem::resize_file(w.Dir() / "st01" / name, c.sizes[i]);
            index += MemberLine(static_cast<int>(i), "st01\\" + name);
        }
        index += MemberLine(static_cast<int>(c.sizes.size()), "st01\\last.dat");
        w.Write("st01.idx", karstkit::test::ToBytes(index));
        const auto result = w.Tool({"-p"});
        EXPECT_EQ(result.exitCode, 1) << c.label;
        EXPECT_EQ(result.output, std::string("\n\n\nRepacking archive file st01.evd") + c.read +
                                     "\nError: Couldn't write output file st01.evd (the archive would be larger than 4 GiB)")
            << c.label;
        // The refusal comes before the output is created, so no st01.evd exists at all.
        EXPECT_FALSE(w.scratch.Exists("run/st01.evd")) << c.label;
    }
}

TEST(Extract, MalformedArchivesAreRefusedBeforeAnythingIsWritten) {
    // A valid one-member archive: an 80-byte header, one 64-byte entry, a.dat at 144 and 4 data
    // bytes, 148 bytes in all. Each case below breaks one part of it.
    const auto valid = [] { return RawEvdArchive({{"a.dat", 144, 4}}, DataAfterTable(Bytes(4, 9))); };
    struct Case {
        std::string what;
        Bytes archive;
    };
    std::vector<Case> cases;
    cases.push_back({"short file", Bytes(40, 0)});
    auto negativeCount = valid();
    // The four bytes at 72 hold the file count; this case treats 0xFFFFFFFF as a negative count.
    karstkit::PutLe32(negativeCount, 72, 0xFFFFFFFF);
    cases.push_back({"negative count", negativeCount});
    auto hugeCount = valid();
    karstkit::PutLe32(hugeCount, 72, 0x7FFFFFFF);
    cases.push_back({"huge count", hugeCount});
    auto longHeader = valid();
    // The four bytes at 76 give the header block's length, which must be at least 80 and stay
    // within the file.
    karstkit::PutLe32(longHeader, 76, 100000);
    cases.push_back({"header past the end", longHeader});
    auto shortHeader = valid();
    karstkit::PutLe32(shortHeader, 76, 79);
    cases.push_back({"header below 80", shortHeader});
    auto farOffset = valid();
    // 149 lies past the file's last byte, which is at 147.
    karstkit::PutLe32(farOffset, 80 + 48, 149);
    cases.push_back({"offset past the end", farOffset});
    auto noTerminator = valid();
    // Filling all 48 bytes of the first name field leaves that name no terminator.
    std::fill_n(noTerminator.begin() + 80, 48, 'n');
    cases.push_back({"name without terminator", noTerminator});
    cases.push_back(
        {"negative length", RawEvdArchive({{"a.dat", 212, 0}, {"b.dat", 208, 0}}, DataAfterTable(Bytes(8, 1)))});

    for (const auto& c : cases) {
        Workspace w;
        w.Write("bad.EVD", c.archive);
        const auto result = w.Tool({"-x"});
        EXPECT_EQ(result.exitCode, 1) << c.what;
        // Each refusal must give exactly one error line of the form "Malformed EVD file bad.EVD
        // (reason)", and nothing may be written before it.
        const std::string prefix = "\nError: Malformed EVD file bad.EVD (";
        const auto at = result.output.find(prefix);
        ASSERT_NE(at, std::string::npos) << c.what << ": " << result.output;
        EXPECT_TRUE(result.output.ends_with(")")) << c.what;
        EXPECT_EQ(result.output.find("\nError:", at + 1), std::string::npos) << c.what;
        EXPECT_EQ(w.Tree(), (std::vector<std::string>{"run", "run/.keep", "run/bad.EVD"})) << c.what;
    }
}

TEST(Extract, UnsafeNamesWriteNothing) {
    // The safe member comes first in the table, so an untouched tree shows every name is checked
    // before any member is written.
    for (const std::string name : {"../evil.dat", "/abs.dat", "C:/x.dat", "a//b.dat", "./a.dat", "a/../../b.dat", ""}) {
        Workspace w;
        w.Write("bad.EVD", RawEvdArchive({{"fine.dat", 208, 0}, {name, 208, 0}}, DataAfterTable(Bytes(4, 1))));
        const auto result = w.Tool({"-x"});
        EXPECT_EQ(result.exitCode, 1) << name;
        EXPECT_TRUE(result.output.ends_with("\nError: Unsafe member name " + name + " in EVD file bad.EVD"))
            << name << ": " << result.output;
        EXPECT_EQ(w.Tree(), (std::vector<std::string>{"run", "run/.keep", "run/bad.EVD"})) << name;
    }
    // The stem names one folder beside the archive (a POSIX name may hold a '\\').
    std::vector<std::string> stemless{".EVD"};
#ifndef _WIN32
    stemless.push_back("a\\b.EVD");
#endif
    for (const auto& archiveName : stemless) {
        Workspace w;
        w.Write(archiveName, RawEvdArchive({{"a.dat", 144, 0}}, DataAfterTable(Bytes(4, 1))));
        const auto result = w.Tool({"-x"});
        EXPECT_EQ(result.exitCode, 1);
        // The refusal follows the first line directly, before the archive is opened.
        EXPECT_EQ(result.output, "\n\n\nExtracting archive file " + archiveName +
                                     "\nError: No safe folder name for EVD file " + archiveName);
        std::vector<std::string> tree{"run", "run/.keep", "run/" + archiveName};
        // Tree comes back sorted byte-wise, so the expected list is sorted the same way.
        std::sort(tree.begin(), tree.end());
        EXPECT_EQ(w.Tree(), tree);
    }
}

TEST(Repack, MalformedIndexesWriteNoArchive) {
    // A well-formed index head for one member; the cases below append a broken member line to it
    // or replace it.
    const std::string head = "FileCount = 1\nHeaderFile = s\\s.hdr\nHeaderPaddingSize = 0";
    // A member name may hold at most 47 bytes, one less than the 48-byte name field, which must
    // also hold a terminator.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"HeaderFile = s\\s.hdr", "Malformed index file s.idx (no FileCount line)"},
        {"FileCount = x\nHeaderFile = s\\s.hdr\nHeaderPaddingSize = 0\nFile_0 = s\\a.dat",
         "Malformed index file s.idx (unreadable FileCount)"},
        {"FileCount = 1\nHeaderPaddingSize = 0\nFile_0 = s\\a.dat", "Malformed index file s.idx (no HeaderFile line)"},
        {"FileCount = 1\nHeaderFile = s\\s.hdr\nHeaderPaddingSize = -4\nFile_0 = s\\a.dat",
         "Malformed index file s.idx (negative HeaderPaddingSize)"},
        {"FileCount = 2\nHeaderFile = s\\s.hdr\nHeaderPaddingSize = 0\nFile_0 = s\\a.dat",
         "Malformed index file s.idx (only 1 File_ lines for FileCount 2)"},
        {head + "\nFile_x = s\\a.dat", "Malformed index file s.idx (unreadable number in File_ line 1)"},
        {head + "\nFile_0 = a.dat", "Malformed index file s.idx (the path a.dat has no '\\')"},
        {head + "\nFile_0 = s\\" + std::string(48, 'n'),
         "Malformed index file s.idx (the member name " + std::string(48, 'n') + " is longer than 47 bytes)"},
        {head + "\nFile_0 = s\\..\\..\\a.dat", "Unsafe member path s\\..\\..\\a.dat in index file s.idx"},
        {"FileCount = 0\nHeaderFile = ..\\s.hdr\nHeaderPaddingSize = 0",
         "Unsafe header file path ..\\s.hdr in index file s.idx"},
    };
    for (const auto& [index, message] : cases) {
        Workspace w;
        // Every file an index might name exists, so each refusal comes from the index text alone.
        w.Write("s/s.hdr", Bytes(80, 0));
        w.Write("s/a.dat", Bytes(1, 0));
        w.Write("s.hdr", Bytes(80, 0));
        w.Write("s.idx", karstkit::test::ToBytes(index));
        const auto result = w.Tool({"-p"});
        EXPECT_EQ(result.exitCode, 1) << message;
        EXPECT_TRUE(result.output.ends_with("\nError: " + message)) << result.output;
        EXPECT_FALSE(w.scratch.Exists("run/s.evd")) << message;
    }
}

TEST(Outputs, ThoseThatCannotBeWrittenAreNamed) {
    {
        Workspace w;
        w.Write("st01.EVD", RawEvdArchive({{"a/b.dat", 144, 0}}, DataAfterTable(Bytes(4, 1))));
        // A plain file at st01/a blocks the member's folder; the error names it with a backslash,
        // and the index is never written.
        w.Write("st01/a", {});  // a file where the member's folder should go
        const auto result = w.Tool({"-x"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.output.ends_with("\nError: Couldn't create folder st01\\a")) << result.output;
        EXPECT_FALSE(w.scratch.Exists("run/st01.idx"));
    }
    {
        Workspace w;
        w.Write("st01/st01.hdr", Bytes(80, 0));
        // A folder named st01.evd makes creating the output fail; the tree shows nothing else was
        // left behind.
        w.Write("st01.evd/keep", {});  // a folder where the archive should go
        w.Write("st01.idx", karstkit::test::ToBytes("FileCount = 0\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 0"));
        const auto result = w.Tool({"-p"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.output.ends_with("\nError: Couldn't write output file st01.evd")) << result.output;
        EXPECT_EQ(w.Tree(), (std::vector<std::string>{"run", "run/.keep", "run/st01", "run/st01.evd", "run/st01.evd/keep",
                                                      "run/st01.idx", "run/st01/st01.hdr"}));
    }
}

// The last member that is not a tail member, emptied with no tail member before it in the
// table: reading would give it the tail members' data, so the repack refuses it.
TEST(Repack, AnEmptyLastOrdinaryMemberBeforeEveryTailMemberIsRefused) {
    Workspace w;
    // An 80-byte header and three entries put the data at 272: a.dat at 272, e.dat at 276 and
    // t.bin at 280.
    const Bytes archive = RawEvdArchive({{"a.dat", 272, 4}, {"e.dat", 276, 4}, {"t.bin", 280, 3}},
                                        DataAfterTable(Bytes{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3}));
    w.Write("st01.evd", archive);
    ASSERT_EQ(w.Tool({"-x"}).exitCode, 0);
    // Emptying e.dat makes it the empty last ordinary member, with the tail member t.bin after it
    // in the index.
    w.Write("st01/e.dat", {});
    const auto refused = w.Tool({"-p"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output,
              "\n\n\nRepacking archive file st01.evd\n\nReading EVD file header done...\nReading 3 files done..."
              "\nError: Member file st01\\e.dat is empty and is the last member of the index that is not a BIN, TPL or "
              "EFF member, with none of those before it: an extraction would give it their data, so st01.evd was not "
              "written; move its File_ line below the line of a BIN, TPL or EFF member");
    // The refusal leaves the archive from before the repack untouched.
    EXPECT_EQ(w.Read("st01.evd"), archive);

    // As the message says: the line below the tail member's, and the archive reads back.
    w.Write("st01.idx", karstkit::test::ToBytes("FileCount = 3\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 0"
                                             "\nFile_0 = st01\\a.dat\nFile_1 = st01\\t.bin\nFile_2 = st01\\e.dat"));
    // With t.bin's line now above e.dat's, the repack goes through.
    ASSERT_EQ(w.Tool({"-p"}).exitCode, 0);
    // A fresh workspace extracts the repacked archive, so its files can be compared with w's
    // inputs, including the empty e.dat.
    Workspace fresh;
    fresh.Write("st01.evd", w.Read("st01.evd"));
    ASSERT_EQ(fresh.Tool({"-x"}).exitCode, 0);
    for (const char* member : {"st01/a.dat", "st01/e.dat", "st01/t.bin"}) {
        EXPECT_EQ(fresh.Read(member), w.Read(member)) << member;
    }
}
