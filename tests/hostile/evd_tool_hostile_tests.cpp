// Karstvale_EVD_Tool against hostile cutscene archives (-x) and index files (-p).

#include <gtest/gtest.h>

#include "evd_builders.hpp"
#include "evd_container_cases.hpp"
#include "evd_samples.hpp"
#include "hostile_support.hpp"

namespace karstkit::hostile {
namespace {

// Here the text before "Error:" must end with a newline and a space, and the output must end with
// the press-any-key prompt, which is cut off before the expected text is searched for.
const Tool kTool{EVD_TOOL_PATH, "\n ", "\n\n Press any key..."};

// Well-formed archive of this tool's edition with 6 members, extracted by GoodRuns and damaged by
// the shared container rows.
Bytes Sample() {
    samples::EvdSampleOptions options;
    options.members = 6;
    options.bytes = 4096;
    return samples::MakeEvdArchive(options);
}

// A good archive extracted and repacked: good.evd, good.idx and the folder good.
void GoodRuns(const Arena& arena) {
    // Extraction comes first, since the -p run repacks from the good.idx and folder good it
    // leaves, and the index rows reach its header through kGoodHeader.
    arena.Put("good.evd", Sample());
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-x"}));
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-p"}));
}

// A texture list whose tables would end inside the member if 12 + 52 * T were taken
// in 32 bits.
Bytes TplWithCount(std::uint32_t count) {
    // The member is 12 bytes of words (0, the count, 0) followed by 52 zero bytes, 64 in all. With
    // T = 0x4EC4EC4F, 52 * T is 2^36 + 12, so 12 + 52 * T taken in 32 bits is 24, inside the 64
    // bytes; with 0xFFFFFFFF it is 0xFFFFFFD8.
    return test::LaidOutEvdArchive({{"tex.TPL", Concat({Le32s({0, count, 0}), Bytes(52, 0)})}});
}

// Unlike the other tool's Index, `lines` brings its own leading newline, so a row writes its File_
// lines in whatever form it tests; FileCount stays 1.
std::string Index(const std::string& header, const std::string& lines) {
    return "FileCount = 1\nHeaderFile = " + header + "\nHeaderPaddingSize = 0" + lines;
}

const std::string kGoodHeader = "good\\good.hdr";

std::vector<Case> Cases() {
    const std::vector<std::string> x{"-x"};
    const std::vector<std::string> p{"-p"};
    // The message shows a name only up to three characters past its first '.', so "../evil"
    // appears as "../e", the same cut that `shown` makes below.
    std::vector<Case> cases{
        // ---- archives: member names ----
        {"MemberNameClimbsOut", File("bad.evd", EvdArchiveOf({"../evil"})), x,
         "Unsafe member name ../e in EVD file bad.evd"},
        // The name and its tail byte would not fit in the field: 48 bytes, no zero byte.
        {"MemberNameFillsItsFieldWithItsDotTooLate", File("bad.evd", EvdArchiveOf({std::string(44, 'a') + ".bin"})),
         x,
         "Malformed EVD file bad.evd (a member name has no '.' in its first 44 bytes)"},
        // ---- archives: members that would meet the extraction's other files ----
        WindowsOnly({"MembersDifferingOnlyInLetterCase",
                     File("bad.evd", EvdArchiveOf({"d/a.bin", "x.bin", "D/A.BIN"})), x,
                     "Member D/A.BIN in EVD file bad.evd would be written to the same file as member d/a.bin"},
                    kCaseCountsOnLinux),
        {"MemberInsideAnotherMembersFile", File("bad.evd", EvdArchiveOf({"a.b", "a.b/c"})), x,
         "Member a.b/c in EVD file bad.evd would need a folder where member a.b is a file"},
        {"MemberWhereAnotherNeedsAFolder", File("bad.evd", EvdArchiveOf({"a.b/c", "a.b"})), x,
         "Member a.b in EVD file bad.evd would be a file where member a.b/c needs a folder"},
        // ---- archives: counts and offsets ----
        {"TextureCountWrapsIn32Bits", File("bad.evd", TplWithCount(0x4EC4EC4F)), x,
         "(a TPL member is shorter than its texture tables (tex.TPL))"},
        {"TextureCountLargest", File("bad.evd", TplWithCount(0xFFFFFFFF)), x,
         "(a TPL member is shorter than its texture tables (tex.TPL))"},
        // ---- archives: the archive's own name makes the folder ----
        PosixOnly({"ArchiveNameIsAnAbsolutePath",
         [](const Arena& a) { a.Put(a.ProbeBackslashed() + ".evd", Sample()); }, x, "Unsafe member name"},
                  kNoBackslashInWindowsNames),
        {"ArchiveNameWithoutStem", File(".evd", Sample()), x, "EVD file .evd has no name before its first '.'"},
        // Without members, only the header file's path shows that the stem names no folder.
        PosixOnly({"ArchiveNameWithoutMembersEndsItsStemWithABackslash", File("bad\\.evd", test::LaidOutEvdArchive({})), x,
                   "No safe folder name for EVD file bad\\.evd"},
                  kNoBackslashInWindowsNames),
        // A folder inside another would hold the index, where no repack finds it.
        PosixOnly({"ArchiveStemHoldsABackslash", File("a\\b.evd", Sample()), x,
                   "No safe folder name for EVD file a\\b.evd"},
                  kNoBackslashInWindowsNames),
        // ---- index files ----
        {"HeaderFileClimbsOut", Text("bad.idx", Index("..\\bait.hdr", "\nFile_0_0 = a.bin")), p,
         "Unsafe header file path ..\\bait.hdr in index file bad.idx"},
        {"HeaderFileAbsolute",
         [](const Arena& a) { a.PutText("bad.idx", Index(a.Outer().string() + "/bait.hdr", "\nFile_0_0 = a.bin")); },
         p, "Unsafe header file path " + AbsoluteStart('/')},
        {"HeaderFileAbsoluteWithBackslashes",
         [](const Arena& a) { a.PutText("bad.idx", Index(a.OuterBackslashed() + "\\bait.hdr", "\nFile_0_0 = a.bin")); },
         p, "Unsafe header file path " + AbsoluteStart('\\')},
        {"HeaderFileWithDrive", Text("bad.idx", Index("C:\\bait.hdr", "\nFile_0_0 = a.bin")), p,
         "Unsafe header file path C:\\bait.hdr"},
        {"MemberClimbsOut", Text("bad.idx", Index(kGoodHeader, "\nFile_0_0 = ..\\..\\bait.bin")), p,
         "Unsafe member name ..\\..\\bait.bin in index file bad.idx"},
        {"MemberWithDrive", Text("bad.idx", Index(kGoodHeader, "\nFile_0_0 = C:bait.bin")), p,
         "Unsafe member name C:bait.bin in index file bad.idx"},
        {"FileCountAboveTheLines",
         Text("bad.idx", "FileCount = 3\nHeaderFile = good\\good.hdr\nHeaderPaddingSize = 0\nFile_0_0 = a.bin"), p,
         "Malformed index file bad.idx (fewer File_ lines than FileCount)"},
        {"FileCountLargest",
         Text("bad.idx",
              "FileCount = 4294967295\nHeaderFile = good\\good.hdr\nHeaderPaddingSize = 0\nFile_0_0 = a.bin"),
         p, "Malformed index file bad.idx (fewer File_ lines than FileCount)"},
        {"PlacementIndexPastTheCount", Text("bad.idx", Index(kGoodHeader, "\nFile_7_0 = a.bin")), p,
         "(the placement indexes are not each of 0 to FileCount - 1 once)"},
        {"PlacementIndexTwice",
         Text("bad.idx",
              "FileCount = 2\nHeaderFile = good\\good.hdr\nHeaderPaddingSize = 0\nFile_0_0 = a.bin\nFile_0_0 = b.bin"),
         p, "(the placement indexes are not each of 0 to FileCount - 1 once)"},
        PosixOnly({"MemberIsAPipe",
         [](const Arena& a) {
             // The index names pipe.bin alone and the tool looks for it in folder bad, as its
             // message bad\pipe.bin shows; a reader would block on the pipe planted there, and the
             // 20-second run limit turns that into a reported hang.
             a.PutText("bad.idx", Index(kGoodHeader, "\nFile_0_0 = pipe.bin"));
             a.PutPipe("bad/pipe.bin");
         },
         p, "Couldn't open input file bad\\pipe.bin"},
                  kNoPipesOnWindows),
        {"MemberNameLongerThanItsField",
         Text("bad.idx", Index(kGoodHeader, "\nFile_0_0 = " + std::string(44, 'n') + ".bin")), p,
         "is longer than 47 bytes"},
    };
    // The archives both EVD programs refuse alike.
    for (Case& c : EvdContainerCases(Sample())) cases.push_back(std::move(c));
    // A cutscene member's name ends three characters after its first '.'.
    const auto shown = [](const std::string& name) { return name.substr(0, name.find('.') + 4); };
    // Names without a '.', such as CON and lpt9, are skipped, and the rest become archive rows
    // that run only on Windows. Through `shown`, nul.d\x.bin is expected as nul.d\x and aux.BIN
    // stays whole.
    for (const auto& [label, name] : WindowsSpecialNames()) {
        if (name.find('.') == std::string::npos) continue;  // not a cutscene member name at all
        cases.push_back(WindowsOnly({"MemberName" + label, File("bad.evd", EvdArchiveOf({name})), x,
                                     "Unsafe member name " + shown(name)},
                                    kOrdinaryOnLinux));
    }
    // Rooted paths give archive rows only and run on every platform; each holds a '.', so `shown`
    // cuts \\.\pipe\x.bin to \\.\pi and leaves C:x.bin whole.
    for (const auto& [label, name] : WindowsRootedPaths()) {
        cases.push_back(
            {"MemberName" + label, File("bad.evd", EvdArchiveOf({name})), x, "Unsafe member name " + shown(name)});
    }
    return cases;
}

class EvdToolHostileInput : public testing::TestWithParam<Case> {};

// Each test builds its own Arena, runs GoodRuns, then plants and runs its case.
TEST_P(EvdToolHostileInput, IsRefusedWithoutHarm) { ExpectRefusedHarmlessly(kTool, GoodRuns, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, EvdToolHostileInput, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace karstkit::hostile
