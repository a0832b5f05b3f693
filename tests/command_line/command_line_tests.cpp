// What a modder meets first, against all six built programs, judged by standard
// output, standard error and the exit code: the help and version words, arguments a
// program ignores or cannot use, folders in which there is nothing to do, and a file
// or folder dropped on Packwright (which Explorer hands over as a full path).

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive_evd_samples.hpp"
#include "evd_builders.hpp"
#include "evd_samples.hpp"
#include "karstkit/host.hpp"
#include "karstkit_test.hpp"
#include "pack_samples.hpp"
#include "udas_samples.hpp"

namespace fs = std::filesystem;
using karstkit::test::ScratchDir;

namespace {

struct Program {
    const char* name;
    const char* path;
};

const Program kEvdTool{"Karstvale_EVD_Tool", EVD_TOOL_PATH};
const Program kEvdArchiveTool{"Karstvale_EVD_Archive_Tool", EVD_ARCHIVE_TOOL_PATH};
const Program kUdasTool{"Karstvale_UDAS_Tool", UDAS_TOOL_PATH};
const Program kPackwright{"Packwright", PACKWRIGHT_PATH};
const Program kKarst{"karst", KARST_PATH};
const Program kKarstmod{"karstmod", KARSTMOD_PATH};
const Program kPrograms[] = {kEvdTool, kEvdArchiveTool, kUdasTool, kPackwright, kKarst, kKarstmod};

// What a case puts into its folder first.
enum class Folder {
    kEmpty,
    kModelsAndPacks,  // the empty folders models and packs
    kPack,            // a texture pack 000000a0.pack
    kPackFolder,      // an unpacked pack folder 000000a0 with one image
};

// One command line and what it must give. In the expected texts "{dir}" stands for the
// working folder as the host writes it, "{usage}" for the program's usage screen (what
// --help prints), "{closing}" for an archive tool's closing screen; an expected
// standard output that begins with "^" is a beginning only.
struct Case {
    Program program;
    std::vector<std::string> args;  // "{dir}" stands for the working folder's full path
    Folder folder;
    int exitCode;
    std::string output;
    std::string errors;
    const char* creates = nullptr;  // a file the run leaves in the folder
};

std::string Replaced(std::string text, const std::string& key, const std::string& value) {
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + value.size())) {
        text.replace(at, key.size(), value);
    }
    return text;
}

void Prepare(const ScratchDir& dir, Folder folder) {
    switch (folder) {
        case Folder::kEmpty: break;
        case Folder::kModelsAndPacks:
            fs::create_directory(dir / "models");
            fs::create_directory(dir / "packs");
            break;
        case Folder::kPack: {
            karstkit::samples::PackSampleOptions options;
            options.entries = 3;
            options.bytes = 600;
            dir.Write("000000a0.pack", karstkit::samples::MakePackSample(options));
            break;
        }
        case Folder::kPackFolder: dir.Write("000000a0/0000.tga", {0, 0, 2, 0, 9}); break;
    }
}

std::string Notice(const Program& program, const std::string& text) { return std::string(program.name) + ": " + text + "\n"; }

// The notice after a message that left its line open.
std::string AfterOpenLine(const Program& program, const std::string& text) {
    std::string lines = "\n";
    lines += Notice(program, text);
    return lines;
}

// The closing screen an archive tool ends a run with.
const std::string kClosing = "{closing}";

