// Runs the built Packwright in scratch folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "karstkit/le.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit/text.hpp"
#include "karstkit_test.hpp"
#include "karstkit/pack_layout.hpp"
#include "pack_samples.hpp"

namespace fs = std::filesystem;
using karstkit::test::Bytes;
using karstkit::test::Concat;
using karstkit::test::Le32s;
using karstkit::test::ScratchDir;
using karstkit::test::ToBytes;

namespace {

// The Packwright binary under test, its path given by the TOOL_PATH macro at compile time.
const fs::path kTool = TOOL_PATH;

// Runs the tool with the scratch folder as its current folder, so relative arguments such as
// 000000a0.pack resolve inside it.
karstkit::test::RunResult Packwright(const std::vector<std::string>& args, const ScratchDir& dir) {
    return karstkit::test::Run(kTool, args, dir.path());
}

// Extraction names files by content. kDdsData gives .dds, kTgaData gives .tga, and kShortData,
// only the first three bytes of kDdsData, gives .bin, as WritesNumberedFilesByContentAndTheMarker
// shows.
const Bytes kDdsData{'D', 'D', 'S', ' ', 1, 2};
const Bytes kTgaData{0, 0, 2, 0, 9};
const Bytes kShortData{'D', 'D', 'S'};

// A pack of id 0xA0: a TGA image, three bytes, a DDS image.
Bytes ThreeEntryPack() {
    // The header words are the id, the count and one offset per entry; each offset points at a
    // 16-byte record whose first word is the data size. The offsets work out as 20 = 5 header
    // words × 4, 41 = 20 + 16 + 5 TGA bytes, and 60 = 41 + 16 + 3.
    return Concat({Le32s({0xA0, 3, 20, 41, 60}), Le32s({5, 0, 0, 0}), kTgaData, Le32s({3, 0, 0, 0}), kShortData,
                   Le32s({6, 0, 0, 0}), kDdsData});
}

// A pack of four entries of id 0xB1 whose data tell them apart: DDS, TGA, DDS, DDS.
Bytes FourEntryPack() {
    std::vector<Bytes> data;
    // Each entry's data ends with its own index byte, so entries of like content still differ.
    for (std::uint8_t i = 0; i < 4; ++i) data.push_back(Concat({i == 1 ? kTgaData : kDdsData, {i}}));
    std::vector<std::uint64_t> sizes;
    for (const auto& d : data) sizes.push_back(d.size());
    Bytes pack = karstkit::pack::BuildHeader(0xB1, sizes);
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Record type 0 for the TGA and 1 for the DDS entries are the values creation writes in
        // PacksTheFolderInNumberOrderWithEmptyEntries, so -c can rebuild this pack byte for byte.
        const auto record = karstkit::pack::EntryRecord(static_cast<std::uint32_t>(data[i].size()), 0xB1, i == 1 ? 0 : 1);
        pack.insert(pack.end(), record.begin(), record.end());
        pack.insert(pack.end(), data[i].begin(), data[i].end());
    }
    return pack;
}

// Every sample pack carries id 0xA0, so it extracts into a folder named 000000a0.
Bytes Sample(std::uint32_t entries, std::uint64_t bytes, std::uint32_t other, std::uint32_t empty) {
    karstkit::samples::PackSampleOptions options;
    options.entries = entries;
    options.bytes = bytes;
    options.other = other;
    options.empty = empty;
    options.packId = 0xA0;
    return karstkit::samples::MakePackSample(options);
}

// Must match UsageScreen byte for byte, because the usage cases compare the whole output against
// it.
const std::string kUsage =
    "The Karstvale modding team's Karstvale texture pack extract/repack tool. v0.1.1\n\n"
    "-x extracting all files from archive.\n"
    "Ex. packwright.exe -x 000000a0.pack.yz2\n\n"
    "-c for creating archive from folder.\n"
    "Ex. packwright.exe -c 000000a0\n\n";

}  // namespace

// -L matches -l in either case. An unknown -v is ignored, but its operand still extracts. A -c
// after the operand is ignored, leaving the default extract. Every case exits 0 because each has
// an operand or no unknown option.
TEST(PackwrightCommandLine, OptionWordsPickTheCommandUntilTheOperand) {
    ScratchDir dir;
    dir.Write("000000a0.pack", ThreeEntryPack());
    dir.Write("0000000b/0000.dds", kDdsData);
    enum What { kUsageText, kExtracted, kCreated };
    struct Case { std::vector<std::string> args; What what; };
    for (const auto& c : std::vector<Case>{{{}, kUsageText},
                                           {{"-x"}, kUsageText},
                                           {{"-l", "000000a0.pack"}, kUsageText},
                                           {{"-x", "-L", "000000a0.pack"}, kUsageText},
                                           {{"-l", "-x", "000000a0.pack"}, kExtracted},
                                           {{"-v", "000000a0.pack"}, kExtracted},
                                           {{"000000a0.pack"}, kExtracted},
                                           {{"000000a0.pack", "-c"}, kExtracted},
                                           {{"-X", "000000a0.pack"}, kExtracted},
                                           {{"-C", "0000000b"}, kCreated}}) {
        const auto result = Packwright(c.args, dir);
        const auto args = ::testing::PrintToString(c.args);
        EXPECT_EQ(result.exitCode, 0) << args;
        switch (c.what) {
            case kUsageText: EXPECT_EQ(result.output, kUsage) << args; break;
            // rfind at position 0 matches only at the start, so these checks test that the output
            // begins with the first written or added file. Paths are shown with backslashes on
            // every host.
            case kExtracted: EXPECT_EQ(result.output.rfind("Wrote 000000a0\\0000.tga\n", 0), 0u) << args; break;
            case kCreated: EXPECT_EQ(result.output.rfind("Added 0000000b\\0000.dds", 0), 0u) << args; break;
        }
    }
}

