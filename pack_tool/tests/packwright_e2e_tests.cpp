// Runs the built Packwright in scratch folders.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "karst/le.hpp"
#include "karst_test.hpp"
#include "karst/pack_format.hpp"
#include "pack_samples.hpp"

namespace fs = std::filesystem;
using karst::test::Bytes;
using karst::test::Concat;
using karst::test::Le32s;
using karst::test::ScratchDir;
using karst::test::ToBytes;

namespace {

const fs::path kTool = TOOL_PATH;

karst::test::RunResult Packwright(const std::vector<std::string>& args, const ScratchDir& dir) {
    return karst::test::Run(kTool, args, dir.path());
}

const Bytes kDdsData{'D', 'D', 'S', ' ', 1, 2};
const Bytes kTgaData{0, 0, 2, 0, 9};
const Bytes kShortData{'D', 'D', 'S'};

// A pack of id 0xA0: a TGA image, three bytes, a DDS image.
Bytes ThreeEntryPack() {
    return Concat({Le32s({0xA0, 3, 20, 41, 60}), Le32s({5, 0, 0, 0}), kTgaData, Le32s({3, 0, 0, 0}), kShortData,
                   Le32s({6, 0, 0, 0}), kDdsData});
}

Bytes Sample(std::uint32_t entries, std::uint64_t bytes, std::uint32_t other, std::uint32_t empty) {
    karst::samples::PackSampleOptions options;
    options.entries = entries;
    options.bytes = bytes;
    options.other = other;
    options.empty = empty;
    options.packId = 0xA0;
    return karst::samples::MakePackSample(options);
}

const std::string kUsage =
    "The Karstvale modding team's Karstvale texture pack extract/repack tool. v0.1.1\n\n"
    "-x extracting all files from archive.\n"
    "Ex. packwright.exe -x 000000a0.pack.yz2\n\n"
    "-c for creating archive from folder.\n"
    "Ex. packwright.exe -c 000000a0\n\n";

}  // namespace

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
            case kExtracted: EXPECT_EQ(result.output.rfind("Wrote 000000a0\\0000.tga\n", 0), 0u) << args; break;
            case kCreated: EXPECT_EQ(result.output.rfind("Added 0000000b\\0000.dds", 0), 0u) << args; break;
        }
    }
}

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
    EXPECT_EQ(dir.ReadText("000000a0-yz2.txt"), "yz2");

    // Only a lower-case "yz2" in the name leaves a marker; an empty pack extracts nothing.
    for (const char* name : {"000000b0.pack", "000000c0.pack.YZ2"}) {
        dir.Write(name, Le32s({0xB0, 0}));
        const auto empty = Packwright({"-x", name}, dir);
        EXPECT_EQ(empty.exitCode, 0);
        EXPECT_EQ(empty.output, "Process complete. Extracted 0 files.\n");
    }
    EXPECT_FALSE(dir.Exists("000000b0-yz2.txt"));
    EXPECT_FALSE(dir.Exists("000000c0-yz2.txt"));
    EXPECT_FALSE(dir.Exists("000000b0"));
}

TEST(PackwrightExtract, AnEntryFileReplacesEveryEarlierFileOfItsNumber) {
    // A folder extracted before, then changed: the model update made 0000.dds a dummy
    // 0000.tga where the pack now has 0000.tga again, and 0001 stands under three names.
    ScratchDir dir;
    dir.Write("000000a0.pack", ThreeEntryPack());  // 0000.tga, 0001.bin, 0002.dds
    for (const char* name : {"0000.dds", "0001.dds", "0001.TGA", "1.tga", "0002.dds"}) {
        dir.WriteText(std::string("000000a0/") + name, "earlier");
    }
    // Files that stand for no entry of this pack, or for none at all, stay.
    for (const char* name : {"0002.dds.bak", "0003.dds", "sub/0000.dds", ".0000.dds", "notes.txt"}) {
        dir.WriteText(std::string("000000a0/") + name, "mine");
    }
    const auto result = Packwright({"000000a0.pack"}, dir);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "Wrote 000000a0\\0000.tga\nWrote 000000a0\\0001.bin\nWrote 000000a0\\0002.dds\n"
              "Process complete. Extracted 3 files.\n");
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000a0", "000000a0.pack", "000000a0/.0000.dds",
                                                    "000000a0/0000.tga", "000000a0/0001.bin", "000000a0/0002.dds",
                                                    "000000a0/0002.dds.bak", "000000a0/0003.dds", "000000a0/notes.txt",
                                                    "000000a0/sub", "000000a0/sub/0000.dds"}));
    EXPECT_EQ(dir.Read("000000a0/0000.tga"), kTgaData);
    EXPECT_EQ(dir.Read("000000a0/0002.dds"), kDdsData);
}

