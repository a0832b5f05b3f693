// Karstvale_EVD_Archive_Tool against hostile EVD archives (-x) and its own index
// files (-p).

#include <gtest/gtest.h>

#include "archive_evd_samples.hpp"
#include "evd_builders.hpp"
#include "hostile_support.hpp"

namespace karstkit::hostile {
namespace {

const Tool kTool{EVD_ARCHIVE_TOOL_PATH, "\n", ""};

Bytes Sample() {
    samples::ArchiveEvdOptions options;
    options.members = 8;
    options.bytes = 4096;
    return samples::MakeArchiveEvd(options);
}

// A good archive extracted and repacked: good.evd, good.idx and the folder good.
void GoodRuns(const Arena& arena) {
    arena.Put("good.evd", Sample());
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-x"}));
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-p"}));
}

using test::LaidOutEvdArchive;

Bytes OneMember(const std::string& name) { return LaidOutEvdArchive({{name}}); }

Bytes Members(const std::vector<std::string>& names) {
    std::vector<test::EvdTestMember> members;
    for (const auto& name : names) members.push_back({name});
    return LaidOutEvdArchive(members);
}

std::string Index(const std::string& header, const std::string& path) {
    return "FileCount = 1\nHeaderFile = " + header + "\nHeaderPaddingSize = 0\nFile_0 = " + path;
}

const std::string kGoodHeader = "good\\good.hdr";

std::vector<Case> Cases() {
    const std::vector<std::string> x{"-x"};
    const std::vector<std::string> p{"-p"};
    const Bytes twoMembers = LaidOutEvdArchive({{"a.dat"}, {"b.dat"}});
    // a's data would end where b's begin, 16 bytes before a's own.
    const Bytes backwards =
        Patched(Patched(twoMembers, EvdOffsetField(0), 80 + 2 * 64 + 16), EvdOffsetField(1), 80 + 2 * 64);
    std::vector<Case> cases{
        // ---- archives: member names ----
        {"MemberNameClimbsOut", File("bad.evd", OneMember("../../bait.bin")), x,
         "Unsafe member name ../../bait.bin in EVD file bad.evd"},
        {"MemberNameClimbsOutOfAFolder", File("bad.evd", OneMember("a/../../../bait.bin")), x,
         "Unsafe member name a/../../../bait.bin"},
        {"MemberNameClimbsOutWithBackslashes", File("bad.evd", OneMember("..\\..\\bait.bin")), x,
         "Unsafe member name ..\\..\\bait.bin"},
        {"MemberNameAbsolute",
         [](const Arena& a) { a.Put("bad.evd", OneMember(a.Probe() + "/e.bin")); }, x, "Unsafe member name /tmp/"},
        {"MemberNameAbsoluteWithBackslashes",
         [](const Arena& a) { a.Put("bad.evd", OneMember(a.ProbeBackslashed() + "\\e.bin")); }, x,
         "Unsafe member name \\tmp\\"},
        {"MemberNameWithDrive", File("bad.evd", OneMember("C:evil.bin")), x, "Unsafe member name C:evil.bin"},
        {"MemberNameWithEmptyFolder", File("bad.evd", OneMember("a//evil.bin")), x,
         "Unsafe member name a//evil.bin"},
        {"MemberNameEmpty", File("bad.evd", OneMember("")), x, "Unsafe member name  in EVD file bad.evd"},
        {"MemberNameFillsItsField", File("bad.evd", OneMember(std::string(48, 'n'))), x,
         "Malformed EVD file bad.evd (a member name has no zero byte in its 48 bytes)"},
        // ---- archives: members that would meet the extraction's other files ----
        {"MemberOnTheHeaderFile", File("bad.evd", Members({"a.dat", "bad.hdr"})), x,
         "Member bad.hdr in EVD file bad.evd would be written to the same file as the header file bad\\bad.hdr"},
        WindowsOnly({"MemberOnTheHeaderFileInOtherLetters", File("bad.evd", Members({"BAD.HDR"})), x,
                     "Member BAD.HDR in EVD file bad.evd would be written to the same file as the header file bad\\bad.hdr"},
                    kCaseCountsOnLinux),
        {"MemberInsideTheHeaderFile", File("bad.evd", Members({"bad.hdr/x"})), x,
         "Member bad.hdr/x in EVD file bad.evd would need a folder where the header file bad\\bad.hdr is a file"},
        WindowsOnly({"MembersDifferingOnlyInLetterCase", File("bad.evd", Members({"d/a.dat", "x.dat", "D\\A.DAT"})), x,
                     "Member D\\A.DAT in EVD file bad.evd would be written to the same file as member d/a.dat"},
                    kCaseCountsOnLinux),
        {"MemberInsideAnotherMembersFile", File("bad.evd", Members({"a", "a/b"})), x,
         "Member a/b in EVD file bad.evd would need a folder where member a is a file"},
        {"MemberWhereAnotherNeedsAFolder", File("bad.evd", Members({"a/b/c", "a/b"})), x,
         "Member a/b in EVD file bad.evd would be a file where member a/b/c needs a folder"},
        // ---- archives: links where the member folders go ----
        PosixOnly({"MemberFolderIsALinkOutside", FileAndLinkOutside("bad.evd", OneMember("x.bin"), "bad"), x,
                   "Couldn't write into folder bad: it is a link"},
                  kNoLinksOnWindows),
        PosixOnly({"MemberSubfolderIsALinkOutside", FileAndLinkOutside("bad.evd", OneMember("sub/x.bin"), "bad/sub"), x,
                   "Couldn't write into folder bad\\sub: it is a link"},
                  kNoLinksOnWindows),
        // ---- archives: counts and offsets ----
        {"FileCountHuge", File("bad.evd", Patched(Sample(), 72, 0x7FFFFFFF)), x,
         "Malformed EVD file bad.evd (the header or member table runs past the end of the file)"},
        {"FileCountNegative", File("bad.evd", Patched(Sample(), 72, 0x80000000)), x,
         "Malformed EVD file bad.evd (the file count is negative)"},
        {"HeaderLengthPastTheEnd", File("bad.evd", Patched(Sample(), 76, 0xFFFFFFF0)), x,
         "(the header or member table runs past the end of the file)"},
        {"HeaderLengthBelowTheFields", File("bad.evd", Patched(Sample(), 76, 8)), x,
         "(the header length is below 80)"},
        {"DataOffsetPastTheEnd", File("bad.evd", Patched(twoMembers, EvdOffsetField(1), 0xFFFFFFF0)), x,
         "(a member's data offset lies past the end of the file)"},
        {"DataOffsetInsideTheTable", File("bad.evd", Patched(twoMembers, EvdOffsetField(0), 0)), x,
         "(a member's data offset lies inside the header or member table)"},
        {"MemberEndsBeforeItBegins", File("bad.evd", backwards), x,
         "(the data of member a.dat would end before they begin)"},
        {"FileShorterThanAHeader", File("bad.evd", Bytes(79, 0)), x, "(the file is shorter than an EVD header)"},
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
    for (const auto& [label, name] : WindowsSpecialNames()) {
        cases.push_back(WindowsOnly({"MemberName" + label, File("bad.evd", OneMember(name)), x,
                                     "Unsafe member name " + name + " in EVD file bad.evd"},
                                    kOrdinaryOnLinux));
        if (name.find(' ') != std::string::npos) continue;  // an index path ends at white space
        cases.push_back(WindowsOnly({"Member" + label, Text("bad.idx", Index(kGoodHeader, "good\\" + name)), p,
                                     "Unsafe member path good\\" + name + " in index file bad.idx"},
                                    kOrdinaryOnLinux));
    }
    for (const auto& [label, name] : WindowsRootedPaths()) {
        cases.push_back({"MemberName" + label, File("bad.evd", OneMember(name)), x, "Unsafe member name " + name});
        if (name.find('\\') == std::string::npos) continue;  // an index path names its folder
        cases.push_back({"Member" + label, Text("bad.idx", Index(kGoodHeader, name)), p, "Unsafe member path " + name});
    }
    return cases;
}

class EvdArchiveToolHostileInput : public testing::TestWithParam<Case> {};

TEST_P(EvdArchiveToolHostileInput, IsRefusedWithoutHarm) { ExpectRefusedHarmlessly(kTool, GoodRuns, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, EvdArchiveToolHostileInput, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace karstkit::hostile