// A bare operand extracts. The old 0000.tga is overwritten, while keep.txt, which stands for no
// entry, is left alone.
TEST(PackwrightExtract, WritesNumberedFilesByContentAndTheMarker) {
    ScratchDir dir;
    dir.Write("000000a0.pack.yz2", ThreeEntryPack());
    dir.WriteText("000000a0/0000.tga", "old");
    dir.WriteText("000000a0/keep.txt", "mine");
    const auto result = Packwright({"000000a0.pack.yz2"}, dir);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "Wrote 000000a0\\0000.tga\nWrote 000000a0\\0001.bin\nWrote 000000a0\\0002.dds\n"
              "Process complete. Extracted 3 files.\n");
    EXPECT_EQ(dir.Read("000000a0/0000.tga"), kTgaData);
    EXPECT_EQ(dir.Read("000000a0/0001.bin"), kShortData);
    EXPECT_EQ(dir.Read("000000a0/0002.dds"), kDdsData);
    EXPECT_EQ(dir.ReadText("000000a0/keep.txt"), "mine");
    // The marker records that the pack name ended in yz2, so a later -c writes FOLDER.pack.yz2
    // again.
    EXPECT_EQ(dir.ReadText("000000a0-yz2.txt"), "yz2");

    // Only a lower-case "yz2" in the name leaves a marker; an empty pack extracts nothing.
    for (const char* name : {"000000b0.pack", "000000c0.pack.YZ2"}) {
        // Eight bytes, an id and a zero count, make a pack with no entries. The upper-case YZ2 of
        // the second name leaves no marker.
        dir.Write(name, Le32s({0xB0, 0}));
        const auto empty = Packwright({"-x", name}, dir);
        EXPECT_EQ(empty.exitCode, 0);
        EXPECT_EQ(empty.output, "Process complete. Extracted 0 files.\n");
    }
    EXPECT_FALSE(dir.Exists("000000b0-yz2.txt"));
    EXPECT_FALSE(dir.Exists("000000c0-yz2.txt"));
    // No entries means no folder is made.
    EXPECT_FALSE(dir.Exists("000000b0"));
}

TEST(PackwrightExtract, AnEntryFileReplacesEveryEarlierFileOfItsNumber) {
    // A folder extracted before, then changed: the model update made 0000.dds a dummy
    // 0000.tga where the pack now has 0000.tga again, and 0001 stands under three names.
    ScratchDir dir;
    dir.Write("000000a0.pack", ThreeEntryPack());  // 0000.tga, 0001.bin, 0002.dds
    // Each of these names stands for entry 0, 1 or 2, "1.tga" included. Each is therefore replaced
    // by the one file the pack gives that number.
    for (const char* name : {"0000.dds", "0001.dds", "0001.TGA", "1.tga", "0002.dds"}) {
        dir.WriteText(std::string("000000a0/") + name, "earlier");
    }
    // Files that stand for no entry of this pack, or for none at all, stay.
    for (const char* name : {"0002.dds.bak", "0003.dds", "sub/0000.dds", ".0000.dds", "notes.txt"}) {
        // 0003.dds lies past the pack's three entries, 0002.dds.bak and .0000.dds stand for no
        // number, and sub/0000.dds is below the top level. All of them are kept.
        dir.WriteText(std::string("000000a0/") + name, "mine");
    }
    const auto result = Packwright({"000000a0.pack"}, dir);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "Wrote 000000a0\\0000.tga\nWrote 000000a0\\0001.bin\nWrote 000000a0\\0002.dds\n"
              "Process complete. Extracted 3 files.\n");
    // Tree lists every folder and file below the scratch folder as sorted relative paths.
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000a0", "000000a0.pack", "000000a0/.0000.dds",
                                                    "000000a0/0000.tga", "000000a0/0001.bin", "000000a0/0002.dds",
                                                    "000000a0/0002.dds.bak", "000000a0/0003.dds", "000000a0/notes.txt",
                                                    "000000a0/sub", "000000a0/sub/0000.dds"}));
    EXPECT_EQ(dir.Read("000000a0/0000.tga"), kTgaData);
    EXPECT_EQ(dir.Read("000000a0/0002.dds"), kDdsData);
}

TEST(PackwrightExtract, AnEarlierFileOfTheNumberInAnotherLetterCaseGoes) {
    // 0000.DDS from an earlier extraction beside the new 0000.dds: where names are told
    // apart by letter case it is a second file of entry 0, which -c would refuse, so it
    // goes; where they are not (Windows) it is the very file written. Either way one
    // file of each number remains, with the pack's bytes, and -c gives the pack back.
    ScratchDir dir;
    const Bytes pack = FourEntryPack();  // 0000.dds, 0001.tga, 0002.dds, 0003.dds
    dir.Write("000000b1.pack", pack);
    // Upper-case leftovers of entries 1 and 2. On a case-sensitive host they sit beside the files
    // extraction writes.
    dir.WriteText("000000b1/0001.TGA", "earlier");
    dir.WriteText("000000b1/0002.DDS", "earlier");
    const auto extracted = Packwright({"-x", "000000b1.pack"}, dir);
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    std::vector<std::string> lowered;
    // Names are lowered before comparing, since a case-insensitive host may keep 0001.TGA as the
    // name of the file just written.
    for (auto name : dir.Tree()) {
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        lowered.push_back(name);
    }
    EXPECT_EQ(lowered, (std::vector<std::string>{"000000b1", "000000b1.pack", "000000b1/0000.dds", "000000b1/0001.tga",
                                                 "000000b1/0002.dds", "000000b1/0003.dds"}));
    EXPECT_EQ(dir.Read("000000b1/0001.tga"), Concat({kTgaData, {1}}));
    EXPECT_EQ(dir.Read("000000b1/0002.dds"), Concat({kDdsData, {2}}));
    // The pack is removed so that -c must write it anew; the comparison then checks the whole
    // rebuilt file.
    fs::remove(dir / "000000b1.pack");
    const auto created = Packwright({"-c", "000000b1"}, dir);
    EXPECT_EQ(created.exitCode, 0) << created.output;
    EXPECT_TRUE(dir.Read("000000b1.pack") == pack);
}