TEST(PackwrightExtract, AFinishedExtractionClearsAStaleUnfinishedSign) {
    // A pack without entries writes no file and makes no folder, but its finished
    // extraction still clears the sign an earlier, interrupted one left.
    ScratchDir dir;
    dir.Write("000000a0.pack", Le32s({0xA0, 0}));
    dir.Write("000000a0/0000.dds", kDdsData);
    dir.WriteText("000000a0/.unfinished", "An extraction began here and has not finished.\n");
    const auto refused = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output,
              "Error: The extraction into 000000a0 did not finish, so 000000a0.pack was not written; run -x again.\n");

    const auto extracted = Packwright({"-x", "000000a0.pack"}, dir);
    EXPECT_EQ(extracted.exitCode, 0);
    EXPECT_EQ(extracted.output, "Process complete. Extracted 0 files.\n");
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000a0", "000000a0.pack", "000000a0/0000.dds"}));
    const auto created = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(created.exitCode, 0);
    EXPECT_EQ(created.output, "Added 000000a0\\0000.dds to archive.\n000000a0.pack created with 1 files.\n");

    // A sign that cannot be removed is an error, not a finished extraction.
    dir.Write("000000b0.pack", Le32s({0xB0, 0}));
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
    const auto noFolder = Packwright({"nodots"}, dir);
    EXPECT_EQ(noFolder.exitCode, 1);
    EXPECT_EQ(noFolder.output, "Error: Couldn't open nodots\\0000.tga for writing.Encountered error. Extracted 0 files.\n");

    // The marker is still written after an entry error.
    dir.Write("000000a0.pack.yz2", ThreeEntryPack());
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
        EXPECT_FALSE(dir.Exists("000000a0/0001.bin")) << c.output;
    }
}

TEST(PackwrightExtract, NoticesTheEntryLimitAndCreationRefusesTooManyFiles) {
    if (karst::test::UnderWine()) {
        GTEST_SKIP() << "wine takes minutes to create 20,000 files in one folder; the limit does not depend on the host";
    }
    ScratchDir dir;
    const Bytes pack = Sample(20000, 0, 0, 20000);
    dir.Write("000000a0.pack", pack);
    const auto extracted = Packwright({"000000a0.pack"}, dir);
    EXPECT_EQ(extracted.exitCode, 0);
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
    dir.Write("000000a0/0001.tga", {});
    dir.Write("000000a0/0000.dds", ToBytes("DDS x"));
    dir.Write("000000a0/.notes", ToBytes("skipped"));
    dir.WriteText("000000a0-yz2.txt", "yz2");
    const auto result = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "Added 000000a0\\0000.dds to archive.\nAdded 000000a0\\0001.tga to archive.\n"
              "000000a0.pack.yz2 created with 2 files.\n");
    EXPECT_EQ(dir.Read("000000a0.pack.yz2"),
              Concat({Le32s({0xA0, 2, 16, 37}), Le32s({5, 0xFFFFFFFF, 0xA0, 1}), ToBytes("DDS x"),
                      Le32s({0, 0xFFFFFFFF, 0xA0, 0})}));
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000a0", "000000a0-yz2.txt", "000000a0.pack.yz2",
                                                    "000000a0/.notes", "000000a0/0000.dds", "000000a0/0001.tga"}));
}

TEST(PackwrightCreate, ExtractThenCreateGivesThePackBack) {
    ScratchDir dir;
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
    const std::vector<Case> cases{
        {{"0000.dds", "0001.dds", "0001.tga", "0002.dds"}, false,
         both + "0001.dds and 000000a0\\0001.tga both stand for entry 1, so 000000a0.pack was not written; keep one "
                "of them.\n"},
        {{"0003.TGA", "0003.dds"}, true,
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
        EXPECT_EQ(dir.Tree(), before) << c.output;
        EXPECT_EQ(dir.ReadText(c.marker ? "000000a0.pack.yz2" : "000000a0.pack"), "old pack") << c.output;
    }
}

TEST(PackwrightCreate, TakesThePackIdFromTheFolderOwnName) {
    for (const std::string folder : {"packs\\0000abCD", "packs/0000abCD", "packs/0000abCD/"}) {
        ScratchDir dir;
        dir.Write("packs/0000abCD/0000.bin", ToBytes("z"));
        const auto result = Packwright({"-c", folder}, dir);
        const std::string shown = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
        EXPECT_EQ(result.exitCode, 0) << folder;
        EXPECT_EQ(result.output, "Added " + shown + "\\0000.bin to archive.\n" + shown + ".pack created with 1 files.\n");
        EXPECT_EQ(dir.Read("packs/0000abCD.pack"),
                  Concat({Le32s({0xABCD, 1, 12}), Le32s({1, 0xFFFFFFFF, 0xABCD, 2}), ToBytes("z")}))
            << folder;
    }
}

TEST(PackwrightCreate, RefusesFoldersItCannotPackAndKeepsTheOldPack) {
    ScratchDir dir;
    const auto missing = Packwright({"-c", "0000beef"}, dir);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "FindFirstFile failed (2)\nError: Couldn't list folder 0000beef, so no pack was written.\n");

    dir.Write("textures/0000.dds", kDdsData);
    const auto noId = Packwright({"-c", "textures"}, dir);
    EXPECT_EQ(noId.exitCode, 1);
    EXPECT_EQ(noId.output,
              "Error: Couldn't take a pack id from textures: the folder's name must begin with eight hexadecimal "
              "digits.\n");

    if (karst::test::kWindows) return;  // links in a Windows folder need rights a user seldom has
    dir.Write("000000a0.pack", ToBytes("old pack"));
    dir.Write("000000a0/0000.dds", kDdsData);
    fs::create_symlink("gone.dds", dir / "000000a0" / "0001.dds");
    const auto dangling = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(dangling.exitCode, 1);
    EXPECT_EQ(dangling.output, "Error: Couldn't pack 000000a0\\0001.dds: it is neither a file nor a folder.\n");

    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000a0", "000000a0.pack", "000000a0/0000.dds",
                                                    "000000a0/0001.dds", "textures", "textures/0000.dds"}));
    EXPECT_EQ(dir.ReadText("000000a0.pack"), "old pack");
}

