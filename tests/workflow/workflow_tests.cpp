// The modder's whole workflow, end to end, on the sample game folder: unpack the packs,
// extract the cutscenes with updated models and dummy textures, repack, rebuild the
// packs, and round-trip the UDAS and general EVD archives.

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game_samples.hpp"
#include "karstkit/cutscene_layout.hpp"
#include "karstkit/le.hpp"
#include "karstkit_test.hpp"
#include "karstkit/pack_layout.hpp"

using karstkit::test::Bytes;
using karstkit::test::ScratchDir;
namespace fs = std::filesystem;

namespace {

// A failing ASSERT_EQ in this void helper returns only from the helper. The test is still marked
// failed and carries on. The program's output goes into the failure message.
void RunOk(const char* program, const std::vector<std::string>& args, const fs::path& cwd) {
    const auto run = karstkit::test::Run(program, args, cwd);
    ASSERT_EQ(run.exitCode, 0) << program << "\n" << run.output;
}

// Each entry's data and type, in table order.
std::vector<std::pair<Bytes, std::uint32_t>> PackEntries(const Bytes& pack) {
    std::vector<std::pair<Bytes, std::uint32_t>> entries;
    for (const auto& entry : karstkit::pack::ReadLayout(pack).entries) {
        // The data is sliced from the pack with the layout's offset and size. The type is the
        // little-endian word 12 bytes past the entry's offset.
        const auto begin = pack.begin() + static_cast<std::ptrdiff_t>(entry.DataOffset());
        entries.emplace_back(Bytes(begin, begin + entry.size), karstkit::GetLe32(pack, entry.offset + 12));
    }
    return entries;
}

// Each member's data by name.
std::map<std::string, Bytes> EvdMembers(const Bytes& archive) {
    // The map is keyed by member name, so members come out sorted by name.
    const auto layout = karstkit::cutscene::ReadLayout(archive);
    std::map<std::string, Bytes> members;
    for (const auto& member : layout.members) {
        const auto begin = archive.begin() + member.dataOffset;
        members[member.name] = Bytes(begin, begin + member.length);
    }
    return members;
}

const Bytes kDummy{0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00,
                   0x18, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 'T',  'R',  'U',
                   'E',  'V',  'I',  'S',  'I',  'O',  'N',  '-',  'X',  'F',  'I',  'L',  'E',  '.',  0x00};

// original_ keeps an untouched copy of the sample for reference. In game_, SetUp runs the whole
// workflow in order: both packs are unpacked first, then the cutscene tool reads the models and
// the unpacked packs folder, then both packs are rebuilt from their folders.
class Workflow : public ::testing::Test {
protected:
    void SetUp() override {
        karstkit::samples::WriteGameSample(original_.path());
        karstkit::samples::WriteGameSample(game_.path());
        const fs::path packs = game_ / "packs";
        // One pack has the ".pack.yz2" form and the other the plain ".pack" form. The tests below
        // pick the file name the same way.
        RunOk(PACKWRIGHT_PATH, {"-x", "000000a0.pack.yz2"}, packs);
        RunOk(PACKWRIGHT_PATH, {"-x", "000000b1.pack"}, packs);
        RunOk(EVD_TOOL_PATH, {"-x", "models", "packs"}, game_.path());
        RunOk(EVD_TOOL_PATH, {"-p"}, game_.path());
        RunOk(PACKWRIGHT_PATH, {"-c", "000000a0"}, packs);
        RunOk(PACKWRIGHT_PATH, {"-c", "000000b1"}, packs);
        // The UDAS tool and the EVD archive tool each unpack and then repack their own folder in
        // place. The first test expects those files to come back unchanged.
        for (const auto& [program, folder] : {std::pair{UDAS_TOOL_PATH, "sound"}, std::pair{EVD_ARCHIVE_TOOL_PATH, "archives"}}) {
            RunOk(program, {"-x"}, game_ / folder);
            RunOk(program, {"-p"}, game_ / folder);
        }
    }

    ScratchDir original_;
    ScratchDir game_;
};

}  // namespace