TEST(PackwrightExtract, AFinishedExtractionClearsAStaleUnfinishedSign) {
    // A pack without entries writes no file and makes no folder, but its finished
    // extraction still clears the sign an earlier, interrupted one left.
    ScratchDir dir;
    // An empty pack, beside a leftover entry file and the .unfinished sign of an interrupted
    // extraction.
    dir.Write("000000a0.pack", Le32s({0xA0, 0}));
    dir.Write("000000a0/0000.dds", kDdsData);
    dir.WriteText("000000a0/.unfinished", "An extraction began here and has not finished.\n");
    // While the sign stands, -c refuses and names the pack it did not write.
    const auto refused = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output,
              "Error: The extraction into 000000a0 did not finish, so 000000a0.pack was not written; run -x again.\n");

    // Extracting the empty pack removes the sign but leaves 0000.dds, since the pack has no entry
    // 0 to replace it.
    const auto extracted = Packwright({"-x", "000000a0.pack"}, dir);
    EXPECT_EQ(extracted.exitCode, 0);
    EXPECT_EQ(extracted.output, "Process complete. Extracted 0 files.\n");
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000a0", "000000a0.pack", "000000a0/0000.dds"}));
    const auto created = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(created.exitCode, 0);
    EXPECT_EQ(created.output, "Added 000000a0\\0000.dds to archive.\n000000a0.pack created with 1 files.\n");

    // A sign that cannot be removed is an error, not a finished extraction.
    dir.Write("000000b0.pack", Le32s({0xB0, 0}));
    // A non-empty folder named .unfinished cannot be removed. The summary still prints first, and
    // the error then ends at its "." with no line end.
    dir.WriteText("000000b0/.unfinished/x", "");
    const auto stuck = Packwright({"-x", "000000b0.pack"}, dir);
    EXPECT_EQ(stuck.exitCode, 1);
    EXPECT_EQ(stuck.output, "Process complete. Extracted 0 files.\nError: Couldn't remove 000000b0\\.unfinished.");
}

TEST(PackwrightExtract, ReportsFilesItCannotOpenOrWrite) {
    ScratchDir dir;
    const auto missing = Packwright({"-x", "000000a0.pack"}, dir);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "Error: Couldn't open 000000a0.pack for reading.");

    // A name without "." would need a folder of the pack's own name.
    dir.Write("nodots", ThreeEntryPack());
    // nodots has no ".", so its folder would be nodots itself, which is the pack file, and writing
    // nodots\0000.tga fails. The summary then follows the error on the same line.
    const auto noFolder = Packwright({"nodots"}, dir);
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_EQ(noFolder.output, "Error: Couldn't open nodots\\0000.tga for writing.Encountered error. Extracted 0 files.\n");

    // The marker is still written after an entry error.
    dir.Write("000000a0.pack.yz2", ThreeEntryPack());
    // A folder at 000000a0/0001.bin blocks entry 1. Extraction stops after 0000.tga and reports 1
    // file, yet it still writes the marker.
    fs::create_directories(dir / "000000a0" / "0001.bin");
    const auto blocked = Packwright({"000000a0.pack.yz2"}, dir);
    EXPECT_EQ(blocked.exitCode, 1);
    EXPECT_EQ(blocked.output,
              "Wrote 000000a0\\0000.tga\n"
              "Error: Couldn't open 000000a0\\0001.bin for writing.Encountered error. Extracted 1 files.\n");
    EXPECT_TRUE(dir.Exists("000000a0-yz2.txt"));

    // A marker that cannot be written fails a complete extraction after its summary.
    fs::remove_all(dir / "000000a0");
    fs::remove(dir / "000000a0-yz2.txt");
    // A folder at the marker's name makes the marker unwritable. All three entries and the summary
    // come first, then the error and exit 1.
    fs::create_directory(dir / "000000a0-yz2.txt");
    const auto noMarker = Packwright({"000000a0.pack.yz2"}, dir);
    EXPECT_EQ(noMarker.exitCode, 1);
    EXPECT_EQ(noMarker.output,
              "Wrote 000000a0\\0000.tga\nWrote 000000a0\\0001.bin\nWrote 000000a0\\0002.dds\n"
              "Process complete. Extracted 3 files.\nError: Couldn't open 000000a0-yz2.txt for writing.");
}