std::vector<Case> Cases() {
    const std::string noEvd = "no *.evd file in {dir}: run this in the folder of the ";
    const std::string noIdx = "no *.idx file in {dir}: run this where -x extracted the ";
    std::vector<Case> cases{
        // Folders with nothing to do: the usual screen and exit code, and on standard
        // error what was looked for where.
        {kEvdTool, {"-x"}, Folder::kEmpty, 0, kClosing, Notice(kEvdTool, noEvd + "cutscene archives")},
        {kEvdTool, {"-p"}, Folder::kEmpty, 0, kClosing, Notice(kEvdTool, noIdx + "cutscene archives")},
        {kEvdArchiveTool, {"-x"}, Folder::kEmpty, 0, kClosing, Notice(kEvdArchiveTool, noEvd + "EVD archives")},
        {kEvdArchiveTool, {"-p"}, Folder::kEmpty, 0, kClosing, Notice(kEvdArchiveTool, noIdx + "EVD archives")},
        {kUdasTool, {"-X"}, Folder::kEmpty, 0, kClosing,
         Notice(kUdasTool, "no *.udas file in {dir}: run this in the folder of the UDAS archives")},
        {kUdasTool, {"-p"}, Folder::kEmpty, 0, kClosing, Notice(kUdasTool, noIdx + "UDAS archives")},
        {kKarst, {"find", "pl0.TPL"}, Folder::kEmpty, 0, "",
         Notice(kKarst, "no archive (.evd, .udas, .pack, .pack.yz2) in {dir} or below it")},
        {kKarst, {"find", "*.TPL"}, Folder::kPack, 0, "",
         Notice(kKarst, "no member matching *.TPL in the one archive in {dir} and below it")},
        {kKarst, {"plan", "models"}, Folder::kModelsAndPacks, 0,
         "0 members replaced, 0 textures overwritten with the dummy (0 .dds renamed to .tga), 0 missing\n",
         Notice(kKarst, "no *.evd file in {dir}: run plan in the folder of the cutscene archives")},

        // Arguments a program reads otherwise than they are written, ignores or cannot use.
        {kEvdTool, {"-xall"}, Folder::kEmpty, 0, kClosing,
         Notice(kEvdTool, "-xall is read as -x: only its second character counts") +
             Notice(kEvdTool, noEvd + "cutscene archives")},
        {kEvdTool, {"-x", "models", "packs", "more"}, Folder::kModelsAndPacks, 0, kClosing,
         Notice(kEvdTool, "ignoring more: -x takes at most two folders: the updated models and the texture packs") +
             Notice(kEvdTool, noEvd + "cutscene archives")},
        {kEvdTool, {"foo", "bar"}, Folder::kEmpty, 0, kClosing,
         Notice(kEvdTool, "foo is not a command (-x extracts, -p repacks): nothing was done")},
        {kEvdTool, {"x"}, Folder::kEmpty, 1, "{usage}", Notice(kEvdTool, "x is not a command: -x extracts, -p repacks")},
        {kEvdArchiveTool, {"-x", "cam01.evd"}, Folder::kEmpty, 0, kClosing,
         Notice(kEvdArchiveTool,
                "ignoring cam01.evd: this program takes no file names; -x extracts every *.evd file of the current "
                "folder") +
             Notice(kEvdArchiveTool, noEvd + "EVD archives")},
        {kUdasTool, {"ap", "Stage01.idx"}, Folder::kEmpty, 0, kClosing,
         Notice(kUdasTool, "ap is read as -p: only its second character counts") +
             Notice(kUdasTool,
                    "ignoring Stage01.idx: -p takes no file names; it rebuilds an archive from every *.idx file of "
                    "the current folder") +
             Notice(kUdasTool, noIdx + "UDAS archives")},
        // A mistyped option with nothing to work on is no success.
        {kPackwright, {"-z"}, Folder::kEmpty, 1, "{usage}",
         Notice(kPackwright, "ignoring -z: the options are -x, -c and -l")},
        {kPackwright, {"-c"}, Folder::kEmpty, 0, "{usage}", Notice(kPackwright, "-c needs the folder to pack after it")},
        {kPackwright, {"-z", "000000a0.pack"}, Folder::kPack, 0, "^Wrote 000000a0\\000",
         Notice(kPackwright, "ignoring -z: the options are -x, -c and -l"), "000000a0"},
        {kPackwright, {"000000a0.pack", "-c"}, Folder::kPack, 0, "^Wrote 000000a0\\000",
         Notice(kPackwright, "ignoring -c: nothing after 000000a0.pack is read (options go before it)")},
        {kPackwright, {"-l", "000000a0.pack"}, Folder::kPack, 0, "{usage}",
         Notice(kPackwright, "ignoring 000000a0.pack: -l shows this text and does nothing else")},
        {kKarst, {"frob"}, Folder::kEmpty, 2, "", "Error: unknown command frob\n{usage}"},

        // Why a file did not open.
        {kPackwright, {"000000a0.pack"}, Folder::kEmpty, 1, "Error: Couldn't open 000000a0.pack for reading.",
         AfterOpenLine(kPackwright, "there is no file 000000a0.pack in {dir}")},
        {kPackwright, {"-x", "000000a0"}, Folder::kPackFolder, 1, "Error: Couldn't open 000000a0 for reading.",
         AfterOpenLine(kPackwright, "000000a0 is a folder: Packwright -c 000000a0 makes a pack of it")},

        // Dropped on Packwright: a folder is packed as -c packs it, a pack extracted.
        {kPackwright, {"{dir}" + std::string(1, fs::path::preferred_separator) + "000000a0"}, Folder::kPackFolder, 0,
         "^Added ", Notice(kPackwright, "{dir}" + std::string(1, fs::path::preferred_separator) +
                                            "000000a0 is a folder: packing it, as -c does"),
         "000000a0.pack"},
        {kPackwright, {"{dir}" + std::string(1, fs::path::preferred_separator) + "000000a0.pack"}, Folder::kPack, 0,
         "^Wrote ", "", "000000a0"},
    };
    // Help and version, alike in all six.
    for (const Program& program : kPrograms) {
        for (const char* help : {"--help", "-h", "/?"}) cases.push_back({program, {help}, Folder::kEmpty, 0, "{usage}", ""});
        cases.push_back({program, {"--version"}, Folder::kEmpty, 0,
                         std::string(program.name) + " (Karstvale modding toolkit) " KARSTKIT_VERSION "\n", ""});
    }
    // Without arguments: the usage screen (karst's on standard error, after its error).
    for (const Program& program : {kEvdTool, kEvdArchiveTool, kUdasTool}) {
        cases.push_back({program, {}, Folder::kEmpty, 1, "{usage}", ""});
    }
    cases.push_back({kPackwright, {}, Folder::kEmpty, 0, "{usage}", ""});
    cases.push_back({kKarst, {}, Folder::kEmpty, 2, "", "Error: no command\n{usage}"});
    cases.push_back({kKarstmod, {}, Folder::kEmpty, 2, "", "Error: no command\n{usage}"});
    cases.push_back({kKarstmod, {"unpack"}, Folder::kEmpty, 2, "", "Error: \"unpack\" is not a command\n{usage}"});
    cases.push_back({kKarstmod, {"status"}, Folder::kEmpty, 0, "No mods are applied.\n", ""});
    cases.push_back({kKarstmod, {"apply", "mod"}, Folder::kEmpty, 2, "",
                     "Error: Couldn't open mod package mod (not a folder or a .zip file)\n"});
    // karst takes the help words anywhere on its line.
    cases.push_back({kKarst, {"list", "-h"}, Folder::kEmpty, 0, "{usage}", ""});
    return cases;
}

