// karstmod end to end: a package made from two game folders applies to a fresh copy of
// the original as the modded folder, mods that change other members of one archive
// stack in either order and come off again leaving the others exactly, and whatever a
// mod would change that is not what it expects, or another mod changed otherwise, is
// refused before anything is written. Runs killed after any number of changes leave
// every file as before or as after, once the next run has finished or undone them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include "freezing_disk.hpp"
#include "game_samples.hpp"
#include "karstkit/archive_members.hpp"
#include "karstkit/console.hpp"
#include "karstkit/input.hpp"
#include "karstkit/output.hpp"
#include "karstkit/mod_package.hpp"
#include "karstkit/text.hpp"
#include "karstkit_test.hpp"
#include "program.hpp"
#include "zip_builder.hpp"

namespace {

namespace fs = std::filesystem;
using karstkit::test::Bytes;
using karstkit::test::RunResult;
using karstkit::test::ScratchDir;
using namespace karstkit;

// Runs the built tool as its own process from `cwd`. The tests read its exitCode, output and
// errors from the result.
RunResult RunKarstmod(const std::vector<std::string>& args, const fs::path& cwd) { return test::Run(TOOL_PATH, args, cwd); }

// Every file below `root`, karstmod's folder and the toolkit's hidden files aside.
std::map<std::string, Bytes> Files(const fs::path& root) {
    // Keys are paths relative to `root` with forward slashes, so the maps of two folders compare
    // equal exactly when they hold the same files with the same bytes.
    std::map<std::string, Bytes> files;
    for (auto at = fs::recursive_directory_iterator(root); at != fs::recursive_directory_iterator(); ++at) {
        // A dot-named directory is skipped whole, which leaves game/.karstmod out of the
        // comparisons. Only entries below `root` are checked, so Files on the .karstmod folder
        // itself still lists its contents.
        if (at->path().filename().string().starts_with(".")) {
            if (at->is_directory()) at.disable_recursion_pending();
            continue;
        }
        // Empty directories and other non-file entries add nothing to the map.
        if (!at->is_regular_file()) continue;
        std::ifstream in(at->path(), std::ios::binary);
        files[fs::relative(at->path(), root).generic_string()] =
            Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return files;
}

// The archive at `path` as a modder's repack by hand gives it with `edit` made to its
// extracted files.
using Edit = std::function<void(members::Folder& files, const members::Extraction& extraction)>;
Bytes Repacked(const Bytes& archive, const std::string& name, const Edit& edit) {
    // The format comes from the file name and is dereferenced without a check, so `name` must be
    // one that FormatOfName knows.
    const auto read = members::ExtractArchive(*members::FormatOfName(name), name, archive);
    // The edit works on a copy, so Rebuild gets the untouched extraction together with the edited
    // members.
    members::Folder files = read.extraction.files;
    edit(files, read.extraction);
    return members::Rebuild(read.format, read.extraction, files).bytes;
}

// The n-th member that is no texture list (whose bytes a cutscene archive reads).
std::string Plain(const members::Extraction& extraction, std::size_t n) {
    for (const std::string& member : extraction.members) {
        // Because of the short-circuit, n only counts down on plain members. With members a.TPL,
        // b, c and n = 1, a is passed over, b takes n to 0 and c is returned.
        if (!HasDotExtension(member, "TPL") && n-- == 0) return member;
    }
    throw Error("no such member");
}

// That member of the archive given `bytes`.
Edit SetMember(std::size_t n, Bytes bytes) {
    // The bytes are captured by value. at() throws if the chosen member is absent from the folder.
    return [n, bytes](members::Folder& files, const members::Extraction& extraction) {
        files.at(Plain(extraction, n)) = bytes;
    };
}

class Karstmod : public ::testing::Test {
protected:
    // Each test starts from a fresh sample game in "original" under its own scratch folder.
    void SetUp() override { samples::WriteGameSample(dir_ / "original"); }

    // A copy of the original folder as `folder`, with `edits` made to its archives.
    void Modded(const std::string& folder, const std::map<std::string, Edit>& edits) {
        // fs::copy refuses to overwrite files, so `folder` must not exist yet. The tests remove
        // "game" before each FreshGame that follows one.
        fs::copy(dir_ / "original", dir_ / folder, fs::copy_options::recursive);
        for (const auto& [path, edit] : edits) {
            // Edit keys are paths inside the folder, and the file name alone chooses the archive
            // format.
            dir_.Write(folder + "/" + path, Repacked(dir_.Read("original/" + path), fs::path(path).filename().string(), edit));
        }
    }
    void MakePackage(const std::string& modded, const std::string& package) {
        // A failed ASSERT here returns only from this helper, not from the test that called it.
        const RunResult made = RunKarstmod({"make", "original", modded, "-o", package}, dir_.path());
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    }
    RunResult InGame(std::vector<std::string> args) {
        // "game" is relative, which works because every run starts in the scratch folder.
        args.insert(args.end(), {"--game", "game"});
        return RunKarstmod(args, dir_.path());
    }
    void FreshGame() { fs::copy(dir_ / "original", dir_ / "game", fs::copy_options::recursive); }

    ScratchDir dir_;
};

TEST_F(Karstmod, PackageAppliesAsTheModdedFolderAndComesOffAgain) {
    Modded("modded", {{"st01.evd", SetMember(1, Bytes(300, 0x5A))},
                      {"sound/Stage01.udas", SetMember(0, Bytes{1, 2, 3})},
                      {"packs/000000b1.pack", SetMember(2, Bytes(64, 0x77))},
                      {"packs/000000c2.pack", SetMember(0, Bytes(16, 0x31))}});  // two archives of one folder
    dir_.WriteText("modded/models/readme.txt", "new notes\n");
    dir_.WriteText("modded/extra/new.txt", "added\n");
    // A file missing from the modded folder becomes a "remove the whole file" change.
    fs::remove(dir_ / "modded/archives/cam01.evd");
    // What the modder's extractions left beside the archives is no part of the mod.
    dir_.WriteText("modded/st01.idx", "FileCount = 1\n");
    dir_.WriteText("modded/packs/000000b1/0000.dds", "DDS ");
    const RunResult made = RunKarstmod({"make", "original", "modded", "-o", "pkg", "--name", "Green hats"}, dir_.path());
    ASSERT_EQ(made.exitCode, 0) << made.errors;
    EXPECT_EQ(made.errors,
              "karstmod: passed over 2 files that extractions wrote beside their archives in modded "
              "(packs/000000b1/0000.dds...)\n");
    // These extraction leftovers are not in the package, so they are dropped before the game is
    // compared with the modded folder.
    fs::remove(dir_ / "modded/st01.idx");
    fs::remove_all(dir_ / "modded/packs/000000b1");
    // Seven files are four archives and three whole files. The expected size is the manifest plus
    // the data: 300 + 3 + 64 + 16 bytes of members, 10 for "new notes\n" and 6 for "added\n". The
    // removal adds no data.
    EXPECT_EQ(made.output,
              "archives/cam01.evd: remove the whole file\n"
              "extra/new.txt: add the whole file\n"
              "models/readme.txt: replace the whole file\n"
              "packs/000000b1.pack: 1 replaced, 0 added, 0 removed\n"
              "packs/000000c2.pack: 1 replaced, 0 added, 0 removed\n"
              "sound/Stage01.udas: 1 replaced, 0 added, 0 removed\n"
              "st01.evd: 1 replaced, 0 added, 0 removed\n"
              "Wrote the package pkg: the mod \"Green hats\", 7 files, " +
                  std::to_string(fs::file_size(dir_ / "pkg/manifest.txt") + 300 + 3 + 64 + 16 + 10 + 6) + " bytes.\n");
    const std::string manifest = dir_.ReadText("pkg/manifest.txt");
    // The manifest uses CRLF line ends, starting with the version line and then the name.
    EXPECT_TRUE(manifest.starts_with("karstmod package 1\r\nname Green hats\r\n")) << manifest;
    EXPECT_LT(fs::file_size(dir_ / "pkg/manifest.txt"), 2000u);

    FreshGame();
    // Files skips hidden folders, so the check that .karstmod was never created is made
    // separately.
    const RunResult dry = InGame({"apply", "pkg", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.errors;
    EXPECT_NE(dry.output.find("Nothing was written."), std::string::npos);
    EXPECT_EQ(Files(dir_ / "game"), Files(dir_ / "original"));
    EXPECT_FALSE(dir_.Exists("game/.karstmod"));

    const RunResult applied = InGame({"apply", "pkg"});
    ASSERT_EQ(applied.exitCode, 0) << applied.errors;
    EXPECT_TRUE(applied.output.ends_with("Applied the mod \"Green hats\" to 7 files.\n")) << applied.output;
    EXPECT_EQ(Files(dir_ / "game"), Files(dir_ / "modded"));
    // Archives are listed before whole files, each group in path order. The removed cam01.evd
    // counts as a touched file.
    EXPECT_EQ(InGame({"status"}).output,
              "1. Green hats\n   packs/000000b1.pack\n   packs/000000c2.pack\n   sound/Stage01.udas\n   st01.evd\n"
              "   archives/cam01.evd\n   extra/new.txt\n   models/readme.txt\n");

    const RunResult removed = InGame({"remove", "Green hats"});
    ASSERT_EQ(removed.exitCode, 0) << removed.errors;
    EXPECT_EQ(Files(dir_ / "game"), Files(dir_ / "original"));
    EXPECT_EQ(InGame({"status"}).output, "No mods are applied.\n");
    // Only the state is left in karstmod's folder.
    const auto own = Files(dir_ / "game/.karstmod");
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own.begin()->first, "state.txt");
}

// The package as a player downloads it: a zip of its folder, with the folder at the
// zip's root (as Explorer's "Compressed (zipped) folder" makes it) or its files there.
TEST_F(Karstmod, AppliesAZipOfThePackage) {
    Modded("a", {{"st01.evd", SetMember(0, Bytes(40, 0xA0))}, {"sound/Stage01.udas", SetMember(1, Bytes(9, 3))}});
    MakePackage("a", "green");
    for (const bool folderAtRoot : {true, false}) {
        SCOPED_TRACE(folderAtRoot ? "folder at the root" : "files at the root");
        std::vector<test::ZipEntry> entries;
        // With the folder at the root, the zip starts with a directory entry for it, as an
        // archiver that zips a folder writes.
        if (folderAtRoot) entries.emplace_back("green/");
        for (const auto& file : fs::directory_iterator(dir_ / "green")) {
            const std::string name = file.path().filename().string();
            // Each file of the package is stored compressed under its plain name or under green/.
            entries.push_back(test::ZipEntry((folderAtRoot ? "green/" : "") + name, dir_.Read("green/" + name)).Deflated());
        }
        dir_.Write("green.zip", test::BuildZip(entries).bytes);
        // The game folder is rebuilt for each zip layout, since FreshGame cannot copy over an
        // existing folder.
        fs::remove_all(dir_ / "game");
        FreshGame();
        const RunResult applied = InGame({"apply", "green.zip"});
        ASSERT_EQ(applied.exitCode, 0) << applied.errors;
        EXPECT_EQ(Files(dir_ / "game"), Files(dir_ / "a"));
        // Without --name, make names the mod after its -o operand ("a.mod" appears in status
        // below), so the mod is removed as "green" whatever the zip is called.
        EXPECT_EQ(InGame({"remove", "green"}).exitCode, 0);
        EXPECT_EQ(Files(dir_ / "game"), Files(dir_ / "original"));
    }
}

TEST_F(Karstmod, ModsOfOtherMembersStackInEitherOrderAndComeOffAlone) {
    // The original archive is kept to build the expected result of both edits made by hand.
    const Bytes st01 = dir_.Read("original/st01.evd");
    Modded("a", {{"st01.evd", SetMember(0, Bytes(40, 0xA0))}});
    Modded("b", {{"st01.evd", SetMember(3, Bytes(77, 0xB0))}});
    MakePackage("a", "pkg-a");
    MakePackage("b", "pkg-b");
    // Either order of applying must give exactly this archive, byte for byte.
    const Bytes both = Repacked(st01, "st01.evd", [](members::Folder& files, const members::Extraction& extraction) {
        SetMember(0, Bytes(40, 0xA0))(files, extraction);
        SetMember(3, Bytes(77, 0xB0))(files, extraction);
    });
    for (const auto& order : {std::vector<std::string>{"pkg-a", "pkg-b"}, std::vector<std::string>{"pkg-b", "pkg-a"}}) {
        SCOPED_TRACE(order[0] + " first");
        fs::remove_all(dir_ / "game");
        FreshGame();
        for (const auto& name : order) ASSERT_EQ(InGame({"apply", name}).exitCode, 0);
        EXPECT_EQ(dir_.Read("game/st01.evd"), both);
        // check compares packages only and needs no game folder.
        EXPECT_EQ(RunKarstmod({"check", "pkg-a", "pkg-b"}, dir_.path()).output, "No member is changed by two packages.\n");
        ASSERT_EQ(InGame({"remove", order[0]}).exitCode, 0);
        // Removing the first-applied mod leaves exactly the archive the other mod's repack gave.
        EXPECT_EQ(dir_.Read("game/st01.evd"), dir_.Read(order[1] == "pkg-a" ? "a/st01.evd" : "b/st01.evd"));
        ASSERT_EQ(InGame({"remove", order[1]}).exitCode, 0);
        EXPECT_EQ(Files(dir_ / "game"), Files(dir_ / "original"));
    }
}

TEST_F(Karstmod, RefusesAConflictOrAnUnexpectedMemberBeforeWritingAnything) {
    Modded("a", {{"st01.evd", SetMember(0, Bytes(40, 0xA0))}});
    // "alike" sets member 0 to the same 40 bytes as "a" and also edits st02.evd.
    Modded("alike", {{"st01.evd", SetMember(0, Bytes(40, 0xA0))}, {"st02.evd", SetMember(1, Bytes(9, 1))}});
    // "c" sets the same member to 41 different bytes.
    Modded("c", {{"st01.evd", SetMember(0, Bytes(41, 0xC0))}});
    for (const std::string name : {"a", "alike", "c"}) MakePackage(name, name + ".mod");
    const auto original = members::Extract(members::Format::kCutscene, "st01.evd", dir_.Read("original/st01.evd"));
    const std::string member = Plain(original, 0);

    // Every pair that touches one member is reported. Identical bytes count as "alike" but still
    // make check exit 1.
    const RunResult check = RunKarstmod({"check", "a.mod", "alike.mod", "c.mod"}, dir_.path());
    EXPECT_EQ(check.exitCode, 1);
    EXPECT_EQ(check.output, "a.mod and alike.mod change member " + member + " of st01.evd alike\n" +
                                "a.mod and c.mod change member " + member + " of st01.evd differently\n" +
                                "alike.mod and c.mod change member " + member + " of st01.evd differently\n");

    FreshGame();
    ASSERT_EQ(InGame({"apply", "a.mod"}).exitCode, 0);
    ASSERT_EQ(InGame({"apply", "alike.mod"}).exitCode, 0);  // the same bytes: taken
    const auto before = Files(dir_ / "game");
    // The state file is kept so the refused apply can be shown to leave it unchanged as well.
    const auto state = dir_.Read("game/.karstmod/state.txt");
    const RunResult conflict = InGame({"apply", "c.mod"});
    EXPECT_EQ(conflict.exitCode, 1);
    // The conflict names the applied mod that first changed the member.
    EXPECT_EQ(conflict.errors, "Error: member " + member + " of st01.evd was changed to other bytes by the applied mod \"a.mod\"\n");
    EXPECT_EQ(Files(dir_ / "game"), before);
    EXPECT_EQ(dir_.Read("game/.karstmod/state.txt"), state);

    // A player's archive whose member differs from the one the mod replaces; members
    // the mod does not touch may differ and are kept as they are.
    fs::remove_all(dir_ / "game");
    FreshGame();
    // The player's archive differs in member 0, which c replaces, and in member 2, which c does
    // not touch.
    const Bytes theirs = Repacked(dir_.Read("original/st01.evd"), "st01.evd", [](members::Folder& files, const members::Extraction& extraction) {
        SetMember(0, Bytes(5, 0x11))(files, extraction);
        SetMember(2, Bytes(6, 0x22))(files, extraction);
    });
    dir_.Write("game/st01.evd", theirs);
    const RunResult refused = InGame({"apply", "c.mod"});
    EXPECT_EQ(refused.exitCode, 1);
    // The expected hash is that of the original member and the found one that of the player's 5
    // bytes.
    EXPECT_EQ(refused.errors, "Error: member " + member + " of st01.evd is not the one the mod replaces (expected " +
                                  mod::HashText(mod::HashOf(original.files.at(member))) +
                                  ", found " + mod::HashText(mod::HashOf(Bytes(5, 0x11))) + ")\n");
    EXPECT_EQ(dir_.Read("game/st01.evd"), theirs);
    // A refused apply on a fresh game writes no state file at all.
    EXPECT_FALSE(dir_.Exists("game/.karstmod/state.txt"));
    // Now only the untouched member 2 differs, so apply goes ahead and keeps the player's bytes
    // there.
    dir_.Write("game/st01.evd", Repacked(dir_.Read("original/st01.evd"), "st01.evd", SetMember(2, Bytes(6, 0x22))));
    ASSERT_EQ(InGame({"apply", "c.mod"}).exitCode, 0);
    const auto applied = members::Extract(members::Format::kCutscene, "st01.evd", dir_.Read("game/st01.evd"));
    EXPECT_EQ(applied.files.at(Plain(applied, 0)), Bytes(41, 0xC0));
    EXPECT_EQ(applied.files.at(Plain(applied, 2)), Bytes(6, 0x22));
}

TEST_F(Karstmod, LeavesAFileChangedSinceItWroteItAlone) {
    Modded("a", {{"st01.evd", SetMember(0, Bytes(40, 0xA0))}});
    MakePackage("a", "a.mod");
    FreshGame();
    ASSERT_EQ(InGame({"apply", "a.mod"}).exitCode, 0);
    // The file gets another archive's bytes, so it no longer holds what apply wrote.
    dir_.Write("game/st01.evd", dir_.Read("original/st02.evd"));
    EXPECT_EQ(InGame({"status"}).output,
              "1. a.mod\n   st01.evd\n"
              "Changed since karstmod wrote them (apply and remove leave them alone until they are put back):\n"
              "   st01.evd\n");
    const RunResult removed = InGame({"remove", "a.mod"});
    // Remove refuses with exit 1 and leaves the player's file as it is.
    EXPECT_EQ(removed.exitCode, 1);
    EXPECT_TRUE(removed.errors.starts_with("Error: st01.evd was changed since karstmod wrote it; nothing was written\n"))
        << removed.errors;
    EXPECT_EQ(dir_.Read("game/st01.evd"), dir_.Read("original/st02.evd"));
}

TEST_F(Karstmod, RefusesHostilePackagesBeforeWritingAnything) {
    Modded("a", {{"sound/Stage01.udas", SetMember(0, Bytes{1, 2, 3})}});
    MakePackage("a", "good");
    const std::string manifest = dir_.ReadText("good/manifest.txt");
    const auto line = manifest.find("put ");
    // Each case copies the good package and spoils one thing in it. The mod's one data file holds
    // the 3 bytes {1, 2, 3}, so "12" fails the size check and "abc" fails the byte check.
    const struct {
        std::string name;
        std::function<void(const fs::path&)> spoil;
        std::string error;
    } cases[] = {
        {"path outside the game folder",
         [&](const fs::path& p) {
             std::string text = manifest;
             text.replace(text.find("sound/Stage01.udas"), 18, "../sound/Stage01.udas");
             std::ofstream(p / "manifest.txt", std::ios::binary) << text;
         },
         "line 3: \"../sound/Stage01.udas\" is not a path inside the folder"},
        {"data shorter than the manifest says",
         [&](const fs::path& p) { std::ofstream(p / "member-0001.bin", std::ios::binary) << "12"; },
         "member-0001.bin is missing or not of the size its manifest gives"},
        {"data of other bytes", [&](const fs::path& p) { std::ofstream(p / "member-0001.bin", std::ios::binary) << "abc"; },
         "member-0001.bin does not hold the bytes the manifest gives"},
        {"no manifest", [&](const fs::path& p) { fs::remove(p / "manifest.txt"); }, "it holds no manifest.txt"},
        {"another version",
         [&](const fs::path& p) {
             std::string text = manifest;
             // 18 is the length of "karstmod package 1", so only the version line is replaced.
             text.replace(0, 18, "karstmod package 9");
             std::ofstream(p / "manifest.txt", std::ios::binary) << text;
         },
         "a package of another version"},
        {"a change before its archive",
         [&](const fs::path& p) {
             std::string text = manifest;
             // Copies the first "put " line with its newline and inserts it before the first
             // "archive" in the manifest.
             text.insert(manifest.find("archive"), text.substr(line, text.find('\n', line) + 1 - line));
             std::ofstream(p / "manifest.txt", std::ios::binary) << text;
         },
         "a change before its archive"},
    };
    FreshGame();
    const auto before = Files(dir_ / "game");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir_ / "bad");
        // Each case starts from an unspoiled copy, since "bad" was removed first.
        fs::copy(dir_ / "good", dir_ / "bad");
        c.spoil(dir_ / "bad");
        const RunResult result = InGame({"apply", "bad"});
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_TRUE(result.errors.starts_with("Error: ")) << result.errors;
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
        // Whatever the refusal, the game's files and its state stay as before.
        EXPECT_EQ(Files(dir_ / "game"), before);
        EXPECT_FALSE(dir_.Exists("game/.karstmod/state.txt"));
    }
}

TEST_F(Karstmod, CommandLineMistakesAndMissingInputsExitWithTwo) {
    // Each case must exit 2 and print nothing on the output stream. For an unreadable package only
    // the "Error: " prefix is pinned.
    const struct {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{}, "Error: no command\n"},
        {{"unpack"}, "Error: \"unpack\" is not a command\n"},
        {{"make", "original", "original"}, "Error: make needs -o PACKAGE\n"},
        {{"apply"}, "Error: apply takes 1 operand\n"},
        {{"status", "--name", "x"}, "Error: \"--name\" is not an option of status\n"},
        {{"apply", "pkg", "--game"}, "Error: --game needs a value\n"},
        {{"apply", "no-such-package"}, "Error: "},
        {{"make", "original", "no-such-folder", "-o", "p"}, "Error: Couldn't list no-such-folder\n"},
        {{"status", "--game", "no-such-folder"}, "Error: Couldn't open the game folder no-such-folder\n"},
    };
    for (const auto& c : cases) {
        const RunResult result = RunKarstmod(c.args, dir_.path());
        EXPECT_EQ(result.exitCode, 2) << c.error;
        EXPECT_TRUE(result.errors.starts_with(c.error)) << result.errors;
        EXPECT_EQ(result.output, "");
    }
    // Removing a mod that is not applied is a refusal, exit 1, not a usage error.
    EXPECT_EQ(RunKarstmod({"remove", "nothing", "--game", "original"}, dir_.path()).exitCode, 1);
}