TEST(PackwrightExtract, RefusesDamagedPacks) {
    // The header and offset table are checked before anything is written, each entry's
    // record at its turn.
    struct Case { Bytes pack; std::string output; };
    const std::string prefix = "Error: 000000a0.pack is not a valid pack: ";
    // 3 bytes is below the 8-byte minimum. 0x3FFFFFFF entries need 8 + 4 × 1073741823 = 4294967300
    // header bytes, more than 32 bits hold, against a header length of 12. A header length of 20
    // exceeds the 16-byte file. In the fourth case, entry 0 (offset 16, one byte "x") is written
    // as 0000.bin before entry 1's offset 0xFFFFFFF0 fails. In the last case, the size 0x80000000
    // exceeds the single data byte.
    const std::vector<Case> cases{
        {{1, 2, 3}, prefix + "it is shorter than 8 bytes.\n"},
        {Le32s({0xA0, 0x3FFFFFFF, 12}), prefix + "its header length 12 is too small for 1073741823 entries.\n"},
        {Le32s({0xA0, 2, 20, 16}), prefix + "its offset table runs past the end of the file.\n"},
        {Concat({Le32s({0xA0, 2, 16, 0xFFFFFFF0}), Le32s({1, 0, 0, 0}), {'x'}}),
         "Wrote 000000a0\\0000.bin\n" + prefix + "entry 1 lies past the end of the file.\n"},
        {Concat({Le32s({0xA0, 1, 12}), Le32s({0x80000000, 0, 0, 0}), {'x'}}),
         prefix + "the data of entry 0 runs past the end of the file.\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.Write("000000a0.pack", c.pack);
        const auto result = Packwright({"000000a0.pack"}, dir);
        EXPECT_EQ(result.exitCode, 1) << c.output;
        EXPECT_EQ(result.output, c.output);
        // No case gets as far as writing a second entry file.
        EXPECT_FALSE(dir.Exists("000000a0/0001.bin")) << c.output;
    }
}

TEST(PackwrightExtract, NoticesTheEntryLimitAndCreationRefusesTooManyFiles) {
    if (karstkit::test::UnderWine()) {
        GTEST_SKIP() << "wine takes minutes to create 20,000 files in one folder; the limit does not depend on the host";
    }
    ScratchDir dir;
    const Bytes pack = Sample(20000, 0, 0, 20000);
    dir.Write("000000a0.pack", pack);
    const auto extracted = Packwright({"000000a0.pack"}, dir);
    EXPECT_EQ(extracted.exitCode, 0);
    // Numbers past 9999 take five digits, as 19999.bin shows. Extraction writes all 20000 files,
    // then prints the limit notice after its summary.
    const std::string ending =
        "Wrote 000000a0\\19999.bin\nProcess complete. Extracted 20000 files.\n"
        "Entry limit #20000 reached. There's probably unextracted files from the archive.\n";
    ASSERT_GE(extracted.output.size(), ending.size());
    EXPECT_EQ(extracted.output.substr(extracted.output.size() - ending.size()), ending);
    EXPECT_TRUE(dir.Exists("000000a0/19999.bin"));

    // Nothing is dropped silently: the pack stays as it was.
    const auto created = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(created.exitCode, 1);
    EXPECT_EQ(created.output,
              "Error: Couldn't add 000000a0\\19999.bin: FileQueue is full (a pack holds at most 19999 files).\n");
    EXPECT_EQ(dir.Read("000000a0.pack"), pack);
}

TEST(PackwrightCreate, PacksTheFolderInNumberOrderWithEmptyEntries) {
    ScratchDir dir;
    // 0001.tga is empty and becomes an entry of size 0. .notes is not added. The marker asks for
    // .pack.yz2.
    dir.Write("000000a0/0001.tga", {});
    dir.Write("000000a0/0000.dds", ToBytes("DDS x"));
    dir.Write("000000a0/.notes", ToBytes("skipped"));
    dir.WriteText("000000a0-yz2.txt", "yz2");
    const auto result = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "Added 000000a0\\0000.dds to archive.\nAdded 000000a0\\0001.tga to archive.\n"
              "000000a0.pack.yz2 created with 2 files.\n");
    // Header: id, 2 entries, and offsets 16 = 8 + 2 × 4 and 37 = 16 + 16-byte record + 5 data
    // bytes. Each record holds the size, 0xFFFFFFFF, the id and a type: 1 here for .dds and 0 for
    // .tga.
    EXPECT_EQ(dir.Read("000000a0.pack.yz2"),
              Concat({Le32s({0xA0, 2, 16, 37}), Le32s({5, 0xFFFFFFFF, 0xA0, 1}), ToBytes("DDS x"),
                      Le32s({0, 0xFFFFFFFF, 0xA0, 0})}));
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000a0", "000000a0-yz2.txt", "000000a0.pack.yz2",
                                                    "000000a0/.notes", "000000a0/0000.dds", "000000a0/0001.tga"}));
}

TEST(PackwrightCreate, ExtractThenCreateGivesThePackBack) {
    ScratchDir dir;
    // 3000 entries. Extracting, removing the original and creating again must reproduce the file
    // exactly.
    const Bytes pack = Sample(3000, 3000 * 200, 150, 40);
    dir.Write("000000a0.pack.yz2", pack);
    const auto extracted = Packwright({"-x", "000000a0.pack.yz2"}, dir);
    EXPECT_EQ(extracted.exitCode, 0);
    EXPECT_NE(extracted.output.find("Process complete. Extracted 3000 files.\n"), std::string::npos);
    fs::remove(dir / "000000a0.pack.yz2");
    const auto created = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(created.exitCode, 0);
    EXPECT_NE(created.output.find("Added 000000a0\\2999."), std::string::npos);
    EXPECT_NE(created.output.find("000000a0.pack.yz2 created with 3000 files.\n"), std::string::npos);
    EXPECT_TRUE(dir.Read("000000a0.pack.yz2") == pack);
}