TEST_F(Workflow, RebuildsEverythingWithOnlyTheModdedPartsChanged) {
    // The packs: a 47-byte TGA dummy of type 0 at each replaced texture's position,
    // every other entry as it was.
    for (const auto& textures : karstkit::samples::GameReplacedTextures()) {
        const std::string name = textures.packFolder + (textures.packFolder == "000000a0" ? ".pack.yz2" : ".pack");
        const auto before = PackEntries(original_.Read(fs::path("packs") / name));
        const auto after = PackEntries(game_.Read(fs::path("packs") / name));
        ASSERT_EQ(after.size(), before.size()) << name;
        // The replaced texture numbers are used directly as zero-based entry indices in the pack's
        // table.
        const std::set<std::uint32_t> replaced(textures.numbers.begin(), textures.numbers.end());
        for (std::uint32_t i = 0; i < after.size(); ++i) {
            if (replaced.count(i)) {
                EXPECT_EQ(after[i].first, kDummy) << name << " entry " << i;
                EXPECT_EQ(after[i].second, 0u) << name << " entry " << i;
            } else {
                // Data and type are compared together through the pair.
                EXPECT_EQ(after[i], before[i]) << name << " entry " << i;
            }
        }
    }

    // The cutscenes: the updated model and texture list inside, every other member as it was.
    const std::map<std::string, std::map<std::string, std::string>> updates{
        {"st01.evd", {{"mesh/sub/m1.BIN", "m1.BIN"}, {"tex/pl0.TPL", "pl0.TPL"}}},
        {"st02.evd", {{"tex/bpl0.TPL", "bpl0.TPL"}}},
    };
    for (const auto& [archive, replaced] : updates) {
        const auto before = EvdMembers(original_.Read(archive));
        const auto after = EvdMembers(game_.Read(archive));
        // The member count is checked first. before.at then throws if after has a member name that
        // before lacks, and gtest reports that as a failure.
        ASSERT_EQ(after.size(), before.size()) << archive;
        for (const auto& [member, data] : after) {
            const auto model = replaced.find(member);
            if (model != replaced.end()) {
                // A replaced member must equal the file of the given name in the original sample's
                // models folder.
                EXPECT_EQ(data, original_.Read(fs::path("models") / model->second)) << archive << " " << member;
            } else {
                EXPECT_EQ(data, before.at(member)) << archive << " " << member;
            }
        }
    }

    for (const char* untouched : {"st03.evd", "sound/Stage01.udas", "archives/cam01.evd"}) {
        // == inside EXPECT_TRUE reports only the path on a mismatch, without printing both byte
        // vectors.
        EXPECT_TRUE(game_.Read(untouched) == original_.Read(untouched)) << untouched;
    }
}

TEST_F(Workflow, TexturesDecodeAndDummiesAreOneByOnePixel) {
    if (karstkit::test::kWindows) {
        GTEST_SKIP() << "the image check runs ImageMagick's identify, a Linux program; the Windows build writes the "
                        "same image bytes, which the archive comparisons check";
    }
    const fs::path identify = "/usr/bin/identify";
    // The test is skipped, not failed, on a host without ImageMagick.
    if (!fs::exists(identify)) GTEST_SKIP() << "ImageMagick's identify is not installed";
    std::set<std::string> dummies;
    for (const auto& textures : karstkit::samples::GameReplacedTextures()) {
        for (const auto number : textures.numbers) {
            // Entry numbers map to file names such as "000000a0/0001.tga", as relative paths under
            // packs.
            dummies.insert(textures.packFolder + "/" + karstkit::test::FourDigits(number) + ".tga");
        }
    }
    int images = 0;
    for (const auto& entry : fs::recursive_directory_iterator(game_ / "packs")) {
        const std::string ext = entry.path().extension().string();
        // Only regular .dds and .tga files are checked. Folders and other entries are passed over.
        if (!entry.is_regular_file() || (ext != ".dds" && ext != ".tga")) continue;
        const std::string relative = fs::relative(entry.path(), game_ / "packs").generic_string();
        // The format string asks identify for the image format, width and height. -regard-warnings
        // turns a warning into a failing exit code.
        const auto run = karstkit::test::Run(identify, {"-regard-warnings", "-format", "%m %w %h", entry.path().string()},
                                          game_.path());
        EXPECT_EQ(run.exitCode, 0) << relative << ": " << run.output;
        if (dummies.count(relative)) {
            EXPECT_EQ(run.output, "TGA 1 1") << relative;
        } else {
            // Other images only need the format that matches their extension in the first three
            // characters.
            EXPECT_EQ(run.output.substr(0, 3), ext == ".dds" ? "DDS" : "TGA") << relative;
        }
        ++images;
    }
    // The sample's packs must hold exactly ten images in all, counting both extensions.
    EXPECT_EQ(images, 10);
}

// Unpacking the packs again after the model update, to start over: each entry's file
// replaces the dummy that stood for it, and the packs come back byte for byte.
class PacksAfterTheUpdate : public ::testing::Test {
protected:
    // The pack files and their folders, in the sample's packs folder.
    const std::vector<std::pair<std::string, std::string>> packs_{{"000000a0.pack.yz2", "000000a0"},
                                                                  {"000000b1.pack", "000000b1"}};

