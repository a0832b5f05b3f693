// karst sheet end to end: the tiles are the packs' entries in order, with the facts of
// each texture, the dummies and the cutscenes that name them; the page opens in a real
// browser with every picture; damaged textures get their reasons; bad arguments and
// outputs are refused without touching a file; the page is replaced in one step.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "archives.hpp"
#include "commands.hpp"
#include "fault_disk.hpp"
#include "game_samples.hpp"
#include "json.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/pack_layout.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/texture_layout.hpp"
#include "karstkit_test.hpp"
#include "program.hpp"
#include "sheet.hpp"
#include "texture_samples.hpp"

using karstkit::test::Bytes;
using karstkit::test::ScratchDir;
namespace fs = std::filesystem;

namespace {

karstkit::test::RunResult Karst(const std::vector<std::string>& args, const fs::path& cwd) {
    return karstkit::test::Run(KARST_PATH, args, cwd);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The sample game folder after the model update: packs a0 and b1 unpacked beside
// their pack files, the textures of the replaced texture lists turned into dummies.
void UpdatedGame(const ScratchDir& dir) {
    karstkit::samples::WriteGameSample(dir.path());
    for (const char* packFile : {"000000a0.pack.yz2", "000000b1.pack"}) {
        ASSERT_EQ(karstkit::test::Run(PACKWRIGHT_PATH, {"-x", packFile}, dir / "packs").exitCode, 0);
    }
    ASSERT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-x", "models", "packs"}, dir.path(), "\n").exitCode, 0);
}

// The JSON object of each entry of `--json` output, by input and in entry order.
std::map<std::string, std::vector<std::string>> EntriesByInput(const std::string& json) {
    std::map<std::string, std::vector<std::string>> entries;
    const std::string inputKey = "{\"input\":\"", entryKey = "{\"entry\":";
    for (auto at = json.find(inputKey); at != std::string::npos;) {
        const auto next = json.find(inputKey, at + 1);
        const std::string chunk = json.substr(at, next == std::string::npos ? std::string::npos : next - at);
        auto& list = entries[chunk.substr(inputKey.size(), chunk.find('"', inputKey.size()) - inputKey.size())];
        for (auto entry = chunk.find(entryKey); entry != std::string::npos;) {
            const auto after = chunk.find(entryKey, entry + 1);
            list.push_back(chunk.substr(entry, after == std::string::npos ? std::string::npos : after - entry));
            entry = after;
        }
        at = next;
    }
    return entries;
}

std::set<std::size_t> EntriesWith(const std::vector<std::string>& entries, const std::string& part) {
    std::set<std::size_t> found;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].find(part) != std::string::npos) found.insert(i);
    }
    return found;
}

Bytes PackOf(std::uint32_t packId, const std::vector<Bytes>& files) {
    std::vector<std::uint64_t> sizes;
    for (const auto& file : files) sizes.push_back(file.size());
    Bytes pack = karstkit::pack::BuildHeader(packId, sizes);
    for (const auto& file : files) {
        const auto record = karstkit::pack::EntryRecord(static_cast<std::uint32_t>(file.size()), packId,
                                                     file.size() > 2 && file[2] == 2 ? 0 : 1);
        pack.insert(pack.end(), record.begin(), record.end());
        pack.insert(pack.end(), file.begin(), file.end());
    }
    return pack;
}

// ---------------------------------------------------------------- the facts