TEST(PackwrightCreate, RefusesTwoFilesOfOneEntryNumber) {
    // Both would be packed and every later entry would move down by one, so the old
    // pack stays. Names that stand for no number are packed as any file.
    struct Case { std::vector<std::string> files; bool marker; std::string output; };
    const std::string both = "Error: 000000a0\\";
    // 0.bin and 0000.dds both stand for entry 0. In the last case only one file has a number and
    // no numbered file follows the extras, so 0000.dds.bak and sub/0000.tga are packed as entries
    // 1 and 2.
    const std::vector<Case> cases{
        {{"0000.dds", "0001.dds", "0001.tga", "0002.dds"}, false,
         both + "0001.dds and 000000a0\\0001.tga both stand for entry 1, so 000000a0.pack was not written; keep one "
                "of them.\n"},
        {{"0000.dds", "0001.dds", "0002.dds", "0003.TGA", "0003.dds"}, true,
         both + "0003.dds and 000000a0\\0003.TGA both stand for entry 3, so 000000a0.pack.yz2 was not written; keep "
                "one of them.\n"},
        {{"0.bin", "0000.dds", "0001.tga"}, false,
         both + "0.bin and 000000a0\\0000.dds both stand for entry 0, so 000000a0.pack was not written; keep one of "
                "them.\n"},
        {{"0000.dds", "0000.dds.bak", "sub/0000.tga"}, false,
         "Added 000000a0\\0000.dds to archive.\nAdded 000000a0\\0000.dds.bak to archive.\n"
         "Added 000000a0\\sub\\0000.tga to archive.\n000000a0.pack created with 3 files.\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.WriteText("000000a0.pack", "old pack");
        if (c.marker) {
            dir.WriteText("000000a0-yz2.txt", "yz2");
            dir.WriteText("000000a0.pack.yz2", "old pack");
        }
        for (const auto& file : c.files) dir.Write("000000a0/" + file, kDdsData);
        const auto before = dir.Tree();
        const auto result = Packwright({"-c", "000000a0"}, dir);
        const bool refused = c.output.starts_with("Error: ");
        EXPECT_EQ(result.exitCode, refused ? 1 : 0) << c.output;
        EXPECT_EQ(result.output, c.output);
        if (!refused) continue;
        // A refusal leaves the tree as it was and keeps the old pack's text in the file it would
        // have written.
        EXPECT_EQ(dir.Tree(), before) << c.output;
        EXPECT_EQ(dir.ReadText(c.marker ? "000000a0.pack.yz2" : "000000a0.pack"), "old pack") << c.output;
    }
}

TEST(PackwrightCreate, EverydayLeftoversAreRefusedBeforeAnyEntryMoves) {
    // After -x: 0000.dds, 0001.tga, 0002.dds, 0003.dds. Copies, backups and a deleted
    // texture would each move later textures to other numbers, so the pack the game
    // reads stays as it was, and the message names the number and the file.
    const Bytes pack = FourEntryPack();
    // Takes the stray file, the number it would take, and the file it would displace.
    const std::string stray = "Error: 000000b1\\%s stands for no entry number but would take entry %s from "
                              "000000b1\\%s, so 000000b1.pack was not written; move it out of the folder, or rename it "
                              "so that it begins with a letter.\n";
    const auto strayText = [&stray](const std::string& file, const std::string& number, const std::string& owner) {
        return karstkit::Sprintf(stray.c_str(), file.c_str(), number.c_str(), owner.c_str());
    };
    struct Case { std::vector<std::string> add; std::vector<std::string> remove; std::string output; };
    // In the order creation takes names, a space comes before ".". "0002 - Copy.dds" therefore
    // lands before 0002.dds and takes entry 2, while "0002.dds.bak" and "0002.dds~" follow it and
    // take entry 3 from 0003.dds. Deleting 0002.dds lets 0003.dds slide into entry 2, and "2.bin"
    // is a second file for entry 2.
    const std::vector<Case> cases{
        {{"0002 - Copy.dds"}, {}, strayText("0002 - Copy.dds", "2", "0002.dds")},
        {{"0002 (copy).dds"}, {}, strayText("0002 (copy).dds", "2", "0002.dds")},
        {{"0002.dds.bak"}, {}, strayText("0002.dds.bak", "3", "0003.dds")},
        {{"0002.dds~"}, {}, strayText("0002.dds~", "3", "0003.dds")},
        {{}, {"0002.dds"},
         "Error: 000000b1 holds no file for entry 2 and 000000b1\\0003.dds would take its place, so 000000b1.pack was "
         "not written; put the file of entry 2 back (0002.dds, 0002.tga or 0002.bin).\n"},
        // A file of no number in the place of a missing one is the same gap.
        {{"0002.png"}, {"0002.dds"},
         "Error: 000000b1 holds no file for entry 2 and 000000b1\\0002.png would take its place, so 000000b1.pack was "
         "not written; put the file of entry 2 back (0002.dds, 0002.tga or 0002.bin).\n"},
        {{"2.bin"}, {},
         "Error: 000000b1\\0002.dds and 000000b1\\2.bin both stand for entry 2, so 000000b1.pack was not written; keep "
         "one of them.\n"},
    };
    for (const auto& c : cases) {
        ScratchDir dir;
        dir.Write("000000b1.pack", pack);
        // Each case starts from a fresh -x of the four-entry pack, so the folder holds 0000.dds,
        // 0001.tga, 0002.dds and 0003.dds.
        ASSERT_EQ(Packwright({"-x", "000000b1.pack"}, dir).exitCode, 0);
        for (const auto& name : c.add) dir.Write("000000b1/" + name, ToBytes("copy"));
        for (const auto& name : c.remove) fs::remove(dir / "000000b1" / name);
        const auto before = dir.Tree();
        const auto result = Packwright({"-c", "000000b1"}, dir);
        EXPECT_EQ(result.exitCode, 1) << c.output;
        EXPECT_EQ(result.output, c.output);
        EXPECT_EQ(dir.Tree(), before) << c.output;
        // The pack must still be byte for byte the original.
        EXPECT_TRUE(dir.Read("000000b1.pack") == pack) << c.output;
    }

    // Files of no number that sort after every numbered one, and the files of
    // sub-folders, go last; the last texture may go. Each texture keeps its number.
    ScratchDir dir;
    dir.Write("000000b1.pack", pack);
    ASSERT_EQ(Packwright({"-x", "000000b1.pack"}, dir).exitCode, 0);
    // Removing the last texture leaves no later number to displace, so the extras are accepted.
    fs::remove(dir / "000000b1" / "0003.dds");
    for (const char* name : {"0002.dds.bak", "notes.txt", "sub/0000.dds"}) dir.Write(std::string("000000b1/") + name, ToBytes(name));
    const auto created = Packwright({"-c", "000000b1"}, dir);
    EXPECT_EQ(created.exitCode, 0) << created.output;
    const Bytes rebuilt = dir.Read("000000b1.pack");
    const auto entries = karstkit::pack::ReadLayout(rebuilt).entries;
    // Three textures plus three extras: the backup, notes.txt, then the sub-folder file, in that
    // order.
    ASSERT_EQ(entries.size(), 6u);
    const auto dataOf = [&rebuilt, &entries](std::size_t i) {
        const auto begin = rebuilt.begin() + static_cast<std::ptrdiff_t>(entries[i].DataOffset());
        return Bytes(begin, begin + entries[i].size);
    };
    for (const char* name : {"0000.dds", "0001.tga", "0002.dds"}) {
        // name[3] is the last of the four digits, so "0002.dds" checks entry 2.
        EXPECT_EQ(dataOf(static_cast<std::size_t>(name[3] - '0')), dir.Read(std::string("000000b1/") + name)) << name;
    }
    EXPECT_EQ(dataOf(3), ToBytes("0002.dds.bak"));
    EXPECT_EQ(dataOf(4), ToBytes("notes.txt"));
    EXPECT_EQ(dataOf(5), ToBytes("sub/0000.dds"));
}

// Edits at random to an extracted sample pack, each followed by creation: a creation
// that succeeds packs every file that stands for a number N as entry N; one that does
// not leaves the pack as it was.
TEST(PackwrightCreate, EveryEditEndsWithEachNumberAtItsEntryOrARefusal) {
    // Fewer runs under wine. The fixed seed makes every run's edits repeat exactly.
    const int runs = karstkit::test::UnderWine() ? 8 : 60;
    std::mt19937 random(2027);
    // Returns a uniform index in [0, count - 1]; count must not be 0.
    const auto pick = [&random](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    // Eight entries of pack 0xA0, extracted anew for each run.
    const Bytes original = Sample(8, 8 * 120, 2, 1);
    int created = 0;
    int refused = 0;
    for (int run = 0; run < runs; ++run) {
        ScratchDir dir;
        dir.Write("000000a0.pack", original);
        ASSERT_EQ(Packwright({"-x", "000000a0.pack"}, dir).exitCode, 0);
        const fs::path folder = dir / "000000a0";
        // Sorted names of the top-level regular files that EntryNumberOf accepts, read afresh
        // before each edit.
        const auto numbered = [&folder]() {
            std::vector<std::string> names;
            for (const auto& entry : fs::directory_iterator(folder)) {
                const std::string name = entry.path().filename().string();
                if (entry.is_regular_file() && karstkit::pack::EntryNumberOf(name)) names.push_back(name);
            }
            std::sort(names.begin(), names.end());
            return names;
        };
        std::string edits;
        // One to three edits. The loop stops early once every numbered file is gone.
        for (std::size_t e = 1 + pick(3); e > 0; --e) {
            const auto names = numbered();
            if (names.empty()) break;
            const std::string name = names[pick(names.size())];
            // The stem up to the first "." is the number part, for example "0003" from "0003.dds".
            const std::string stem = name.substr(0, name.find('.'));
            const std::string rel = "000000a0/" + name;
            // pick(8) yields 0 to 7. Values 6 and 7 both fall to the default and add a stray, so a
            // stray comes up a quarter of the time.
            switch (pick(8)) {
                case 0: dir.Write(rel, {}); edits += "empty " + name + "; "; break;
                case 1: dir.Write(rel, Concat({dir.Read(rel), Bytes(1 + pick(300), 7)})); edits += "grow " + name + "; "; break;
                case 2: {
                    Bytes bytes = dir.Read(rel);
                    bytes.resize(bytes.size() / 2);
                    dir.Write(rel, bytes);
                    edits += "shrink " + name + "; ";
                    break;
                }
                case 3: {
                    const std::string from = names[pick(names.size())];
                    dir.Write(rel, dir.Read("000000a0/" + from));
                    edits += "copy " + from + " over " + name + "; ";
                    break;
                }
                case 4: fs::remove(folder / name); edits += "delete " + name + "; "; break;
                case 5: fs::rename(folder / name, folder / (stem + ".tga")); edits += "rename " + name + " to .tga; "; break;
                default: {
                    // Strays either fall before numbered files, as "+x.dds" does because "+" sorts
                    // before every digit, or after all of them, as "zz.bin" and notes.txt do, or
                    // below the top level, as sub/0001.dds does.
                    const std::vector<std::string> strays{stem + " - Copy.dds", stem + " (copy).dds", name + ".bak",
                                                          name + "~", "notes.txt", "+x.dds", "zz.bin", "sub/0001.dds"};
                    const std::string stray = strays[pick(strays.size())];
                    dir.Write("000000a0/" + stray, ToBytes(stray));
                    edits += "add " + stray + "; ";
                    break;
                }
            }
        }
        const auto result = Packwright({"-c", "000000a0"}, dir);
        // Read even on refusal, since a refused run must leave it equal to the original.
        const Bytes pack = dir.Read("000000a0.pack");
        if (result.exitCode != 0) {
            ++refused;
            EXPECT_EQ(result.exitCode, 1) << edits;
            // A refusal must exit 1 with output that begins with "Error: ".
            EXPECT_EQ(result.output.rfind("Error: ", 0), 0u) << edits << result.output;
            EXPECT_TRUE(pack == original) << edits;
            continue;
        }
        ++created;
        const auto entries = karstkit::pack::ReadLayout(pack).entries;
        for (const auto& name : numbered()) {
            // stoul reads the leading digits, so "0003.dds" gives 3. That file's bytes must be
            // entry 3's data.
            const std::size_t number = std::stoul(name);
            ASSERT_LT(number, entries.size()) << edits << name;
            const auto begin = pack.begin() + static_cast<std::ptrdiff_t>(entries[number].DataOffset());
            EXPECT_TRUE(Bytes(begin, begin + entries[number].size) == dir.Read("000000a0/" + name)) << edits << name;
        }
    }
    // Both outcomes were met.
    EXPECT_GT(created, 0);
    EXPECT_GT(refused, 0);
}

TEST(PackwrightCreate, TakesThePackIdFromTheFolderOwnName) {
    // Backslashes, slashes and a trailing slash all name the same folder. The id comes from the
    // folder's own name, so 0000abCD gives 0xABCD in either letter case.
    for (const std::string folder : {"packs\\0000abCD", "packs/0000abCD", "packs/0000abCD/"}) {
        ScratchDir dir;
        dir.Write("packs/0000abCD/0000.bin", ToBytes("z"));
        const auto result = Packwright({"-c", folder}, dir);
        // The name shown in the output drops the trailing slash.
        const std::string shown = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
        EXPECT_EQ(result.exitCode, 0) << folder;
        EXPECT_EQ(result.output, "Added " + shown + "\\0000.bin to archive.\n" + shown + ".pack created with 1 files.\n");
        // One entry: header length 12 = 8 + 4, and record type 2 for the .bin file.
        EXPECT_EQ(dir.Read("packs/0000abCD.pack"),
                  Concat({Le32s({0xABCD, 1, 12}), Le32s({1, 0xFFFFFFFF, 0xABCD, 2}), ToBytes("z")}))
            << folder;
    }
}

TEST(PackwrightCreate, RefusesFoldersItCannotPackAndKeepsTheOldPack) {
    ScratchDir dir;
    // A missing folder: a listing failure line precedes the error, and no pack is written.
    const auto missing = Packwright({"-c", "0000beef"}, dir);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "FindFirstFile failed (2)\nError: Couldn't list folder 0000beef, so no pack was written.\n");

    dir.Write("textures/0000.dds", kDdsData);
    // "textures" does not begin with eight hexadecimal digits.
    const auto noId = Packwright({"-c", "textures"}, dir);
    EXPECT_EQ(noId.exitCode, 1);
    EXPECT_EQ(noId.output,
              "Error: Couldn't take a pack id from textures: the folder's name must begin with eight hexadecimal "
              "digits.\n");

    if (karstkit::test::kWindows) return;  // links in a Windows folder need rights a user seldom has
    dir.Write("000000a0.pack", ToBytes("old pack"));
    dir.Write("000000a0/0000.dds", kDdsData);
    // A link to a file that does not exist is neither file nor folder, so creation stops.
    fs::create_symlink("gone.dds", dir / "000000a0" / "0001.dds");
    const auto dangling = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_EQ(dangling.output, "Error: Couldn't pack 000000a0\\0001.dds: it is neither a file nor a folder.\n");

    // After all three refusals the tree is unchanged and the old pack stays.
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000a0", "000000a0.pack", "000000a0/0000.dds",
                                                    "000000a0/0001.dds", "textures", "textures/0000.dds"}));
    EXPECT_EQ(dir.ReadText("000000a0.pack"), "old pack");
}

