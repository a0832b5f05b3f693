// End-to-end tests of the model update and the dummy textures (-x <models> [<packs>]).

#include <gtest/gtest.h>

#include "evd_builders.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/le.hpp"
#include "karstkit/lock.hpp"
#include "karstkit_test.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

using karstkit::test::Bytes;
using karstkit::test::LaidOutEvdArchive;
using karstkit::test::ScratchDir;

namespace {

// Printed after every error message; runs that end in an error also exit with code 1.
const std::string kPressAnyKey = "\n\n Press any key...";

// Runs the same built binary as the other end-to-end tests, with no input.
karstkit::test::RunResult RunTool(const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    return karstkit::test::Run(EVD_TOOL_PATH, args, cwd);
}

// A texture list whose entry 0 names pack `packId`, listing `numbers`.
Bytes MakeTpl(std::uint32_t packId, const std::vector<std::uint32_t>& numbers) {
    // Worked example for numbers {1}: 56 bytes of 0x44 with the count 1 put at offset 4, then pack
    // 0xA0 and number 1 appended as little-endian 32-bit values, 64 bytes in all. The pairs always
    // start at 12 + 44 × count.
    Bytes tpl(12 + 44 * numbers.size(), 0x44);
    karstkit::PutLe32(tpl, 4, static_cast<std::uint32_t>(numbers.size()));
    for (const auto number : numbers) {
        karstkit::AppendLe32(tpl, packId);
        karstkit::AppendLe32(tpl, number);
    }
    return tpl;
}

Bytes Text(const std::string& text) { return karstkit::test::ToBytes(text); }

// The dummy texture's bytes, which every overwritten texture must equal; its size is checked as 47
// below.
const Bytes kDummy(karstkit::cutscene::kDummyTexture.begin(), karstkit::cutscene::kDummyTexture.end());

}  // namespace