TEST(PackwrightCreate, AnInputThatChangesSizeLeavesNoPartialPack) {
    // The listing says 0 bytes for this file, but reading it gives more.
    if (karst::test::kWindows || !fs::exists("/proc/self/status")) GTEST_SKIP() << "needs /proc";
    ScratchDir dir;
    dir.Write("000000a0.pack", ToBytes("old pack"));
    dir.Write("000000a0/0000.dds", kDdsData);
    fs::create_symlink("/proc/self/status", dir / "000000a0" / "0001.bin");
    const auto result = Packwright({"-c", "000000a0"}, dir);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.output,
              "Added 000000a0\\0000.dds to archive.\n"
              "Error: File size of 000000a0\\0001.bin does not match what FileQueue read!\n");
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
    std::vector<std::string> entryFiles;  // 0000.dds and the like
    std::uint32_t index = 0;
    for (const auto& entry : karst::pack::ReadLayout(pack)) {
        const auto data = std::span(pack).subspan(static_cast<std::size_t>(entry.DataOffset()), entry.size);
        entryFiles.push_back(karst::test::FourDigits(index++) + "." + std::string(karst::pack::ExtensionFor(data)));
    }
    struct Case { std::string cwd; std::string packPath; std::string packOnDisk; std::string folder; std::string folderOnDisk; };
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
        dir.WriteText("game/0001.dds", "mine");
        fs::create_directories(dir / c.cwd);
        std::vector<std::string> expected = dir.Tree();
        std::string output;
        expected.push_back(c.folderOnDisk);
        for (const auto& file : entryFiles) {
            expected.push_back(c.folderOnDisk + "/" + file);
            output += "Wrote " + c.folder + "\\" + file + "\n";
        }
        expected.push_back(c.folderOnDisk + "-yz2.txt");
        std::sort(expected.begin(), expected.end());

        const auto extracted = karst::test::Run(kTool, {"-x", c.packPath}, dir / c.cwd);
        EXPECT_EQ(extracted.exitCode, 0) << c.packPath;
        EXPECT_EQ(extracted.output, output + "Process complete. Extracted 3 files.\n");
        EXPECT_EQ(dir.Tree(), expected) << c.packPath;
        EXPECT_EQ(dir.ReadText("game/0001.dds"), "mine");

        // Creation from the same place gives the pack back where it was.
        const auto created = karst::test::Run(kTool, {"-c", c.folder}, dir / c.cwd);
        EXPECT_EQ(created.exitCode, 0) << c.packPath;
        EXPECT_EQ(created.output.substr(created.output.rfind("Added")),
                  "Added " + c.folder + "\\" + entryFiles.back() + " to archive.\n" + c.folder +
                      ".pack.yz2 created with 3 files.\n");
        EXPECT_EQ(dir.Tree(), expected) << c.packPath;
        EXPECT_TRUE(dir.Read(c.packOnDisk) == pack) << c.packPath;
    }
}

TEST(PackwrightPaths, LongerThan2599CharactersWork) {
    if (karst::test::kWindows) {
        GTEST_SKIP() << "wine lists a folder past 260 characters wrongly (it yields the folder's own parent as an "
                        "entry), so long paths cannot be tried under it";
    }
    ScratchDir dir;
    std::string deep;
    for (int i = 0; i < 11; ++i) deep += std::string(240, static_cast<char>('a' + i)) + "/";
    deep += "000000a0";
    dir.Write(deep + "/0000.dds", kDdsData);
    ASSERT_GT(deep.size(), 2599u);
    const auto created = Packwright({"-c", deep}, dir);
    EXPECT_EQ(created.exitCode, 0);
    EXPECT_EQ(created.output, "Added " + deep + "\\0000.dds to archive.\n" + deep + ".pack created with 1 files.\n");
    fs::remove_all(dir / deep);
    const auto extracted = Packwright({deep + ".pack"}, dir);
    EXPECT_EQ(extracted.exitCode, 0);
    EXPECT_EQ(dir.Read(deep + "/0000.dds"), kDdsData);
}