TEST(PackwrightCreate, AnInputThatChangesSizeLeavesNoPartialPack) {
    // The listing says 0 bytes for this file, but reading it gives more.
    if (karstkit::test::kWindows || !fs::exists("/proc/self/status")) GTEST_SKIP() << "needs /proc";
    ScratchDir dir;
    dir.Write("000000a0.pack", ToBytes("old pack"));
    dir.Write("000000a0/0000.dds", kDdsData);
    fs::create_symlink("/proc/self/status", dir / "000000a0" / "0001.bin");
    const auto result = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output,
              "Added 000000a0\\0000.dds to archive.\n"
              "Error: File size of 000000a0\\0001.bin does not match what FileQueue read!\n");
    // The first file was added before the failure, yet the old pack is kept and no temporary file
    // remains beside it.
    EXPECT_EQ(dir.ReadText("000000a0.pack"), "old pack");
    std::vector<std::string> names;  // no temporary file is left beside the pack
    for (const auto& entry : fs::directory_iterator(dir.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"000000a0", "000000a0.pack"}));
}

TEST(PackwrightPaths, TheFolderIsThePackOwnNameBesideThePack) {
    // Dots in the folders on the way, and a pack above the current folder: the entries
    // go beside the pack, never into a folder of the user's ("game") or the current one.
    const Bytes pack = Sample(3, 3 * 300, 1, 0);
    // The expected file names come from each entry's data: the index in four digits plus the
    // extension ExtensionFor picks.
    std::vector<std::string> entryFiles;  // 0000.dds and the like
    std::uint32_t index = 0;
    for (const auto& entry : karstkit::pack::ReadLayout(pack).entries) {
        const auto data = std::span(pack).subspan(static_cast<std::size_t>(entry.DataOffset()), entry.size);
        entryFiles.push_back(karstkit::test::FourDigits(index++) + "." + std::string(karstkit::pack::ExtensionFor(data)));
    }
    struct Case { std::string cwd; std::string packPath; std::string packOnDisk; std::string folder; std::string folderOnDisk; };
    // Each case gives the current folder, the pack path as typed, where the pack lies, the folder
    // name the tool should show, and where the folder must appear. Dots in game.v2 and ".." parts
    // do not shift where the pack's own name is cut.
    for (const auto& c : std::vector<Case>{
             {".", "000000a0.pack.yz2", "000000a0.pack.yz2", "000000a0", "000000a0"},
             {".", "game.v2/000000a0.pack.yz2", "game.v2/000000a0.pack.yz2", "game.v2/000000a0", "game.v2/000000a0"},
             {".", ".\\game.v2\\000000a0.pack.yz2", "game.v2/000000a0.pack.yz2", ".\\game.v2\\000000a0",
              "game.v2/000000a0"},
             {"sub", "../000000a0.pack.yz2", "000000a0.pack.yz2", "../000000a0", "000000a0"},
             {"sub", "..\\000000a0.pack.yz2", "000000a0.pack.yz2", "..\\000000a0", "000000a0"},
             {"sub.d/x", "..\\..\\game.v2\\000000a0.pack.yz2", "game.v2/000000a0.pack.yz2",
              "..\\..\\game.v2\\000000a0", "game.v2/000000a0"}}) {
        ScratchDir dir;
        dir.Write(c.packOnDisk, pack);
        // A user folder holding an entry-like file, which neither command may touch.
        dir.WriteText("game/0001.dds", "mine");
        fs::create_directories(dir / c.cwd);
        // The expected tree is the tree before, taken after the current folder is made, plus the
        // folder, its entry files and the marker, sorted to match Tree.
        std::vector<std::string> expected = dir.Tree();
        std::string output;
        expected.push_back(c.folderOnDisk);
        for (const auto& file : entryFiles) {
            expected.push_back(c.folderOnDisk + "/" + file);
            output += "Wrote " + c.folder + "\\" + file + "\n";
        }
        expected.push_back(c.folderOnDisk + "-yz2.txt");
        std::sort(expected.begin(), expected.end());

        // Run from dir / c.cwd, so relative pack paths are resolved from that folder.
        const auto extracted = karstkit::test::Run(kTool, {"-x", c.packPath}, dir / c.cwd);
        EXPECT_EQ(extracted.exitCode, 0) << c.packPath;
        EXPECT_EQ(extracted.output, output + "Process complete. Extracted 3 files.\n");
        EXPECT_EQ(dir.Tree(), expected) << c.packPath;
        EXPECT_EQ(dir.ReadText("game/0001.dds"), "mine");

        // Creation from the same place gives the pack back where it was.
        const auto created = karstkit::test::Run(kTool, {"-c", c.folder}, dir / c.cwd);
        EXPECT_EQ(created.exitCode, 0) << c.packPath;
        // Only the last Added line and the summary are compared; the folder is shown as typed.
        EXPECT_EQ(created.output.substr(created.output.rfind("Added")),
                  "Added " + c.folder + "\\" + entryFiles.back() + " to archive.\n" + c.folder +
                      ".pack.yz2 created with 3 files.\n");
        EXPECT_EQ(dir.Tree(), expected) << c.packPath;
        EXPECT_TRUE(dir.Read(c.packOnDisk) == pack) << c.packPath;
    }
}

