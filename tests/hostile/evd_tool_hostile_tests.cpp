// Karstvale_EVD_Tool against hostile cutscene archives (-x) and index files (-p).

#include <gtest/gtest.h>

#include "evd_builders.hpp"
#include "evd_samples.hpp"
#include "hostile_support.hpp"

namespace karstkit::hostile {
namespace {

const Tool kTool{EVD_TOOL_PATH, "\n ", "\n\n Press any key..."};

Bytes Sample() {
    samples::EvdSampleOptions options;
    options.members = 6;
    options.bytes = 4096;
    return samples::MakeEvdArchive(options);
}

// A good archive extracted and repacked: good.evd, good.idx and the folder good.
void GoodRuns(const Arena& arena) {
    arena.Put("good.evd", Sample());
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-x"}));
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-p"}));
}

Bytes OneMember(const std::string& name) { return test::LaidOutEvdArchive({{name}}); }

Bytes Members(const std::vector<std::string>& names) {
    std::vector<test::EvdTestMember> members;
    for (const auto& name : names) members.push_back({name});
    return test::LaidOutEvdArchive(members);
}

// A texture list whose tables would end inside the member if 12 + 52 * T were taken
// in 32 bits.
Bytes TplWithCount(std::uint32_t count) {
    return test::LaidOutEvdArchive({{"tex.TPL", Concat({Le32s({0, count, 0}), Bytes(52, 0)})}});
}

std::string Index(const std::string& header, const std::string& lines) {
    return "FileCount = 1\nHeaderFile = " + header + "\nHeaderPaddingSize = 0" + lines;
}

const std::string kGoodHeader = "good\\good.hdr";

std::vector<Case> Cases() {
    const std::vector<std::string> x{"-x"};
    const std::vector<std::string> p{"-p"};
    const Bytes twoMembers = test::LaidOutEvdArchive({{"a.bin"}, {"b.bin"}});
    std::vector<Case> cases{
        // ---- archives: member names ----
        {"MemberNameClimbsOut", File("bad.evd", OneMember("../evil")), x,
         "Unsafe member name ../e in EVD file bad.evd"},
        {"MemberNameAbsolute",
         [](const Arena& a) { a.Put("bad.evd", OneMember(a.Probe() + "/e.bin")); }, x, "Unsafe member name /tmp/"},
        {"MemberNameAbsoluteWithBackslashes",
         [](const Arena& a) { a.Put("bad.evd", OneMember(a.ProbeBackslashed() + "\\e.bin")); }, x,
         "Unsafe member name \\tmp\\"},
        {"MemberNameWithDrive", File("bad.evd", OneMember("C:evil.bin")), x, "Unsafe member name C:evil.bin"},
        {"MemberNameWithEmptyFolder", File("bad.evd", OneMember("a//evil.bin")), x,
         "Unsafe member name a//evil.bin"},
        // ---- archives: links where the member folders go ----
        PosixOnly({"MemberFolderIsALinkOutside", FileAndLinkOutside("bad.evd", OneMember("x.bin"), "bad"), x,
                   "Couldn't write into folder bad: it is a link"},
                  kNoLinksOnWindows),
        PosixOnly({"MemberSubfolderIsALinkOutside", FileAndLinkOutside("bad.evd", OneMember("sub/x.bin"), "bad/sub"), x,
                   "Couldn't write into folder bad\\sub: it is a link"},
                  kNoLinksOnWindows),
        // The name and its tail byte would not fit in the field: 48 bytes, no zero byte.
        {"MemberNameFillsItsFieldWithItsDotTooLate", File("bad.evd", OneMember(std::string(44, 'a') + ".bin")), x,
         "Malformed EVD file bad.evd (a member name has no '.' in its first 44 bytes)"},
        // ---- archives: members that would meet the extraction's other files ----
        {"MemberOnTheHeaderFile", File("bad.evd", Members({"a.bin", "bad.hdr"})), x,
         "Member bad.hdr in EVD file bad.evd would be written to the same file as the header file bad\\bad.hdr"},
        WindowsOnly({"MemberOnTheHeaderFileInOtherLetters", File("bad.evd", Members({"BAD.HDR"})), x,
                     "Member BAD.HDR in EVD file bad.evd would be written to the same file as the header file bad\\bad.hdr"},
                    kCaseCountsOnLinux),
        WindowsOnly({"MembersDifferingOnlyInLetterCase", File("bad.evd", Members({"d/a.bin", "x.bin", "D/A.BIN"})), x,
                     "Member D/A.BIN in EVD file bad.evd would be written to the same file as member d/a.bin"},
                    kCaseCountsOnLinux),
        {"MemberInsideAnotherMembersFile", File("bad.evd", Members({"a.b", "a.b/c"})), x,
         "Member a.b/c in EVD file bad.evd would need a folder where member a.b is a file"},
        {"MemberWhereAnotherNeedsAFolder", File("bad.evd", Members({"a.b/c", "a.b"})), x,
         "Member a.b in EVD file bad.evd would be a file where member a.b/c needs a folder"},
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
        {"TextureCountWrapsIn32Bits", File("bad.evd", TplWithCount(0x4EC4EC4F)), x,
         "(a TPL member is shorter than its texture tables (tex.TPL))"},
        {"TextureCountLargest", File("bad.evd", TplWithCount(0xFFFFFFFF)), x,
         "(a TPL member is shorter than its texture tables (tex.TPL))"},
        {"FileShorterThanAHeader", File("bad.evd", Bytes(79, 0)), x, "(the file is shorter than an EVD header)"},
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
             a.PutText("bad.idx", Index(kGoodHeader, "\nFile_0_0 = pipe.bin"));
             a.PutPipe("bad/pipe.bin");
         },
         p, "Couldn't open input file bad\\pipe.bin"},
                  kNoPipesOnWindows),
        {"MemberNameLongerThanItsField",
         Text("bad.idx", Index(kGoodHeader, "\nFile_0_0 = " + std::string(44, 'n') + ".bin")), p,
         "is longer than 47 bytes"},
    };
    // A cutscene member's name ends three characters after its first '.'.
    const auto shown = [](const std::string& name) { return name.substr(0, name.find('.') + 4); };
    for (const auto& [label, name] : WindowsSpecialNames()) {
        if (name.find('.') == std::string::npos) continue;  // not a cutscene member name at all
        cases.push_back(WindowsOnly({"MemberName" + label, File("bad.evd", OneMember(name)), x,
                                     "Unsafe member name " + shown(name)},
                                    kOrdinaryOnLinux));
    }
    for (const auto& [label, name] : WindowsRootedPaths()) {
        cases.push_back(
            {"MemberName" + label, File("bad.evd", OneMember(name)), x, "Unsafe member name " + shown(name)});
    }
    return cases;
}

class EvdToolHostileInput : public testing::TestWithParam<Case> {};

TEST_P(EvdToolHostileInput, IsRefusedWithoutHarm) { ExpectRefusedHarmlessly(kTool, GoodRuns, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, EvdToolHostileInput, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace karstkit::hostile