TEST(ModelUpdate, ReplacesMembersWhoseFileNameMatchesExactly) {
    ScratchDir dir;
    dir.Write("models/em10.BIN", Text("new em10"));
    dir.Write("models/x.TIN", Text("new x"));
    dir.Write("models/pl00.tpl", Text("new tpl"));
    // readme.txt matches a member by name but is not a model kind, so that member keeps "old 4".
    dir.Write("models/readme.txt", Text("not a model"));
    dir.Write("a.EVD", LaidOutEvdArchive({{"mesh/em10.BIN", Text("old 1")},
                                    {"EM10.BIN", Text("old 2")},
                                    {"x.TIN", Text("old 3")},
                                    {"readme.txt", Text("old 4")},
                                    {"pl00.TPL", MakeTpl(0xA0, {1})}}));
    // b.EVD shows that one model file updates members of every archive, at any folder depth.
    dir.Write("b.EVD", LaidOutEvdArchive({{"deep/er/em10.BIN", Text("old 5")}}));

    const auto run = RunTool({"-x", "models"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(dir.ReadText("a/mesh/em10.BIN"), "new em10");
    EXPECT_EQ(dir.ReadText("b/deep/er/em10.BIN"), "new em10");
    EXPECT_EQ(dir.ReadText("a/EM10.BIN"), "old 2");  // letter case differs
    EXPECT_EQ(dir.ReadText("a/x.TIN"), "new x");
    EXPECT_EQ(dir.ReadText("a/readme.txt"), "old 4");
    EXPECT_EQ(dir.Read("a/pl00.TPL"), MakeTpl(0xA0, {1}));  // pl00.tpl differs in case
    // Replacing models prints nothing of its own. The "Replacing" line belongs to the dummy
    // textures, which need a packs argument.
    EXPECT_EQ(run.output.find("Replacing"), std::string::npos);

    // A models folder without any model kind: extraction as without it.
    ScratchDir plain;
    plain.Write("models/readme.txt", Text("x"));
    plain.Write("a.EVD", LaidOutEvdArchive({{"em10.BIN", Text("old")}}));
    EXPECT_EQ(RunTool({"-x", "models"}, plain.path()).exitCode, 0);
    EXPECT_EQ(plain.ReadText("a/em10.BIN"), "old");
}

TEST(ModelUpdate, MatchedTextureListWithoutPacksFolderOnlyReplacesItsContent) {
    ScratchDir dir;
    dir.Write("models/pl00.TPL", Text("new tpl"));
    dir.Write("packs/000000a0/0001.dds", Text("DDS texture"));
    dir.Write("a.EVD", LaidOutEvdArchive({{"pl00.TPL", MakeTpl(0xA0, {1})}}));
    // Without a packs argument, the matched texture list is replaced but no pack folder is
    // touched, so 0001.dds keeps its text.
    EXPECT_EQ(RunTool({"-x", "models"}, dir.path()).exitCode, 0);
    EXPECT_EQ(dir.ReadText("a/pl00.TPL"), "new tpl");
    EXPECT_EQ(dir.ReadText("packs/000000a0/0001.dds"), "DDS texture");
}

TEST(DummyTextures, OverwriteEveryListedTextureAndRenameDdsToTga) {
    ScratchDir dir;
    dir.Write("models/pl00.TPL", Text("new tpl"));
    // Texture 0003 exists only as .dds, 2345 only as .tga and 0007 as both, while 0008 is not
    // listed.
    dir.Write("packs/000000a0/0003.dds", Text("DDS three"));
    dir.Write("packs/000000a0/2345.tga", Text("TGA 2345"));
    dir.Write("packs/000000a0/0007.dds", Text("DDS seven"));
    dir.Write("packs/000000a0/0007.tga", Text("TGA seven"));
    dir.Write("packs/000000a0/0008.dds", Text("untouched"));
    // Entry 0's pack id decides the folder for every entry; texture 3 is listed twice.
    Bytes tpl = MakeTpl(0xA0, {3, 12345, 3, 7});
    // The first pair starts at 12 + 44 × 4 = 188, so +8 is the second pair's pack id. Setting it
    // to 0xBB changes nothing, because entry 0's pack decides the folder.
    karstkit::PutLe32(tpl, 12 + 44 * 4 + 8, 0xBB);
    dir.Write("st01.EVD", LaidOutEvdArchive({{"tex/pl00.TPL", tpl}, {"a.BIN", Text("a")}}));

    const auto run = RunTool({"-x", "models", "packs"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // The count is 4, one per entry, with the repeated texture 3 included. The replacing step
    // comes between storing the header and extracting the members.
    EXPECT_NE(run.output.find("\n Storing EVD file header done..."
                              "\n Replacing 4 cutscene textures with dummy textures done..."
                              "\n\nExtracting and storing 2 files done..."),
              std::string::npos)
        << run.output;
    EXPECT_EQ(dir.ReadText("st01/tex/pl00.TPL"), "new tpl");
    // 0003.dds became 0003.tga, 0007.dds is gone beside its overwritten .tga, and 0008.dds is
    // untouched. Listed number 12345 is reached as 2345.tga, and no unfinished marker is left
    // after success.
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"models", "models/pl00.TPL", "packs", "packs/000000a0",
                                                    "packs/000000a0/0003.tga", "packs/000000a0/0007.tga",
                                                    "packs/000000a0/0008.dds", "packs/000000a0/2345.tga", "st01",
                                                    "st01.EVD", "st01.idx", "st01/a.BIN", "st01/st01.hdr", "st01/tex",
                                                    "st01/tex/pl00.TPL"}));
    for (const char* name : {"0003.tga", "0007.tga", "2345.tga"}) {
        EXPECT_EQ(dir.Read(std::filesystem::path("packs/000000a0") / name), kDummy) << name;
    }
    EXPECT_EQ(kDummy.size(), 47u);
}

TEST(DummyTextures, MissingTextureEndsTheRunWithoutEmptyingTheMember) {
    ScratchDir dir;
    dir.Write("models/pl00.TPL", Text("new tpl"));
    dir.Write("packs/000000a0/0001.dds", Text("DDS one"));
    // Texture 9 has no file in either form, while texture 1 has a .dds.
    dir.Write("st01.EVD", LaidOutEvdArchive({{"pl00.TPL", MakeTpl(0xA0, {1, 9})}}));
    // Stands for a member file left by an earlier extraction.
    dir.Write("st01/pl00.TPL", Text("earlier extraction"));

    const auto run = RunTool({"-x", "models", "packs"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    // The error names the missing texture's .tga path. It comes right after the header line,
    // before any member is extracted.
    EXPECT_TRUE(run.output.ends_with(
        "\n Storing EVD file header done...\n\n Error: Couldn't open cutscene's original texture file "
        "packs\\000000a0\\0009.tga" + kPressAnyKey))
        << run.output;
    // The run stopped before writing members, so the older member file is neither emptied nor
    // replaced.
    EXPECT_EQ(dir.ReadText("st01/pl00.TPL"), "earlier extraction");
    EXPECT_EQ(dir.Read("packs/000000a0/0001.tga"), kDummy);  // replaced before the missing one
}

TEST(ModelUpdate, MissingModelsFolderEndsTheRunBeforeAnyArchive) {
    ScratchDir dir;
    dir.Write("a.EVD", LaidOutEvdArchive({{"em10.BIN", Text("old")}}));
    const auto run = RunTool({"-x", "nomodels", "packs"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "\n Error: Couldn't open updated model files directory nomodels" + kPressAnyKey);
    // The models folder is checked before any archive is opened, so the tree still holds only
    // a.EVD.
    EXPECT_EQ(dir.Tree(), std::vector<std::string>{"a.EVD"});
}

// A listed archive name, a member name and a model file name with accents, and a models
// folder given with one: all are found, written and read back under the same names,
// stored in archives and index files as the host's narrow text.
TEST(AccentedNames, SurviveExtractionUpdateAndRepack) {
    using karstkit::test::NarrowName;
    using karstkit::test::Utf8Path;
    // The assertion below treats an empty result from NarrowName as a code page without "é".
    const std::string member = NarrowName("dossé/mé.BIN");
    ASSERT_FALSE(member.empty()) << "the host's code page has no é";
    ScratchDir dir;
    // Files on disk are named through Utf8Path, while names inside the archive are the narrow
    // text.
    dir.Write(Utf8Path("modèles/mé.BIN"), Text("new mé"));
    const Bytes original = LaidOutEvdArchive({{member, Text("old mé")}, {NarrowName("fiché.DAT"), Text("data")}});
    dir.Write(Utf8Path("scène.evd"), original);

    auto run = RunTool({"-x", "modèles"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Extracting cutscene file " + NarrowName("scène.evd")), std::string::npos) << run.output;
    EXPECT_EQ(dir.ReadText(Utf8Path("scène/dossé/mé.BIN")), "new mé");
    EXPECT_EQ(dir.ReadText(Utf8Path("scène/fiché.DAT")), "data");
    // The index stores the member's name in the same narrow form it has in the archive.
    EXPECT_NE(dir.ReadText(Utf8Path("scène.idx")).find(" = " + member), std::string::npos);

    // Putting back the old text undoes the model update, so the repack must rebuild the original
    // archive byte for byte.
    dir.Write(Utf8Path("scène/dossé/mé.BIN"), Text("old mé"));
    // Removing the archive makes the comparison read the repack's own output.
    std::filesystem::remove(dir / Utf8Path("scène.evd"));
    run = RunTool({"-p"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(dir.Read(Utf8Path("scène.evd")), original);
}

TEST(AccentedNames, AnArgumentTheCodePageCannotHoldIsRefusedByName) {
    if (!karstkit::test::kWindows) GTEST_SKIP() << "on Linux every argument is a name as it is";
    ScratchDir dir;
    dir.Write("st01.EVD", LaidOutEvdArchive({{"em10.BIN", Text("old")}}));
    const auto run = RunTool({"-x", "модели"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    // Each of the six letters the code page lacks is shown as '?'. The run is refused before
    // extraction, so no st01 folder appears.
    EXPECT_EQ(run.output, "\n Error: The argument ?????? holds characters that the system's code page cannot show ('?' "
                          "stands for them)" + kPressAnyKey);
    EXPECT_FALSE(dir.Exists("st01"));
}

#ifndef _WIN32
TEST(DummyTextures, AFailureLeavesTheOriginalTextureAndNamesTheFileThatFailed) {
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads and writes regardless of permissions";
    namespace fs = std::filesystem;
    struct Case {
        const char* what;
        fs::perms folder;   // of packs/000000a0
        fs::perms texture;  // of its 0001.dds
        const char* message;
    };
    const auto rwx = fs::perms::owner_all;
    const auto rx = fs::perms::owner_read | fs::perms::owner_exec;
    const auto rw = fs::perms::owner_read | fs::perms::owner_write;
    // In the first case the folder cannot be written, so writing 0001.tga fails. In the second the
    // .dds cannot be read, so the run fails before any dummy is written.
    for (const Case& c : {Case{"read-only folder", rx, rw, "Couldn't write dummy texture file packs\\000000a0\\0001.tga"},
                          Case{"unreadable texture", rwx, fs::perms::none,
                               "Couldn't open cutscene's original texture file packs\\000000a0\\0001.dds"}}) {
        ScratchDir dir;
        dir.Write("models/pl00.TPL", Text("new tpl"));
        dir.Write("packs/000000a0/0001.dds", Text("DDS one"));
        dir.Write("st01.EVD", LaidOutEvdArchive({{"pl00.TPL", MakeTpl(0xA0, {1})}}));
        fs::permissions(dir / "packs/000000a0/0001.dds", c.texture);
        fs::permissions(dir / "packs/000000a0", c.folder);
        const auto run = RunTool({"-x", "models", "packs"}, dir.path());
        // Permissions go back right after the run, before any check, so the reads below and the
        // scratch folder's removal still work if an expectation fails.
        fs::permissions(dir / "packs/000000a0", rwx);
        fs::permissions(dir / "packs/000000a0/0001.dds", rw);
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_TRUE(run.output.ends_with("\n\n Error: " + std::string(c.message) + kPressAnyKey)) << c.what << run.output;
        EXPECT_EQ(dir.ReadText("packs/000000a0/0001.dds"), "DDS one") << c.what;
        // The unfinished extraction's marker stays, and nothing else is left behind (the
        // index is written last).
        EXPECT_EQ(dir.Tree(), (std::vector<std::string>{".st01.idx.unfinished", "models", "models/pl00.TPL", "packs",
                                                        "packs/000000a0", "packs/000000a0/0001.dds", "st01", "st01.EVD",
                                                        "st01/st01.hdr"}))
            << c.what;
    }
}
#endif

// A texture the user could not overwrite, like a read-only member or archive, is not
// replaced: the run ends before anything is written for that texture (on Linux the
// superuser may overwrite anything, so there the test needs an ordinary user).
TEST(DummyTextures, ATextureThatCannotBeOverwrittenIsRefusedBeforeItsDummyIsWritten) {
#ifndef _WIN32
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may overwrite a read-only file";
#endif
    namespace fs = std::filesystem;
    struct Case {
        const char* texture;  // the one file of number 0001, read-only
        const char* message;
    };
    // A read-only .dds makes the rename the failing step; a read-only .tga makes the dummy write
    // fail.
    for (const Case& c : {Case{"0001.dds", "Couldn't rename dummy texture file packs\\000000a0\\0001.dds"},
                          Case{"0001.tga", "Couldn't write dummy texture file packs\\000000a0\\0001.tga"}}) {
        ScratchDir dir;
        dir.Write("models/pl00.TPL", Text("new tpl"));
        const fs::path texture = fs::path("packs/000000a0") / c.texture;
        dir.Write(texture, Text("original"));
        dir.Write("st01.EVD", LaidOutEvdArchive({{"pl00.TPL", MakeTpl(0xA0, {1})}}));
        const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
        fs::permissions(dir / texture, readOnly);
        const auto run = RunTool({"-x", "models", "packs"}, dir.path());
        // The tool must leave the texture's permissions as it found them, so owner write is still
        // off after the run.
        EXPECT_EQ(fs::status(dir / texture).permissions() & fs::perms::owner_write, fs::perms::none) << c.texture;
        // Owner write comes back so the file can be read and the scratch folder removed.
        fs::permissions(dir / texture, readOnly | fs::perms::owner_write);
        EXPECT_EQ(run.exitCode, 1) << c.texture;
        EXPECT_TRUE(run.output.ends_with("\n\n Error: " + std::string(c.message) + kPressAnyKey)) << run.output;
        EXPECT_EQ(dir.ReadText(texture), "original") << c.texture;
        // Only the original texture remains in the pack folder, with no dummy beside it. The
        // marker stands where the index would be.
        EXPECT_EQ(dir.Tree(), (std::vector<std::string>{".st01.idx.unfinished", "models", "models/pl00.TPL", "packs",
                                                        "packs/000000a0", "packs/000000a0/" + std::string(c.texture),
                                                        "st01", "st01.EVD", "st01/st01.hdr"}))
            << c.texture;
    }
}

// The dummy textures and Packwright work on a pack folder under the same lock: while
// Packwright works on packs\000000a0 (here: this test, holding its lock), the update
// replaces none of its textures.
TEST(DummyTextures, APackFolderThatAnotherRunWorksOnIsLeftAlone) {
    ScratchDir dir;
    dir.Write("models/pl00.TPL", Text("new tpl"));
    dir.Write("packs/000000a0/0001.dds", Text("DDS one"));
    dir.Write("st01.EVD", LaidOutEvdArchive({{"pl00.TPL", MakeTpl(0xA0, {1})}}));
    {
        // The lock is taken at the path FolderLockPath gives for this pack folder, and it is
        // released when the block closes.
        const karstkit::RunLock packwright(karstkit::RealDisk(), karstkit::FolderLockPath(dir / "packs" / "000000a0"));
        ASSERT_TRUE(packwright.Held());
        const auto run = RunTool({"-x", "models", "packs"}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_TRUE(run.output.ends_with("\n Error: Another run is already working on packs\\000000a0; no texture in "
                                         "it was replaced" + kPressAnyKey))
            << run.output;
        EXPECT_EQ(dir.ReadText("packs/000000a0/0001.dds"), "DDS one");
        EXPECT_FALSE(dir.Exists("packs/000000a0/0001.tga"));
    }
    // With the lock released, the same command succeeds and replaces the texture.
    const auto run = RunTool({"-x", "models", "packs"}, dir.path());
    EXPECT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(dir.Read("packs/000000a0/0001.tga"), kDummy);
    // After this successful run the tree lists neither a marker nor anything else beyond the
    // extraction and the renamed texture.
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"models", "models/pl00.TPL", "packs", "packs/000000a0",
                                                    "packs/000000a0/0001.tga", "st01", "st01.EVD", "st01.idx",
                                                    "st01/pl00.TPL", "st01/st01.hdr"}));
}

#ifndef _WIN32
// The packs directory is the user's choice, but a pack folder below it that is a link
// is not written through: its textures stay as they are.
TEST(DummyTextures, APackFolderThatIsALinkIsNotWrittenThrough) {
    ScratchDir dir;
    dir.Write("elsewhere/0001.dds", Text("DDS one"));
    dir.Write("game/models/pl00.TPL", Text("new tpl"));
    // The game files sit in a subfolder, so the link's target lies outside the folder the tool
    // runs in.
    dir.Write("game/st01.EVD", LaidOutEvdArchive({{"pl00.TPL", MakeTpl(0xA0, {1})}}));
    std::filesystem::create_directories(dir / "game/packs");
    // packs/000000a0 is a link to the folder elsewhere.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "game/packs/000000a0");
    // Runs from dir/game, so "models" and "packs" are found inside it.
    const auto run = RunTool({"-x", "models", "packs"}, dir / "game");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(
        run.output.ends_with("\n Error: Couldn't write into folder packs\\000000a0: it is a link" + kPressAnyKey))
        << run.output;
    EXPECT_EQ(dir.ReadText("elsewhere/0001.dds"), "DDS one");
    EXPECT_FALSE(dir.Exists("elsewhere/0001.tga"));
    // elsewhere still holds only its 0001.dds: no dummy and no other file was made through the
    // link.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "elsewhere"), {}), 1);
}
#endif