TEST(PackwrightPaths, TheMarkerFollowsThePackOwnNameOnly) {
    // "yz2" in a folder on the way says nothing about the pack: the game's
    // mods_yz2\000000b1.pack is rebuilt under its own name.
    struct Case { std::string pack; std::string marker; std::string rebuilt; };
    for (const auto& c : std::vector<Case>{{"mods_yz2/000000b1.pack", "", "mods_yz2/000000b1.pack"},
                                           {"mods_yz2\\000000b1.pack", "", "mods_yz2/000000b1.pack"},
                                           {"yz2/000000b1.pack.yz2", "yz2/000000b1-yz2.txt", "yz2/000000b1.pack.yz2"},
                                           {"a.yz2/000000b1.pack.yz2", "a.yz2/000000b1-yz2.txt", "a.yz2/000000b1.pack.yz2"}}) {
        ScratchDir dir;
        const std::string onDisk = c.rebuilt;
        dir.Write(onDisk, FourEntryPack());
        ASSERT_EQ(Packwright({"-x", c.pack}, dir).exitCode, 0) << c.pack;
        // The search for "." starts two past the first "/", skipping the folder part. For
        // "a.yz2/000000b1.pack.yz2" the "/" is at 5, the search starts at 7 and stops at 14,
        // giving "a.yz2/000000b1".
        const std::string folder = onDisk.substr(0, onDisk.find('.', onDisk.find('/') + 2));
        // A marker appears only where the pack's own name ends in yz2.
        EXPECT_EQ(dir.Exists(folder + "-yz2.txt"), !c.marker.empty()) << c.pack;
        fs::remove(dir / onDisk);
        const auto created = Packwright({"-c", folder}, dir);
        EXPECT_EQ(created.exitCode, 0) << c.pack;
        EXPECT_TRUE(dir.Exists(c.rebuilt)) << c.pack;
        EXPECT_TRUE(dir.Read(c.rebuilt) == FourEntryPack()) << c.pack;
    }
}