// A run stopped after any number of changes (nothing after the n-th reaches the disk),
// then any next run: every file is as before the run or as after it, all of them alike,
// and status tells which.
TEST_F(Karstmod, ARunStoppedAfterAnyChangeIsFinishedOrUndoneByTheNext) {
    // A smaller game folder: each stop point starts from a copy of it.
    for (const char* unused : {"packs", "archives", "st02.evd", "st03.evd"}) fs::remove_all(dir_ / "original" / unused);
    Modded("a", {{"st01.evd", SetMember(0, Bytes(40, 0xA0))}, {"sound/Stage01.udas", SetMember(0, Bytes{1, 2})}});
    Modded("b", {{"st01.evd", SetMember(3, Bytes(77, 0xB0))}});
    dir_.WriteText("b/models/readme.txt", "other notes\n");
    MakePackage("a", "pkg-a");
    MakePackage("b", "pkg-b");
    // The runs below call Run in this process with a chosen Disk, so a FreezingDisk can stop
    // writes partway.
    const Console console = Console::Silent("karstmod");
    // The path is made absolute because an in-process run keeps the test's own working folder. An
    // Error escaping Run counts as -1, so only Frozen() tells a stopped run from a finished one.
    const auto run = [&](Disk& disk, std::vector<std::string> args) {
        args.insert(args.end(), {"--game", (dir_ / "game").string()});
        try {
            return karstmod::Run(args, disk, console);
        } catch (const Error&) {
            return -1;
        }
    };
    // Each run of this sequence, stopped at every point.
    const std::vector<std::vector<std::string>> runs{{"apply", (dir_ / "pkg-a").string()},
                                                     {"apply", (dir_ / "pkg-b").string()},
                                                     {"remove", "pkg-a"},
                                                     {"remove", "pkg-b"}};
    fs::remove_all(dir_ / "game");
    FreshGame();
    for (const auto& args : runs) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const auto before = Files(dir_ / "game");
        fs::copy(dir_ / "game", dir_ / "saved", fs::copy_options::recursive);
        // The uninterrupted run gives the expected files, and "done" keeps its .karstmod as the
        // reference state.
        ASSERT_EQ(run(RealDisk(), args), 0);
        const auto after = Files(dir_ / "game");
        fs::remove_all(dir_ / "done");
        fs::copy(dir_ / "game", dir_ / "done", fs::copy_options::recursive);
        // budget counts the changes allowed to reach the disk. It rises from 0 until a run
        // finishes without being frozen, and then equals the number of changes that run makes.
        std::uint64_t budget = 0;
        for (;; ++budget) {
            fs::remove_all(dir_ / "game");
            fs::copy(dir_ / "saved", dir_ / "game", fs::copy_options::recursive);
            karstkit::testing::FreezingDisk frozen(budget);
            const int code = run(frozen, args);
            if (!frozen.Frozen()) {
                EXPECT_EQ(code, 0);
                break;
            }
            // The next run, whatever it is, first finishes or undoes the stopped one.
            ASSERT_EQ(run(RealDisk(), {"status"}), 0) << "stopped after " << budget;
            const auto now = Files(dir_ / "game");
            // The whole folder is compared at once, so a mix of old and new files fails.
            EXPECT_TRUE(now == before || now == after) << "stopped after " << budget << " changes";
            // Nothing of the stopped run is left beside the archives either.
            for (const auto& entry : fs::recursive_directory_iterator(dir_ / "game")) {
                // No file whose name contains "karstmod-new" may be left anywhere in the folder.
                EXPECT_EQ(entry.path().filename().string().find("karstmod-new"), std::string::npos)
                    << entry.path() << " after " << budget;
            }
            // And the game folder goes on from there as from a run that was never stopped.
            if (now == before) {
                ASSERT_EQ(run(RealDisk(), args), 0);
            }
            EXPECT_EQ(Files(dir_ / "game"), after) << "stopped after " << budget;
            // karstmod's own state must match the uninterrupted run's too, not only the game's
            // files.
            EXPECT_EQ(Files(dir_ / "game/.karstmod"), Files(dir_ / "done/.karstmod"));
        }
        // More than 5 changes ensures that several distinct stop points were exercised.
        EXPECT_GT(budget, 5u);
        std::printf("%s: stopped after each of its %llu changes\n", args[0].c_str(), static_cast<unsigned long long>(budget));
        fs::remove_all(dir_ / "game");
        // The uninterrupted result becomes the starting folder of the next run in the sequence.
        fs::rename(dir_ / "done", dir_ / "game");
        fs::remove_all(dir_ / "saved");
    }
    // After both removes, the folder is the original again.
    EXPECT_EQ(Files(dir_ / "game"), Files(dir_ / "original"));
}