TEST(KarstSheet, TilesAreTheEntriesWithTheirFactsDummiesAndCutscenes) {
    ScratchDir dir;
    UpdatedGame(dir);
    const auto before = dir.Tree();
    const auto run = Karst({"sheet", "packs", "--cutscenes", ".", "--json"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(dir.Tree(), before);  // --json alone writes nothing

    // A pack beside its unpacked folder is shown as the folder; the third pack as it is.
    const auto entries = EntriesByInput(run.output);
    ASSERT_EQ(entries.size(), 3u) << run.output;
    const auto& a0 = entries.at("packs/000000a0");
    const auto& b1 = entries.at("packs/000000b1");
    const auto& c2 = entries.at("packs/000000c2.pack");
    ASSERT_EQ(a0.size(), 6u);
    ASSERT_EQ(b1.size(), 4u);

    // The dummies are the textures the update replaced, and the sample pack's own one.
    const auto replaced = karstkit::samples::GameReplacedTextures();
    EXPECT_EQ(EntriesWith(a0, "\"dummy\":true"), std::set<std::size_t>(replaced[0].numbers.begin(), replaced[0].numbers.end()));
    EXPECT_EQ(EntriesWith(b1, "\"dummy\":true"), std::set<std::size_t>(replaced[1].numbers.begin(), replaced[1].numbers.end()));
    EXPECT_EQ(EntriesWith(c2, "\"dummy\":true"), (std::set<std::size_t>{9}));
    // Named: st01's list (a0: 1, 3 and 3 again), st02's (b1: 0, 2), st03's (a0: 4).
    EXPECT_EQ(EntriesWith(a0, "\"namedBy\":[{"), (std::set<std::size_t>{1, 3, 4}));
    EXPECT_EQ(EntriesWith(b1, "\"namedBy\":[{"), (std::set<std::size_t>{0, 2}));
    EXPECT_TRUE(EntriesWith(c2, "\"namedBy\":[{").empty());
    EXPECT_EQ(Count(a0[3], "\"archive\":\"st01.evd\""), 2u) << a0[3];
    EXPECT_NE(a0[4].find("\"archive\":\"st03.evd\""), std::string::npos) << a0[4];

    // The pack's entries in order, each described as the texture itself.
    const auto samples = karstkit::samples::TextureSamples();
    ASSERT_EQ(c2.size(), samples.size());
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const auto description = karstkit::texture::Describe(samples[i].bytes);
        EXPECT_NE(c2[i].find("\"format\":" + karstkit::json::Quote(description.format)), std::string::npos) << c2[i];
        const std::string name = karstkit::pack::EntryFileName("x", static_cast<std::uint32_t>(i),
                                                            std::span(samples[i].bytes).first(4));
        EXPECT_NE(c2[i].find("\"name\":\"" + std::string(karstkit::LastComponent(name)) + "\""), std::string::npos) << c2[i];
        EXPECT_NE(c2[i].find("\"size\":" + std::to_string(samples[i].bytes.size())), std::string::npos) << c2[i];
        EXPECT_EQ(c2[i].find("\"problem\":null") != std::string::npos, description.Drawable()) << c2[i];
    }
}

// ---------------------------------------------------------------- a real browser

TEST(KarstSheet, OpensInABrowserWithEveryPicture) {
    if (karstkit::test::kWindows) GTEST_SKIP() << "the browser check runs in the Linux build (no browser under wine)";
    const fs::path browser = "/usr/bin/chromium";
    if (!fs::exists(browser)) GTEST_SKIP() << "no browser: /usr/bin/chromium is not installed";
    ScratchDir dir;
    UpdatedGame(dir);
    const auto run = Karst({"sheet", "packs", "-o", "sheet.html", "--cutscenes", "."}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "Wrote sheet.html (22 textures)\n"
                          "22 textures: 5 dummies, 2 without a picture, 17 named by no cutscene\n");

    // The page with a script that, once everything has loaded, writes what it finds.
    const std::string page = dir.ReadText("sheet.html");
    dir.WriteText("probe.html", page + R"(<script>
addEventListener('load', () => {
  const images = [...document.images];
  const verdict = document.createElement('pre');
  verdict.id = 'verdict';
  verdict.textContent = 'tiles=' + document.querySelectorAll('figure.tile').length + ' images=' + images.length +
      ' decoded=' + images.filter((image) => image.complete && image.naturalWidth > 0).length;
  document.body.appendChild(verdict);
});
</script>
)");
    const std::vector<std::string> headless{"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                                            "--no-first-run", "--disable-background-networking",
                                            "--disable-component-update", "--disable-sync", "--hide-scrollbars"};
    karstkit::test::RunOptions options;
    options.limit = std::chrono::seconds(60);
    auto args = headless;
    args.push_back("--user-data-dir=" + (dir / "profile-dom").string());
    args.push_back("--dump-dom");
    args.push_back("file://" + (dir / "probe.html").string());
    const auto dom = karstkit::test::Run(browser, args, dir.path(), options);
    ASSERT_EQ(dom.exitCode, 0);
    // 22 entries; the two textures that cannot be drawn have no picture.
    EXPECT_NE(dom.output.find("id=\"verdict\">tiles=22 images=20 decoded=20<"), std::string::npos)
        << dom.output.substr(std::min(dom.output.size(), dom.output.rfind("<pre") == std::string::npos ? dom.output.size() : dom.output.rfind("<pre")));
    EXPECT_EQ(Count(page, "<figure"), 22u);

    const fs::path screenshot = fs::path(KARSTKIT_BUILD_DIR) / "sheet-screenshot.png";
    fs::remove(screenshot);
    args = headless;
    args.push_back("--user-data-dir=" + (dir / "profile-shot").string());
    args.push_back("--window-size=1280,900");
    args.push_back("--screenshot=" + screenshot.string());
    args.push_back("file://" + (dir / "sheet.html").string());
    EXPECT_EQ(karstkit::test::Run(browser, args, dir.path(), options).exitCode, 0);
    EXPECT_TRUE(fs::exists(screenshot) && fs::file_size(screenshot) > 1000) << screenshot;
}

// ---------------------------------------------------------------- damaged textures

TEST(KarstSheet, TexturesThatCannotBeDrawnGetTheirReasons) {
    ScratchDir dir;
    const auto samples = karstkit::samples::TextureSamples(64);
    dir.Write("000000d4/0000.dds", samples[11].bytes);  // DXT5 cut short
    dir.Write("000000d4/0001.tga", {});
    dir.Write("000000d4/0002.bin", karstkit::test::ToBytes("no image at all"));
    dir.Write("000000d4/0003.dds", samples[0].bytes);
    Bytes huge;
    karstkit::samples::AppendDdsHeader(huge, 100000, 100000, 0, 1, {0x4, karstkit::samples::DdsFourCc("DXT1")});
    huge.resize(huge.size() + 64);
    dir.Write("000000d4/0004.dds", huge);
    dir.Write("000000d4/0005.tga", {karstkit::cutscene::kDummyTexture.begin(), karstkit::cutscene::kDummyTexture.end()});

    const auto run = Karst({"sheet", "000000d4", "-o", "sheet.html", "--json"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const auto entries = EntriesByInput(run.output).at("000000d4");
    ASSERT_EQ(entries.size(), 6u);
    const std::vector<std::string> reasons{"\"problem\":\"truncated data: ", "\"problem\":\"empty file\"",
                                           "\"problem\":\"not a DDS or TGA image\"", "\"problem\":null",
                                           "\"problem\":\"dimensions too large: 100000 x 100000\"", "\"problem\":null"};
    for (std::size_t i = 0; i < entries.size(); ++i) EXPECT_NE(entries[i].find(reasons[i]), std::string::npos) << entries[i];
    EXPECT_NE(entries[5].find("\"dummy\":true"), std::string::npos);
    const std::string page = dir.ReadText("sheet.html");
    EXPECT_EQ(Count(page, "<figure"), 6u);
    EXPECT_EQ(Count(page, "<img "), 2u);
    EXPECT_EQ(Count(page, "class=\"why\""), 4u);
}

// ---------------------------------------------------------------- arguments and outputs

TEST(KarstSheet, NothingReadableAndOutputsOverInputsAreRefusedUntouched) {
    ScratchDir dir;
    karstkit::samples::WriteGameSample(dir.path());
    ASSERT_EQ(karstkit::test::Run(PACKWRIGHT_PATH, {"-x", "000000a0.pack.yz2"}, dir / "packs").exitCode, 0);
    fs::create_directory(dir / "empty");
    dir.Write("bad.pack", Bytes{1, 2, 3});
    dir.Write("old.html/000000c2.pack", dir.Read("packs/000000c2.pack"));  // a folder of packs, named like a page
    const auto before = [&] {
        std::map<std::string, Bytes> files;
        for (const auto& path : dir.Tree()) {
            if (fs::is_regular_file(dir / path)) files[path] = dir.Read(path);
        }
        return std::make_pair(dir.Tree(), files);
    }();
    const std::vector<std::vector<std::string>> cases{
        // nothing readable
        {"sheet", "missing.pack", "-o", "s.html"}, {"sheet", "missing", "-o", "s.html"},
        {"sheet", "empty", "-o", "s.html"}, {"sheet", "st01.evd", "-o", "s.html"}, {"sheet", "bad.pack", "-o", "s.html"},
        // bad arguments
        {"sheet", "packs"}, {"sheet", "-o", "s.html"}, {"sheet", "packs", "-o"}, {"list", "st01.evd", "-o", "s.html"},
        // pages over archives, packs and inputs, or inside a folder that Packwright -c packs
        {"sheet", "packs", "-o", "s.txt"}, {"sheet", "packs", "-o", "st01.evd"},
        {"sheet", "packs", "-o", "packs/000000b1.pack"}, {"sheet", "packs", "-o", "packs/000000a0/sheet.html"},
        {"sheet", "packs/000000a0", "-o", "packs/000000a0/sub/sheet.html"}, {"sheet", "old.html", "-o", "old.html"},
        {"sheet", "packs", "old.html", "-o", "./old.html"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Karst(args, dir.path()).exitCode, 2) << ::testing::PrintToString(args);
    }
    const auto after = [&] {
        std::map<std::string, Bytes> files;
        for (const auto& path : dir.Tree()) {
            if (fs::is_regular_file(dir / path)) files[path] = dir.Read(path);
        }
        return std::make_pair(dir.Tree(), files);
    }();
    EXPECT_EQ(after.first, before.first);
    EXPECT_TRUE(after.second == before.second);
    // Among readable inputs an unreadable one is told, and the page still written.
    const auto mixed = Karst({"sheet", "packs/000000c2.pack", "bad.pack", "-o", "s.html"}, dir.path());
    EXPECT_EQ(mixed.exitCode, 2);
    EXPECT_NE(dir.ReadText("s.html").find("bad.pack is not a valid pack: "), std::string::npos);
}

// karst in this process on `disk`, its error ending as the program frame gives it.
int KarstOn(karstkit::Disk& disk, const std::vector<std::string>& args) {
    try {
        return karstkit::cli::Run(args, disk, karstkit::Console::Silent());
    } catch (const karstkit::Error& error) {
        karstkit::cli::ReportError(error);
        return karstkit::cli::kErrorScreen.exitCode;
    }
}

// A failure anywhere on the way leaves the old page and no temporary file; a complete
// page replaces it.
TEST(KarstSheet, ThePageIsReplacedOnlyWhenComplete) {
    ScratchDir dir;
    dir.Write("000000c2.pack", karstkit::samples::MakeTexturePack(0xC2, 32));
    dir.WriteText("sheet.html", "the old page");
    const std::vector<std::string> args{"sheet", (dir / "000000c2.pack").string(), "-o", (dir / "sheet.html").string()};
    for (const auto fault : {karstkit::testing::Fault::kCreate, karstkit::testing::Fault::kWrite, karstkit::testing::Fault::kRename}) {
        karstkit::testing::FaultDisk disk(fault);
        EXPECT_EQ(KarstOn(disk, args), 2) << karstkit::testing::FaultName(fault);
        EXPECT_TRUE(disk.Failed());
        EXPECT_EQ(dir.ReadText("sheet.html"), "the old page");
        EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000c2.pack", "sheet.html"}));
    }
    EXPECT_EQ(KarstOn(karstkit::RealDisk(), args), 0);
    EXPECT_EQ(dir.ReadText("sheet.html").rfind("<!DOCTYPE html>", 0), 0u);
    EXPECT_EQ(dir.Tree(), (std::vector<std::string>{"000000c2.pack", "sheet.html"}));
}

// The page goes into no folder that Packwright -c would pack as entries, however the
// path reaches it, and is refused before any input is read.
TEST(KarstSheet, NoPageGoesIntoAFolderThatPackwrightPacks) {
    ScratchDir dir;
    dir.Write("000000b1.pack", karstkit::samples::MakeTexturePack(0xB1, 32));
    fs::create_directories(dir / "000000b1" / "sub");
    fs::create_directories(dir / "0000abcd old");
    fs::create_directories(dir / "mods");
    struct Case { std::string page; std::string folder; };
    std::vector<Case> cases{{"000000b1/sheet.html", "000000b1"},
                            {"000000b1/sub/sheet.html", "000000b1"},
                            {"0000abcd old/sheet.html", "0000abcd old"},
                            {"mods/../000000b1/sub/../sheet.html", "000000b1"}};
    if (!karstkit::test::kWindows) {
        // Links are followed: "deep/.." is the folder above the link's target.
        fs::create_directory_symlink("000000b1", dir / "view");
        fs::create_directory_symlink("000000b1/sub", dir / "deep");
        cases.push_back({"view/sheet.html", "000000b1"});
        cases.push_back({"deep/../sheet.html", "000000b1"});
    }
    const auto before = dir.Tree();
    const auto slashes = [](std::string text) {
        std::replace(text.begin(), text.end(), '\\', '/');
        return text;
    };
    for (const auto& c : cases) {
        // A missing input too: the page is refused before it would be read.
        const std::string page = (dir / c.page).string();
        const std::vector<std::string> args{"sheet", (dir / "missing.pack").string(), (dir / "000000b1.pack").string(),
                                            "-o", page};
        try {
            karstkit::cli::Run(args, karstkit::RealDisk(), karstkit::Console::Silent());
            ADD_FAILURE() << c.page << " was not refused";
        } catch (const karstkit::Error& error) {
            EXPECT_EQ(slashes(error.what()),
                      slashes(page + " lies in the folder " + (dir / c.folder).string() +
                              ", whose every file Packwright -c packs (its name begins with eight hexadecimal digits); "
                              "write the page elsewhere"));
        }
        EXPECT_EQ(dir.Tree(), before) << c.page;
    }

    // As a modder types it: the page beside the pack folder, and the current folder in it.
    const auto refused = Karst({"sheet", "000000b1.pack", "-o", "000000b1/sheet.html"}, dir.path());
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.output, "");
    EXPECT_EQ(Karst({"sheet", "../../000000b1.pack", "-o", "sheet.html"}, dir / "000000b1" / "sub").exitCode, 2);
    EXPECT_EQ(dir.Tree(), before);
    // A page named like a pack folder, or reached through one and out again, is written.
    for (const char* page : {"000000b1 sheet.html", "000000b1/../b1.html"}) {
        const auto written = Karst({"sheet", "000000b1.pack", "-o", page}, dir.path());
        EXPECT_EQ(written.exitCode, 0) << page;
    }
    EXPECT_TRUE(dir.Exists("000000b1 sheet.html"));
    EXPECT_TRUE(dir.Exists("b1.html"));
}

// An unpacked folder that Packwright -c would refuse says why on the sheet, and its
// tiles show where each file would go.
TEST(KarstSheet, AFolderThatCreationRefusesSaysWhy) {
    ScratchDir dir;
    const auto samples = karstkit::samples::TextureSamples(16);
    for (const char* name : {"000000d4/0000.dds", "000000d4/0000 - Copy.dds", "000000d4/0001.dds"}) {
        dir.Write(name, samples[0].bytes);
    }
    const auto run = Karst({"sheet", "000000d4", "-o", "sheet.html", "--json"}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::string note = "Packwright -c would refuse this folder: 000000d4\\0000 - Copy.dds stands for no entry "
                             "number but would take entry 0 from 000000d4\\0000.dds; move it out of the folder, or "
                             "rename it so that it begins with a letter.";
    EXPECT_NE(run.output.find("\"notes\":[" + karstkit::json::Quote(note) + "]"), std::string::npos) << run.output;
    EXPECT_NE(dir.ReadText("sheet.html").find(karstkit::cli::sheet::Html(note)), std::string::npos);
    const auto entries = EntriesByInput(run.output).at("000000d4");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_NE(entries[0].find("\"name\":\"0000 - Copy.dds\""), std::string::npos) << entries[0];
    EXPECT_NE(entries[1].find("\"note\":\"its name stands for entry 0\""), std::string::npos) << entries[1];

    // A folder that creation takes as it is has no such note.
    fs::remove(dir / "000000d4" / "0000 - Copy.dds");
    const auto clean = Karst({"sheet", "000000d4", "--json"}, dir.path());
    EXPECT_NE(clean.output.find("\"notes\":[]"), std::string::npos) << clean.output;
}

void MakePipe(const fs::path& path) {
#if defined(_WIN32)
    FAIL() << "no named pipes in a Windows folder: " << path.string();
#else
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path.string();
#endif
}

// The sheet shows what Packwright -c packs and no more: an entry that is neither a file
// nor a folder is left off the tiles, and the folder's note gives Packwright's own
// refusal; a link to a file is the file it points to, in both.
TEST(KarstSheet, AnEntryThatCreationCannotPackGetsPackwrightsVerdict) {
    if (karstkit::test::kWindows) GTEST_SKIP() << "links and pipes are made in the Linux build";
    struct Case {
        const char* name;
        void (*make)(const fs::path& entry);
        bool packed;
    };
    const Case cases[] = {
        {"0001.dds", &MakePipe, false},
        {"up", [](const fs::path& e) { fs::create_directory_symlink("..", e); }, false},
        {"0001.tga", [](const fs::path& e) { fs::create_symlink("gone.tga", e); }, false},
        {"0001.dds", [](const fs::path& e) { fs::create_symlink("../outside.dds", e); }, true},
    };
    const auto samples = karstkit::samples::TextureSamples(16);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.Write("000000d5/0000.dds", samples[0].bytes);
        dir.Write("outside.dds", samples[1].bytes);
        c.make(dir / "000000d5" / c.name);
        const auto sheet = Karst({"sheet", "000000d5", "--json"}, dir.path());
        const auto pack = karstkit::test::Run(PACKWRIGHT_PATH, {"-c", "000000d5"}, dir.path());
        const auto entries = EntriesByInput(sheet.output).at("000000d5");
        const std::string refusal =
            "Couldn't pack 000000d5\\" + std::string(c.name) + ": it is neither a file nor a folder.";
        const std::string note = "\"notes\":[" + karstkit::json::Quote("Packwright -c would refuse this folder: " + refusal) + "]";
        if (c.packed) {
            EXPECT_EQ(pack.exitCode, 0) << pack.output;
            EXPECT_NE(sheet.output.find("\"notes\":[]"), std::string::npos) << sheet.output;
            ASSERT_EQ(entries.size(), 2u);
            EXPECT_NE(entries[1].find("\"size\":" + std::to_string(samples[1].bytes.size())), std::string::npos)
                << entries[1];
        } else {
            EXPECT_EQ(pack.exitCode, 1);
            EXPECT_EQ(pack.output, "Error: " + refusal + "\n");
            EXPECT_NE(sheet.output.find(note), std::string::npos) << sheet.output;
            ASSERT_EQ(entries.size(), 1u);
            EXPECT_NE(entries[0].find("\"name\":\"0000.dds\""), std::string::npos) << entries[0];
        }
        EXPECT_EQ(sheet.exitCode, 0) << sheet.output;
    }
}

// Past the tiles of one page the sheet goes on in linked pages.
TEST(KarstSheet, ALargePackGoesOnInLinkedPages) {
    ScratchDir dir;
    const Bytes dummy(karstkit::cutscene::kDummyTexture.begin(), karstkit::cutscene::kDummyTexture.end());
    dir.Write("000000e5.pack", PackOf(0xE5, std::vector<Bytes>(2001, dummy)));
    const auto run = Karst({"sheet", "000000e5.pack", "-o", "big.html"}, dir.path());
    ASSERT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "Wrote big.html (2,000 textures)\nWrote big-2.html (1 texture)\n"
                          "2,001 textures: 2,001 dummies, 0 without a picture\n");
    const std::string first = dir.ReadText("big.html"), second = dir.ReadText("big-2.html");
    EXPECT_EQ(Count(first, "<figure"), 2000u);
    EXPECT_EQ(Count(second, "<figure"), 1u);
    EXPECT_NE(first.find("<a href=\"big-2.html\">2</a>"), std::string::npos);
    EXPECT_NE(second.find("<a href=\"big.html\">1</a>"), std::string::npos);
    EXPECT_NE(second.find("#2000</span> 2000.tga"), std::string::npos);
}

}  // namespace