std::string CaseName(const Case& c) {
    std::string name = c.program.name;
    for (const auto& arg : c.args) name += " " + arg;
    return name;
}

TEST(CommandLine, EachProgramAnswersAsAModderExpects) {
    // Each program's usage screen, as --help prints it.
    std::map<std::string, std::string> usage;
    for (const Program& program : kPrograms) {
        ScratchDir dir;
        usage[program.name] = karstkit::test::Run(program.path, {"--help"}, dir.path()).output;
        ASSERT_FALSE(usage[program.name].empty()) << program.name;
    }
    std::string closing;
    {
        ScratchDir dir;
        closing = karstkit::test::Run(kEvdTool.path, {"foo", "bar"}, dir.path()).output;
    }

    for (const Case& c : Cases()) {
        SCOPED_TRACE(CaseName(c));
        ScratchDir dir;
        Prepare(dir, c.folder);
        const std::string here = karstkit::BytesFromHostPath(dir.path());
        std::vector<std::string> args;
        for (const auto& arg : c.args) args.push_back(Replaced(arg, "{dir}", here));
        const auto run = karstkit::test::Run(c.program.path, args, dir.path());
        EXPECT_EQ(run.exitCode, c.exitCode);
        const auto expected = [&](std::string text) {
            text = Replaced(std::move(text), "{dir}", here);
            return Replaced(std::move(text), "{usage}", usage[c.program.name]);
        };
        if (c.output == kClosing) {
            // The closing screen is the archive tool's own (its banner), ending with its last words.
            EXPECT_TRUE(run.output.ends_with("All done successfully!!!")) << run.output;
            EXPECT_EQ(run.output.find("Extracting"), std::string::npos) << run.output;
            if (std::string_view(c.program.name) == kEvdTool.name) {
                EXPECT_EQ(run.output, closing);
            }
        } else if (c.output.starts_with("^")) {
            EXPECT_TRUE(run.output.starts_with(c.output.substr(1))) << run.output;
        } else {
            EXPECT_EQ(run.output, expected(c.output));
        }
        EXPECT_EQ(run.errors, expected(c.errors));
        if (c.creates) {
            EXPECT_TRUE(dir.Exists(c.creates)) << c.creates;
        }
    }
}

