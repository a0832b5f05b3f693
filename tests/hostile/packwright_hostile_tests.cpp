// Packwright against hostile texture packs (-x) and folders (-c).

#include <gtest/gtest.h>

#include "hostile_support.hpp"
#include "pack_samples.hpp"

namespace karstkit::hostile {
namespace {

// Feeds Packwright damaged pack files to extract with -x and folders holding unusable entries to
// pack with -c. Each case goes to ExpectRefusedHarmlessly together with GoodRuns, which first
// extracts and rebuilds a good pack so that the later checks can see those results left as they
// were. Cases builds the list, and Folder wraps a plant so that every folder case starts from one
// good file in 0000000b. The empty lead and ending mean the message starts a line and ends the
// output.
const Tool kTool{PACKWRIGHT_PATH, "", ""};

// A good pack extracted and created again: 000000a0.pack and the folder 000000a0.
void GoodRuns(const Arena& arena) {
    // Four entries of 4096 bytes make a pack whose extraction fills folder 000000a0, which the -c
    // run then packs again.
    samples::PackSampleOptions options;
    options.entries = 4;
    options.bytes = 4096;
    arena.Put("000000a0.pack", samples::MakePackSample(options));
    // ASSERT_NO_FATAL_FAILURE stops here if the extraction failed, since the -c run needs the
    // folder it writes.
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-x", "000000a0.pack"}));
    ASSERT_NO_FATAL_FAILURE(RunGood(arena, kTool, {"-c", "000000a0"}));
}

// Four 32-bit words, 16 bytes. The pack cases put it after a four-word header and follow it with
// the single data byte 'x'.
const Bytes kRecord = Le32s({1, 0xFFFFFFFF, 0xB, 2});  // one byte of data follows

// The folder 0000000b with one good file and one entry made by `make`.
std::function<void(const Arena&)> Folder(std::function<void(const Arena&, const fs::path&)> make) {
    // The plant takes ownership of make, because it runs after Folder has returned and its
    // parameter is gone.
    return [make = std::move(make)](const Arena& arena) {
        // A good entry comes first, so the folder differs from a good one only by what make adds
        // beside it.
        arena.PutText("0000000b/0000.dds", "DDS x");
        make(arena, arena.Work() / "0000000b");
    };
}

std::vector<Case> Cases() {
    const std::vector<std::string> x{"-x", "bad.pack"};
    const std::vector<std::string> c{"-c", "0000000b"};
    // Pack cases expect this prefix followed by the reason; folder cases give their own message.
    const std::string invalid = "Error: bad.pack is not a valid pack: ";
    // The wrap cases pick values whose sums or products pass 2^32. For example, 0x40000000 entries
    // of four bytes make 2^32 bytes, which is 0 in 32 bits. They expect the same message as their
    // plain counterparts. The spill "bad" is the folder where a refused extraction may keep the
    // entries before the damaged one.
    return {
        // ---- packs: counts and offsets ----
        {"FileShorterThanItsCount", File("bad.pack", {1, 2, 3}), x, invalid + "it is shorter than 8 bytes"},
        {"EntryCountHuge", File("bad.pack", Le32s({0xB, 0x7FFFFFFF, 12})), x,
         invalid + "its header length 12 is too small for 2147483647 entries"},
        {"EntryCountWhoseTableWrapsIn32Bits", File("bad.pack", Le32s({0xB, 0x40000000, 12})), x,
         invalid + "its header length 12 is too small for 1073741824 entries"},
        {"HeaderLengthPastTheEnd", File("bad.pack", Le32s({0xB, 1, 0xFFFFFFF0})), x,
         invalid + "its offset table runs past the end of the file"},
        {"EntryOffsetPastTheEnd", File("bad.pack", Concat({Le32s({0xB, 2, 16, 0xFFFFFFF0}), kRecord, {'x'}})), x,
         invalid + "entry 1 lies past the end of the file", "bad"},
        {"EntryOffsetWrapsIn32Bits", File("bad.pack", Concat({Le32s({0xB, 2, 16, 0xFFFFFFF8}), kRecord, {'x'}})), x,
         invalid + "entry 1 lies past the end of the file", "bad"},
        {"RecordRunsOverTheEnd", File("bad.pack", Le32s({0xB, 1, 12, 1, 0xFFFFFFFF})), x,
         invalid + "entry 0 lies past the end of the file", "bad"},
        {"EntryDataPastTheEnd", File("bad.pack", Concat({Le32s({0xB, 1, 12, 0x80000000, 0xFFFFFFFF, 0xB, 2}), {'x'}})),
         x, invalid + "the data of entry 0 runs past the end of the file", "bad"},
        {"EntryDataWrapsIn32Bits",
         File("bad.pack", Concat({Le32s({0xB, 1, 12, 0xFFFFFFF0, 0xFFFFFFFF, 0xB, 2}), {'x'}})), x,
         invalid + "the data of entry 0 runs past the end of the file", "bad"},
        // ---- the folder an extraction writes into ----
        PosixOnly({"OutputFolderIsALinkOutside",
                   [](const Arena& a) {
                       // A good two-entry pack, with a link to the outer folder standing where its
                       // extraction would make folder bad, so a run that followed the link would
                       // write beside the baits.
                       samples::PackSampleOptions options;
                       options.entries = 2;
                       a.Put("bad.pack", samples::MakePackSample(options));
                       a.PutLinkOutside("bad");
                   },
                   x, "Error: Couldn't write into folder bad: it is a link.\n"},
                  kNoLinksOnWindows),
        // ---- folders ----
        PosixOnly({"FolderHoldsAPipe",
         [](const Arena& a) {
             a.PutText("0000000b/0000.dds", "DDS x");
             // A run that opened the pipe for reading would wait until the 20-second limit killed
             // it. The expected message writes the entry with a backslash even on Linux.
             a.PutPipe("0000000b/0001.dds");
         },
         c,
         "Error: Couldn't pack 0000000b\\0001.dds: it is neither a file nor a folder."},
                  kNoPipesOnWindows),
        PosixOnly({"FolderLinksToItself",
         Folder([](const Arena&, const fs::path& folder) { fs::create_directory_symlink(".", folder / "loop"); }), c,
         "Error: Couldn't pack 0000000b\\loop: it is neither a file nor a folder."},
                  kNoLinksOnWindows),
        PosixOnly({"FolderLinksOutside",
         Folder([](const Arena& a, const fs::path& folder) { fs::create_directory_symlink(a.Outer(), folder / "up"); }),
         c, "Error: Couldn't pack 0000000b\\up: it is neither a file nor a folder."},
                  kNoLinksOnWindows),
        PosixOnly({"FolderHoldsADanglingLink",
         Folder([](const Arena& a, const fs::path& folder) { fs::create_symlink(a.Probe(), folder / "0001.dds"); }), c,
         "Error: Couldn't pack 0000000b\\0001.dds: it is neither a file nor a folder."},
                  kNoLinksOnWindows),
        {"FolderHoldsTwoFilesOfOneNumber",
         Folder([](const Arena& a, const fs::path&) { a.PutText("0000000b/0000.TGA", "TGA"); }), c,
         "Error: 0000000b\\0000.dds and 0000000b\\0000.TGA both stand for entry 0"},
        {"FolderNameWithoutPackId", Text("textures/0000.dds", "DDS x"), {"-c", "textures"},
         "Error: Couldn't take a pack id from textures"},
        {"FolderOperandIsAFile", Text("0000000c", "DDS x"), {"-c", "0000000c"}, "Couldn't list folder 0000000c"},
    };
}

class PackwrightHostileInput : public testing::TestWithParam<Case> {};

// Each Case becomes one test named after it, and ExpectRefusedHarmlessly does all the setup and
// checking.
TEST_P(PackwrightHostileInput, IsRefusedWithoutHarm) { ExpectRefusedHarmlessly(kTool, GoodRuns, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Cases, PackwrightHostileInput, testing::ValuesIn(Cases()), CaseName);

}  // namespace
}  // namespace karstkit::hostile