// The program killed outright (SIGKILL, TerminateProcess) at moments spread over its
// run, then run again: every file as before or as after, all alike.
TEST_F(Karstmod, AKilledRunIsFinishedOrUndoneByTheNext) {
    // The 5000-byte member makes this apply write more than the small edits elsewhere.
    Modded("a", {{"st01.evd", SetMember(0, Bytes(40, 0xA0))},
                 {"st02.evd", SetMember(1, Bytes(5000, 0xA1))},
                 {"packs/000000b1.pack", SetMember(2, Bytes(64, 0x77))}});
    MakePackage("a", "pkg-a");
    FreshGame();
    const auto before = Files(dir_ / "game");
    ASSERT_EQ(InGame({"apply", "pkg-a"}).exitCode, 0);
    const auto after = Files(dir_ / "game");
    // These counts are only printed, not checked, since where a kill lands depends on timing.
    int killed = 0, finished = 0, undone = 0;
    for (const int ms : {1, 3, 10, 20, 30, 45, 60, 80, 120, 200, 400}) {
        SCOPED_TRACE(std::to_string(ms) + " ms");
        fs::remove_all(dir_ / "game");
        FreshGame();
        test::RunOptions options;
        // Each run is given a time limit, and timedOut tells whether it was stopped before it
        // ended.
        options.limit = std::chrono::milliseconds(ms);
        const RunResult run = test::Run(TOOL_PATH, {"apply", "pkg-a", "--game", "game"}, dir_.path(), options);
        killed += run.timedOut ? 1 : 0;
        const RunResult next = InGame({"status"});
        EXPECT_EQ(next.exitCode, 0) << next.errors;
        // The next run reports a recovery on its error stream.
        finished += next.errors.find("finished an interrupted run") != std::string::npos ? 1 : 0;
        undone += next.errors.find("undid an interrupted run") != std::string::npos ? 1 : 0;
        const auto now = Files(dir_ / "game");
        EXPECT_TRUE(now == before || now == after);
        // Status must agree with whichever state the folder ended in.
        EXPECT_EQ(next.output, now == before ? "No mods are applied.\n"
                                             : "1. pkg-a\n   packs/000000b1.pack\n   st01.evd\n   st02.evd\n");
    }
    std::printf("killed %d of 11 runs before they ended; the next run finished %d and undid %d of them\n", killed,
                finished, undone);
}

}  // namespace
