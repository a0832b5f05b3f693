// Karstvale_UDAS_Tool against hostile UDAS archives (-x) and index files (-p).

#include <gtest/gtest.h>

#include "hostile_support.hpp"
#include "udas_samples.hpp"

namespace karstkit::hostile {
namespace {

// Feeds the UDAS tool archives for -x that come from one sample with a header field, directory
// field or member extension overwritten, and index files for -p that name unusable member paths.
// The constants are byte positions in that sample: header fields near the start, and a directory
// at 1024 holding the member count, 16 bytes in its offsets, and after them the extensions.
// GoodRuns extracts and repacks good.udas first, so that ExpectRefusedHarmlessly can check those
// results stay byte for byte. Messages follow a newline and end the output.
const Tool kTool{UDAS_TOOL_PATH, "\n", ""};

// Three members (offsets 64, ... relative to the directory at 1024) and a 64-byte
// sound block outside the tables.
Bytes Sample() {
    samples::UdasSampleOptions options;
    options.members = 3;
    options.bytes = 600;
    // A sound flag with 64 sound bytes gives the sample a sound block, so the fields at kSoundSize
    // and kSoundOffset hold real values for the sound cases to overwrite.
    options.soundFlag = 4;
    options.soundBytes = 64;
    return samples::MakeUdasSample(options);
}

// Header field positions, each passed to Patched, which writes a 32-bit value at that byte.
constexpr std::size_t kDataEnd = 0x24;
constexpr std::size_t kDirectoryOffset = 0x2C;
constexpr std::size_t kSoundSize = 0x44;
constexpr std::size_t kSoundOffset = 0x4C;
constexpr std::size_t kDirectory = 1024;
// Member offsets start 16 bytes into the directory, four bytes each: OffsetField(1) = 1024 + 16 +
// 4 = 1044.
constexpr std::size_t OffsetField(std::size_t i) { return kDirectory + 16 + 4 * i; }
// The extensions follow the three offsets, so this holds only while Sample has three members:
// ExtensionField(0) = 1024 + 16 + 12 = 1052.
constexpr std::size_t ExtensionField(std::size_t i) { return kDirectory + 16 + 4 * 3 + 4 * i; }

// All four bytes of the literal are copied, its closing NUL included: "../" gives '.', '.', '/',
// 0, and "A?\0" gives 'A', '?', 0, 0.
Bytes WithExtension(const char (&letters)[4]) {
    Bytes bytes = Sample();
    std::copy(letters, letters + 4, bytes.begin() + static_cast<std::ptrdiff_t>(ExtensionField(0)));
    return bytes;
}

// A good archive extracted and repacked: good.udas, good.idx and the folder good.
void GoodRuns(const Arena& arena) {
    // Extraction writes good.idx and the folder good, whose file good\good_0.TPL the index cases
    // below name.
    arena.Put("good.udas", Sample());
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-x"}));
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-p"}));
}

// An index with one member line and no final newline. The cases vary only the path, while
// FileCount stays at 1.
std::string Index(const std::string& path) { return "FileCount = 1\nSoundFlag = 0\nFile_0 = " + path; }

std::vector<Case> Cases() {
    const std::vector<std::string> x{"-x"};
    const std::vector<std::string> p{"-p"};
    const Bytes sample = Sample();
    // DirectoryRunsOverTheEnd puts the directory at size - 8, leaving 8 bytes, fewer than the 16
    // that come before its offset table.
    const auto size = static_cast<std::uint32_t>(sample.size());
    // Only the first case gives the full message; the others give the parenthesised reason.
    // MemberOffsetsDescend writes 63 below member 0's offset of 64, and 0x80000000 read as a
    // signed count is -2147483648.
    std::vector<Case> cases{
        // ---- archives: the directory and its offsets ----
        {"DirectoryOffsetPastTheEnd", File("bad.udas", Patched(sample, kDirectoryOffset, 0xFFFFFFF0)), x,
         "Malformed UDAS file bad.udas (directory past the end of the file)"},
        {"DirectoryOffsetWrapsIn32Bits", File("bad.udas", Patched(sample, kDirectoryOffset, 0xFFFFFFF8)), x,
         "(directory past the end of the file)"},
        {"DirectoryRunsOverTheEnd", File("bad.udas", Patched(sample, kDirectoryOffset, size - 8)), x,
         "(directory past the end of the file)"},
        {"MemberCountHuge", File("bad.udas", Patched(sample, kDirectory, 0x7FFFFFFF)), x,
         "(2147483647 members do not fit in the file)"},
        {"MemberCountNegative", File("bad.udas", Patched(sample, kDirectory, 0x80000000)), x,
         "(negative member count -2147483648)"},
        {"MemberOffsetPastTheEnd", File("bad.udas", Patched(sample, OffsetField(1), 0xFFFFFF00)), x,
         "(offset of member 1 past the end of the file)"},
        {"MemberOffsetsDescend", File("bad.udas", Patched(sample, OffsetField(1), 63)), x,
         "(offset of member 1 descends)"},
        {"DataEndPastTheEnd", File("bad.udas", Patched(sample, kDataEnd, 0xFFFFFFF0)), x,
         "(data end past the end of the file)"},
        {"DataEndBeforeTheLastMember", File("bad.udas", Patched(sample, kDataEnd, 0)), x,
         "(data end before the last member offset)"},
        {"SoundBlockOffsetPastTheEnd", File("bad.udas", Patched(sample, kSoundOffset, 0xFFFFFFF0)), x,
         "(sound block offset past the end of the file)"},
        {"SoundBlockSizePastTheEnd", File("bad.udas", Patched(sample, kSoundSize, 0xFFFFFFF0)), x,
         "(sound block past the end of the file)"},
        {"FileShorterThanItsHeader", File("bad.udas", Bytes(0x40, 0)), x, "(too short for its header)"},
        // ---- archives: names ----
        {"ExtensionWithSlash", File("bad.udas", WithExtension("../")), x,
         "Unsafe extension of member 0 in UDAS file bad.udas"},
        {"ExtensionWithBackslash", File("bad.udas", WithExtension("..\\")), x,
         "Unsafe extension of member 0 in UDAS file bad.udas"},
        PosixOnly({"ArchiveNameIsAnAbsolutePath",
         [](const Arena& a) { a.Put(a.ProbeBackslashed() + ".udas", Sample()); }, x, "Unsafe archive name \\tmp\\"},
                  kNoBackslashInWindowsNames),
        {"ArchiveNameWithoutStem", File(".udas", sample), x, "Unsafe archive name .udas"},
        // ---- archives: a link where the member folder goes ----
        PosixOnly({"MemberFolderIsALinkOutside", FileAndLinkOutside("bad.udas", sample, "bad"), x,
                   "Couldn't write into folder bad: it is a link"},
                  kNoLinksOnWindows),
        // ---- index files ----
        {"MemberClimbsOut", Text("bad.idx", Index("..\\bait.bin")), p,
         "Unsafe member path ..\\bait.bin in index file bad.idx"},
        {"MemberAbsolute", [](const Arena& a) { a.PutText("bad.idx", Index(a.Outer().string() + "/bait.bin")); }, p,
         "Unsafe member path " + AbsoluteStart('/')},
        {"MemberAbsoluteWithBackslashes",
         [](const Arena& a) { a.PutText("bad.idx", Index(a.OuterBackslashed() + "\\bait.bin")); }, p,
         "Unsafe member path " + AbsoluteStart('\\')},
        {"MemberWithDrive", Text("bad.idx", Index("C:\\bait.bin")), p, "Unsafe member path C:\\bait.bin"},
        {"MemberWithEmptyFolder", Text("bad.idx", Index("good\\\\good_0.TPL")), p,
         "Unsafe member path good\\\\good_0.TPL"},
        PosixOnly({"MemberIsAPipe",
         [](const Arena& a) {
             a.PutText("bad.idx", Index("bad\\pipe.bin"));
             // The index names bad\pipe.bin and the pipe stands at bad/pipe.bin, so the backslash
             // acts as a folder separator. A run that read the pipe would wait until it was
             // killed.
             a.PutPipe("bad/pipe.bin");
         },
         p, "Couldn't open input file bad\\pipe.bin"},
                  kNoPipesOnWindows),
        {"FileCountAboveTheLines", Text("bad.idx", "FileCount = 3\nSoundFlag = 0\nFile_0 = good\\good_0.TPL"), p,
         "Malformed index file bad.idx (1 File_ lines for a FileCount of 3)"},
        {"FileCountLargest", Text("bad.idx", "FileCount = 4294967295\nSoundFlag = 0\nFile_0 = good\\good_0.TPL"), p,
         "(1 File_ lines for a FileCount of 4294967295)"},
    };
    // Each Windows special name becomes a member path inside good. These cases are refused on
    // Windows and skipped on Linux, where the name is an ordinary file.
    for (const auto& [label, name] : WindowsSpecialNames()) {
        if (name.find(' ') != std::string::npos) continue;  // an index path ends at white space
        cases.push_back(WindowsOnly({"Member" + label, Text("bad.idx", Index("good\\" + name)), p,
                                     "Unsafe member path good\\" + name + " in index file bad.idx"},
                                    kOrdinaryOnLinux));
    }
    // Extensions that make a file name Windows takes for another.
    const std::pair<const char*, Bytes> windowsExtensions[] = {{"ExtensionWithWildcard", WithExtension("A?\0")},
                                                               {"ExtensionEndingInADot", WithExtension("A.\0")},
                                                               {"ExtensionEndingInABlank", WithExtension("A \0")}};
    for (const auto& [label, archive] : windowsExtensions) {
        cases.push_back(WindowsOnly({label, File("bad.udas", archive), x,
                                     "Unsafe extension of member 0 in UDAS file bad.udas"},
                                    kOrdinaryOnLinux));
    }
    // Rooted forms are refused on every host, so these cases are added without a host wrapper.
    for (const auto& [label, name] : WindowsRootedPaths()) {
        cases.push_back({"Member" + label, Text("bad.idx", Index(name)), p, "Unsafe member path " + name});
    }
    return cases;
}

class UdasToolHostileInput : public testing::TestWithParam<Case> {};

TEST_P(UdasToolHostileInput, IsRefusedWithoutHarm) { ExpectRefusedHarmlessly(kTool, GoodRuns, GetParam()); }

// Cases() runs once when the suite is registered, so every test shares the one list it builds.
INSTANTIATE_TEST_SUITE_P(Cases, UdasToolHostileInput, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace karstkit::hostile