    void SetUp() override {
        karstkit::samples::WriteGameSample(original_.path());
        karstkit::samples::WriteGameSample(game_.path());
        // Only the packs are unpacked before extracted_ is recorded, so extracted_ is the folder
        // as the first extraction left it.
        for (const auto& [pack, folder] : packs_) RunOk(PACKWRIGHT_PATH, {"-x", pack}, game_ / "packs");
        extracted_ = game_.Tree();
        for (const auto& path : extracted_) {
            // The keys are Tree paths, such as "packs/000000a0/0001.dds".
            if (path.ends_with(".dds")) textures_[path] = game_.Read(path);
        }
        RunOk(EVD_TOOL_PATH, {"-x", "models", "packs"}, game_.path());
        // The update left dummies "NNNN.tga" where the packs have "NNNN.dds".
        for (const auto& path : extracted_) {
            if (!path.starts_with("packs/") || !path.ends_with(".dds")) continue;
            // Only "dds" is cut, keeping the dot: "packs/000000a0/0001.dds" gives
            // "packs/000000a0/0001.tga".
            const std::string tga = path.substr(0, path.size() - 3) + "tga";
            if (!game_.Exists(path) && game_.Exists(tga)) renamed_.push_back(path);
        }
        // A fatal failure in SetUp keeps the test body from running, so the tests below can rely
        // on renamed_ being non-empty.
        ASSERT_FALSE(renamed_.empty()) << "the sample's update renames no texture";
    }

    ScratchDir original_;
    ScratchDir game_;
    std::vector<std::string> extracted_;  // the game folder after the first extraction
    std::vector<std::string> renamed_;    // the textures the update renamed to ".tga"
    std::map<std::string, Bytes> textures_;  // every ".dds" of the first extraction
};

TEST_F(PacksAfterTheUpdate, ExtractingAgainGivesTheSameFolderAndTheOriginalPacks) {
    for (const auto& [pack, folder] : packs_) RunOk(PACKWRIGHT_PATH, {"-x", pack}, game_ / "packs");
    // One file per entry again: the folders hold just what the first extraction wrote.
    const auto again = game_.Tree();
    // Only paths under "packs/" are compared, because the model update also wrote outside that
    // folder.
    std::vector<std::string> packFiles, firstPackFiles;
    std::copy_if(again.begin(), again.end(), std::back_inserter(packFiles),
                 [](const std::string& p) { return p.starts_with("packs/"); });
    std::copy_if(extracted_.begin(), extracted_.end(), std::back_inserter(firstPackFiles),
                 [](const std::string& p) { return p.starts_with("packs/"); });
    EXPECT_EQ(packFiles, firstPackFiles);
    for (const auto& [pack, folder] : packs_) {
        RunOk(PACKWRIGHT_PATH, {"-c", folder}, game_ / "packs");
        // The rebuilt pack must match the original byte for byte.
        EXPECT_TRUE(game_.Read(fs::path("packs") / pack) == original_.Read(fs::path("packs") / pack)) << pack;
    }
}

TEST_F(PacksAfterTheUpdate, CreationRefusesATextureBesideItsDummy) {
    // The modder puts a texture back from a copy, beside the dummy that replaced it.
    const std::string& texture = renamed_.front();  // e.g. packs/000000a0/0001.dds
    // The copy is the file's bytes from the first extraction, written back beside its .tga dummy.
    game_.Write(texture, textures_.at(texture));
    const std::string folder = fs::path(texture).parent_path().filename().string();
    const std::string number = fs::path(texture).stem().string();
    const std::string pack = folder + (folder == "000000a0" ? ".pack.yz2" : ".pack");
    const auto before = game_.Tree();
    const auto run = karstkit::test::Run(PACKWRIGHT_PATH, {"-c", folder}, game_ / "packs");
    EXPECT_EQ(run.exitCode, 1);
    // The message uses "\" separators on every host and gives the entry number without leading
    // zeros: "0001" becomes 1 through stoi.
    EXPECT_EQ(run.output, "Error: " + folder + "\\" + number + ".dds and " + folder + "\\" + number +
                              ".tga both stand for entry " + std::to_string(std::stoi(number)) + ", so " + pack +
                              " was not written; keep one of them.\n");
    // The refused run must leave every file in place. The next check also requires the pack to be
    // unchanged.
    EXPECT_EQ(game_.Tree(), before);
    EXPECT_TRUE(game_.Read("packs/" + pack) == original_.Read("packs/" + pack));
}