// An EVD archive that one EVD tool refuses as malformed but the other reads: refused
// with the usual message, and on standard error the tool that reads it.
TEST(NextStep, AnArchiveOfTheOtherEditionNamesTheToolThatReadsIt) {
    using karstkit::test::EvdTestMember;
    struct Case {
        Program program;
        karstkit::test::Bytes archive;
        std::string errors;
    };
    const std::string move = ": move it to a folder of its own and run ";
    const std::vector<Case> cases{
        // A member name without '.' only the general edition reads ...
        {kEvdTool, karstkit::test::LaidOutEvdArchive({EvdTestMember{"camera_track"}}),
         AfterOpenLine(kEvdTool, "Karstvale_EVD_Archive_Tool reads a.evd" + move + "Karstvale_EVD_Archive_Tool -x there")},
        // ... a name field without a zero byte only the cutscene edition.
        {kEvdArchiveTool, karstkit::test::LaidOutEvdArchive({EvdTestMember{"m.BIN" + std::string(43, 'x')}}),
         AfterOpenLine(kEvdArchiveTool, "Karstvale_EVD_Tool reads a.evd" + move + "Karstvale_EVD_Tool -x there")},
        // Neither reads a cut-off archive: nothing more to say.
        {kEvdTool, karstkit::test::Bytes(40, 0), ""},
        {kEvdArchiveTool, karstkit::test::Bytes(40, 0), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program.name);
        ScratchDir dir;
        dir.Write("a.evd", c.archive);
        const auto run = karstkit::test::Run(c.program.path, {"-x"}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("Error: Malformed EVD file a.evd ("), std::string::npos) << run.output;
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_FALSE(dir.Exists("a.idx"));
    }
}

// A repack that stops at a member file that is gone says how to get it back.
TEST(NextStep, ARepackWithoutAMemberFileSaysHowToGetItBack) {
    karstkit::samples::UdasSampleOptions udas;
    udas.members = 3;
    udas.bytes = 600;
    const std::vector<std::pair<Program, karstkit::test::Bytes>> tools{
        {kEvdTool, karstkit::samples::MakeEvdArchive({})},
        {kEvdArchiveTool, karstkit::samples::MakeArchiveEvd({})},
        {kUdasTool, karstkit::samples::MakeUdasSample(udas)},
    };
    for (const auto& [program, archive] : tools) {
        SCOPED_TRACE(program.name);
        ScratchDir dir;
        const std::string name = std::string_view(program.name) == kUdasTool.name ? "a.udas" : "a.evd";
        dir.Write(name, archive);
        ASSERT_EQ(karstkit::test::Run(program.path, {"-x"}, dir.path()).exitCode, 0);
        // The first member file the index lists.
        const std::string index = dir.ReadText("a.idx");
        const auto at = index.find("File_0");
        ASSERT_NE(at, std::string::npos) << index;
        const auto start = index.find("= ", at) + 2;
        std::string member = index.substr(start, index.find_first_of("\r\n", start) - start);
        // The cutscene index names a member inside the archive's folder.
        if (std::string_view(program.name) == kEvdTool.name) {
            std::string inFolder = "a\\";
            inFolder += Replaced(member, "/", "\\");
            member = std::move(inFolder);
        }
        fs::remove(dir / karstkit::test::Utf8Path(Replaced(member, "\\", "/")));

        const auto run = karstkit::test::Run(program.path, {"-p"}, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.output.find("Error: Couldn't open input file " + member), std::string::npos) << run.output;
        EXPECT_EQ(run.errors, AfterOpenLine(program, "the index lists " + member +
                                                      ": restore that file, or run -x again to extract the archive "
                                                      "anew (which writes every member file again, edited ones too)"));
        EXPECT_EQ(dir.Read(name), archive);
    }
}

}  // namespace
