// Karstvale_EVD_Archive_Tool against hostile EVD archives (-x) and its own index
// files (-p).

#include <gtest/gtest.h>

#include "archive_evd_samples.hpp"
#include "evd_builders.hpp"
#include "evd_container_cases.hpp"
#include "hostile_support.hpp"

namespace karstkit::hostile {
namespace {

// ExpectRefusedHarmlessly takes the second text as what the output must end with just before
// "Error:" and the third as what the whole output must end with; here a newline must come right
// before the error and no ending is required, so an error printed as the very first output fails.
const Tool kTool{EVD_ARCHIVE_TOOL_PATH, "\n", ""};

// Well-formed archive of this tool's edition with 8 members; GoodRuns extracts it, and the shared
// container rows damage copies of it.
Bytes Sample() {
    samples::ArchiveEvdOptions options;
    options.members = 8;
    options.bytes = 4096;
    return samples::MakeArchiveEvd(options);
}

// A good archive extracted and repacked: good.evd, good.idx and the folder good.
void GoodRuns(const Arena& arena) {
    // The -x run must come first: it leaves good.idx, the folder good and good\good.hdr, which the
    // -p run repacks and which index rows reach through kGoodHeader.
    arena.Put("good.evd", Sample());
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-x"}));
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-p"}));
}

using test::LaidOutEvdArchive;

// FileCount is fixed at 1 to match the single File_0 line, with no trailing newline; rows vary
// only the header path or that one member path.
std::string Index(const std::string& header, const std::string& path) {
    return "FileCount = 1\nHeaderFile = " + header + "\nHeaderPaddingSize = 0\nFile_0 = " + path;
}

// The header file that the good -x run writes into folder good, spelled with a backslash as index
// paths are, so rows using it put the fault in the member path alone.
const std::string kGoodHeader = "good\\good.hdr";

std::vector<Case> Cases() {
    const std::vector<std::string> x{"-x"};
    const std::vector<std::string> p{"-p"};
    // Patched then sets member 0's offset to 80 + 2 * 64 + 16 = 224 and member 1's to 208, so
    // neither is 0 or past the end, and the row expects the refusal for data that would end before
    // it begins.
    const Bytes twoMembers = LaidOutEvdArchive({{"a.dat"}, {"b.dat"}});
    // a's data would end where b's begin, 16 bytes before a's own.
    const Bytes backwards =
        Patched(Patched(twoMembers, EvdOffsetField(0), 80 + 2 * 64 + 16), EvdOffsetField(1), 80 + 2 * 64);
    // Each row gives a test name, a step that plants input in the working folder, the tool's
    // arguments, and a text the single error message must contain; a fragment such as "(the data
    // of member a.dat ...)" is enough, because the check is a substring search.
    std::vector<Case> cases{
        // ---- archives: member names ----
        {"MemberNameClimbsOut", File("bad.evd", EvdArchiveOf({"../../bait.bin"})), x,
         "Unsafe member name ../../bait.bin in EVD file bad.evd"},
        {"MemberNameClimbsOutOfAFolder", File("bad.evd", EvdArchiveOf({"a/../../../bait.bin"})), x,
         "Unsafe member name a/../../../bait.bin"},
        {"MemberNameClimbsOutWithBackslashes", File("bad.evd", EvdArchiveOf({"..\\..\\bait.bin"})), x,
         "Unsafe member name ..\\..\\bait.bin"},
        {"MemberNameEmpty", File("bad.evd", EvdArchiveOf({""})), x, "Unsafe member name  in EVD file bad.evd"},
        {"MemberNameFillsItsField", File("bad.evd", EvdArchiveOf({std::string(48, 'n')})), x,
         "Malformed EVD file bad.evd (a member name has no zero byte in its 48 bytes)"},
        // ---- archives: members that would meet the extraction's other files ----
        {"MemberInsideTheHeaderFile", File("bad.evd", EvdArchiveOf({"bad.hdr/x"})), x,
         "Member bad.hdr/x in EVD file bad.evd would need a folder where the header file bad\\bad.hdr is a file"},
        WindowsOnly({"MembersDifferingOnlyInLetterCase",
                     File("bad.evd", EvdArchiveOf({"d/a.dat", "x.dat", "D\\A.DAT"})), x,
                     "Member D\\A.DAT in EVD file bad.evd would be written to the same file as member d/a.dat"},
                    kCaseCountsOnLinux),
        {"MemberInsideAnotherMembersFile", File("bad.evd", EvdArchiveOf({"a", "a/b"})), x,
         "Member a/b in EVD file bad.evd would need a folder where member a is a file"},
        {"MemberWhereAnotherNeedsAFolder", File("bad.evd", EvdArchiveOf({"a/b/c", "a/b"})), x,
         "Member a/b in EVD file bad.evd would be a file where member a/b/c needs a folder"},
        // ---- archives: counts and offsets ----
        {"MemberEndsBeforeItBegins", File("bad.evd", backwards), x,
         "(the data of member a.dat would end before they begin)"},
        // ---- archives: the archive's own name makes the folder ----
        PosixOnly({"ArchiveNameIsAnAbsolutePath",
         [](const Arena& a) { a.Put(a.ProbeBackslashed() + ".evd", Sample()); }, x, "No safe folder name for EVD file"},
                  kNoBackslashInWindowsNames),
        {"ArchiveNameWithoutStem", File(".evd", Sample()), x, "No safe folder name for EVD file .evd"},
        // ---- index files ----
        {"HeaderFileClimbsOut", Text("bad.idx", Index("..\\bait.hdr", "good\\a.bin")), p,
         "Unsafe header file path ..\\bait.hdr in index file bad.idx"},
        {"HeaderFileAbsolute",
         [](const Arena& a) { a.PutText("bad.idx", Index(a.Outer().string() + "/bait.hdr", "good\\a.bin")); }, p,
         "Unsafe header file path " + AbsoluteStart('/')},
        {"HeaderFileAbsoluteWithBackslashes",
         [](const Arena& a) { a.PutText("bad.idx", Index(a.OuterBackslashed() + "\\bait.hdr", "good\\a.bin")); }, p,
         "Unsafe header file path " + AbsoluteStart('\\')},
        {"HeaderFileWithDrive", Text("bad.idx", Index("C:\\bait.hdr", "good\\a.bin")), p,
         "Unsafe header file path C:\\bait.hdr"},
        {"MemberClimbsOut", Text("bad.idx", Index(kGoodHeader, "..\\bait.bin")), p,
         "Unsafe member path ..\\bait.bin in index file bad.idx"},
        {"MemberAbsoluteWithBackslashes",
         [](const Arena& a) { a.PutText("bad.idx", Index(kGoodHeader, a.ProbeBackslashed() + "\\e.bin")); }, p,
         "Unsafe member path \\tmp\\"},
        {"MemberWithDrive", Text("bad.idx", Index(kGoodHeader, "C:\\bait.bin")), p,
         "Unsafe member path C:\\bait.bin"},
        {"MemberWithEmptyFolder", Text("bad.idx", Index(kGoodHeader, "good\\\\bait.bin")), p,
         "Unsafe member path good\\\\bait.bin"},
        PosixOnly({"MemberIsAPipe",
         [](const Arena& a) {
             // The index names bad\pipe.bin and the pipe is made at bad/pipe.bin; opening it for
             // reading would block with no writer, which Arena::Run ends after 20 seconds and
             // ExitMeaning reports as a hang.
             a.PutText("bad.idx", Index(kGoodHeader, "bad\\pipe.bin"));
             a.PutPipe("bad/pipe.bin");
         },
         p, "Couldn't open input file bad\\pipe.bin"},
                  kNoPipesOnWindows),
        {"FileCountAboveTheLines",
         Text("bad.idx", "FileCount = 3\nHeaderFile = good\\good.hdr\nHeaderPaddingSize = 0\nFile_0 = good\\a.bin"), p,
         "Malformed index file bad.idx (only 1 File_ lines for FileCount 3)"},
        {"FileCountLargest",
         Text("bad.idx",
              "FileCount = 4294967295\nHeaderFile = good\\good.hdr\nHeaderPaddingSize = 0\nFile_0 = good\\a.bin"),
         p, "(only 1 File_ lines for FileCount 4294967295)"},
        {"MemberNameLongerThanItsField", Text("bad.idx", Index(kGoodHeader, "good\\" + std::string(48, 'n'))), p,
         "is longer than 47 bytes"},
    };
    // The archives both EVD programs refuse alike.
    for (Case& c : EvdContainerCases(Sample())) cases.push_back(std::move(c));
    // Each Windows-special name yields an archive row and, when it holds no space, an index row
    // under folder good; both rows are skipped off Windows.
    for (const auto& [label, name] : WindowsSpecialNames()) {
        cases.push_back(WindowsOnly({"MemberName" + label, File("bad.evd", EvdArchiveOf({name})), x,
                                     "Unsafe member name " + name + " in EVD file bad.evd"},
                                    kOrdinaryOnLinux));
        if (name.find(' ') != std::string::npos) continue;  // an index path ends at white space
        // For example TrailingSpace, "a \b.bin", gets only its archive row.
        cases.push_back(WindowsOnly({"Member" + label, Text("bad.idx", Index(kGoodHeader, "good\\" + name)), p,
                                     "Unsafe member path good\\" + name + " in index file bad.idx"},
                                    kOrdinaryOnLinux));
    }
    // These rows are not wrapped in WindowsOnly, so they run on every platform.
    for (const auto& [label, name] : WindowsRootedPaths()) {
        cases.push_back({"MemberName" + label, File("bad.evd", EvdArchiveOf({name})), x, "Unsafe member name " + name});
        if (name.find('\\') == std::string::npos) continue;  // an index path names its folder
        cases.push_back({"Member" + label, Text("bad.idx", Index(kGoodHeader, name)), p, "Unsafe member path " + name});
    }
    return cases;
}

// Empty fixture: each Case from Cases() is one parameter and so one test.
class EvdArchiveToolHostileInput : public testing::TestWithParam<Case> {};

TEST_P(EvdArchiveToolHostileInput, IsRefusedWithoutHarm) { ExpectRefusedHarmlessly(kTool, GoodRuns, GetParam()); }

// CaseName turns each Case into the name shown for its test.
INSTANTIATE_TEST_SUITE_P(Cases, EvdArchiveToolHostileInput, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace karstkit::hostile