TEST(PackwrightPaths, LongerThan2599CharactersWork) {
    if (karstkit::test::kWindows) {
        GTEST_SKIP() << "wine lists a folder past 260 characters wrongly (it yields the folder's own parent as an "
                        "entry), so long paths cannot be tried under it";
    }
    ScratchDir dir;
    std::string deep;
    // Eleven components of 240 letters plus "/" make 2651 characters, and "000000a0" brings the
    // path to 2659.
    for (int i = 0; i < 11; ++i) deep += std::string(240, static_cast<char>('a' + i)) + "/";
    deep += "000000a0";
    dir.Write(deep + "/0000.dds", kDdsData);
    ASSERT_GT(deep.size(), 2599u);
    const auto created = Packwright({"-c", deep}, dir);
    EXPECT_EQ(created.exitCode, 0);
    EXPECT_EQ(created.output, "Added " + deep + "\\0000.dds to archive.\n" + deep + ".pack created with 1 files.\n");
    fs::remove_all(dir / deep);
    // The pack is given without -x, so it is extracted by default into the folder just removed.
    const auto extracted = Packwright({deep + ".pack"}, dir);
    EXPECT_EQ(extracted.exitCode, 0);
    EXPECT_EQ(dir.Read(deep + "/0000.dds"), kDdsData);
}
