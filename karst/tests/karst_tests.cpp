// karst end to end on generated archives: what list names and sizes is what each
// program extracts; check's verdict and byte counts are what a real round trip does;
// plan says exactly what the cutscene tool then does; diff, find and the arguments.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "archive_evd_samples.hpp"
#include "archive_view.hpp"
#include "evd_builders.hpp"
#include "evd_samples.hpp"
#include "game_samples.hpp"
#include "json.hpp"
#include "karstkit/cutscene_layout.hpp"
#include "karstkit/error.hpp"
#include "karstkit/input.hpp"
#include "karstkit/le.hpp"
#include "karstkit/member_writer.hpp"
#include "karstkit/paths.hpp"
#include "commands.hpp"
#include "program.hpp"
#include "karstkit_test.hpp"
#include "pack_samples.hpp"
#include "udas_samples.hpp"

#ifndef _WIN32
#include <unistd.h>
#endif

using karstkit::test::Bytes;
using karstkit::test::ScratchDir;
namespace fs = std::filesystem;

namespace {

// Runs the built karst program with `args` in `cwd`. The tests read only the exit code (0 same, 1
// differs, 2 refused or bad arguments) and the combined output text.
karstkit::test::RunResult Karst(const std::vector<std::string>& args, const fs::path& cwd) {
    return karstkit::test::Run(KARST_PATH, args, cwd);
}

// Splits on '\n' with getline. A final newline adds no empty last entry, so `karst list` output of
// a summary, a column line and three members gives exactly 5 lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Splits on any run of whitespace, so columns are compared as words whatever their padding. A name
// holding a blank would come back as two tokens.
std::vector<std::string> Tokens(const std::string& line) {
    std::vector<std::string> tokens;
    std::istringstream in(line);
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

// The number after "key": in a JSON document (the first one).
std::uint64_t JsonNumber(const std::string& json, const std::string& key) {
    // The searched text includes the quotes and the colon, so "size" cannot match inside
    // "rebuiltSize". stoull then skips leading blanks and stops at the ',' or '}' that follows the
    // number.
    const auto at = json.find("\"" + key + "\":");
    // An absent key gives the largest uint64 rather than 0. An expectation of a real count (often
    // 0) then fails instead of passing by accident.
    if (at == std::string::npos) return ~std::uint64_t{0};
    // The offset skips the opening quote, the key, the closing quote and the colon (key.size() + 3
    // characters). The text starts right at the number.
    return std::stoull(json.substr(at + key.size() + 3));
}

// Every regular file below `root` with its size, as '/'-separated relative paths.
std::map<std::string, std::uint64_t> FilesBelow(const fs::path& root) {
    // Ordered by path, so two maps compare as sets of (path, size) pairs. The archive itself is
    // included when it lies below `root`.
    std::map<std::string, std::uint64_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // generic_string gives '/' separators on Windows too, so keys match the '/'-normalised
        // names from Listed.
        if (entry.is_regular_file()) files[fs::relative(entry.path(), root).generic_string()] = entry.file_size();
    }
    return files;
}

// name -> size from `karst list` text: the name is the last word, its '\' made '/'.
std::map<std::string, std::uint64_t> Listed(const std::string& output) {
    // Maps each listed member name to its size.
    std::map<std::string, std::uint64_t> listed;
    const auto lines = Lines(output);
    for (std::size_t i = 2; i < lines.size(); ++i) {
        std::string line = lines[i];
        // The sound block's marker is cut first, otherwise the last token would be "block)" rather
        // than the member's path.
        if (const auto sound = line.find("  (sound block)"); sound != std::string::npos) line.erase(sound);
        const auto tokens = Tokens(line);
        std::string name = tokens.back();
        // UDAS lists paths with '\' (for example "Stage01\Stage01_0.TPL"), while FilesBelow uses
        // '/'. Both sides are brought to '/' before comparing.
        std::replace(name.begin(), name.end(), '\\', '/');
        // The size is the third column: position, offset, size, as the cutscene rows in
        // CutsceneColumnsCarryPlacementAndTailByte show.
        listed[name] = std::stoull(tokens[2]);
    }
    return listed;
}

// Path to whole contents for every regular file below `root`. The plan and read-only tests compare
// two such snapshots taken before and after a run.
std::map<std::string, Bytes> ContentsBelow(const fs::path& root) {
    std::map<std::string, Bytes> files;
    for (const auto& [path, size] : FilesBelow(root)) files[path] = *karstkit::ReadWholeFile(karstkit::RealDisk(), root / path);
    return files;
}

// Counts what check's Comparison counts for one place. Each byte one side has beyond the other's
// end counts, plus each mismatch in the common part. Example: {1,2,3} against {1,9} gives 1 extra
// plus 1 mismatch, 2.
std::size_t DifferingBytes(const Bytes& a, const Bytes& b) {
    std::size_t count = std::max(a.size(), b.size()) - std::min(a.size(), b.size());
    for (std::size_t k = 0; k < std::min(a.size(), b.size()); ++k) count += a[k] != b[k] ? 1 : 0;
    return count;
}

// One program per format, with the arguments that make it extract and repack.
struct ProgramCase {
    const char* label;
    const char* archive;     // file name in the scratch folder
    const char* program;     // the program that extracts it
    std::vector<std::string> extract;
    std::vector<std::string> repack;
    // Options karst needs to read the archive as the same format, e.g. --general for the general
    // edition.
    std::vector<std::string> karstOptions;
    Bytes (*make)();
    // Always the archive's own name here, so the repack overwrites the archive in the scratch
    // folder.
    const char* rebuilt;     // the file the repack writes
};

// A function rather than a literal, so tests can rebuild member names with EvdSampleMemberName
// from the same options as SmallEvd.
karstkit::samples::EvdSampleOptions SmallEvdOptions() {
    karstkit::samples::EvdSampleOptions options;
    // Nine members: CheckCases puts the gap at 96 + 64 * 9, which holds only for this count.
    options.members = 9;
    options.bytes = 6000;
    options.tplMembers = 2;
    return options;
}
Bytes SmallEvd() { return karstkit::samples::MakeEvdArchive(SmallEvdOptions()); }
Bytes SmallGeneralEvd() {
    karstkit::samples::ArchiveEvdOptions options;
    // Fourteen members: the "general gap" edit at 96 + 64 * 14 depends on it.
    options.members = 14;
    options.bytes = 9000;
    return karstkit::samples::MakeArchiveEvd(options);
}
Bytes SmallUdas() {
    karstkit::samples::UdasSampleOptions options;
    // Five members: the UDAS directory offsets in CheckCases and NamesThatDoNotComeBack use 5 (8 *
    // 5, 4 * 5).
    options.members = 5;
    options.bytes = 5000;
    options.soundFlag = 4;
    // The "udas past the end" case stores this same 700 as the sound block's size, so the block
    // then ends before the appended bytes.
    options.soundBytes = 700;
    return karstkit::samples::MakeUdasSample(options);
}
Bytes SmallPack() {
    karstkit::samples::PackSampleOptions options;
    // Six entries: the "pack reserved field" edit at 8 + 4 * 6 + 4 depends on this count.
    options.entries = 6;
    options.bytes = 6000;
    options.other = 1;
    options.empty = 1;
    return karstkit::samples::MakePackSample(options);
}

const std::vector<ProgramCase>& ProgramCases() {
    // Built once and returned by reference. CheckCase::program indexes this order: 0 cutscene, 1
    // general, 2 UDAS, 3 pack. The pack program extracts by file name and creates from the folder
    // named after the part before ".pack".
    static const std::vector<ProgramCase> cases{
        {"cutscene", "st01.evd", EVD_TOOL_PATH, {"-x"}, {"-p"}, {}, SmallEvd, "st01.evd"},
        {"general", "cam01.evd", EVD_ARCHIVE_TOOL_PATH, {"-x"}, {"-p"}, {"--general"}, SmallGeneralEvd, "cam01.evd"},
        {"udas", "Stage01.udas", UDAS_TOOL_PATH, {"-x"}, {"-p"}, {}, SmallUdas, "Stage01.udas"},
        {"pack", "000000a0.pack.yz2", PACKWRIGHT_PATH, {"-x", "000000a0.pack.yz2"}, {"-c", "000000a0"}, {}, SmallPack,
         "000000a0.pack.yz2"},
    };
    return cases;
}

std::vector<std::string> With(std::vector<std::string> args, const std::vector<std::string>& more) {
    // Extra arguments go after the command and archive, e.g. {"list", "cam01.evd", "--general"}.
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// ---------------------------------------------------------------- list

TEST(KarstList, NamesAndSizesAreWhatEachProgramExtracts) {
    // Lists each format's sample first, while the folder still holds only the archive. It then
    // extracts with the format's own program and compares names and sizes with the files written.
    for (const auto& c : ProgramCases()) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.Write(c.archive, c.make());
        const auto list = Karst(With({"list", c.archive}, c.karstOptions), dir.path());
        ASSERT_EQ(list.exitCode, 0) << list.output;
        auto listed = Listed(list.output);

        ASSERT_EQ(karstkit::test::Run(c.program, c.extract, dir.path(), "\n").exitCode, 0);
        // Everything the extraction wrote, minus the archive, which was already there.
        auto written = FilesBelow(dir.path());
        written.erase(c.archive);
        // Besides the member files the programs write an index, a header file or a marker.
        std::erase_if(written, [](const auto& file) {
            const std::string& name = file.first;
            // Suffix tests only: a member file ending this way would be dropped too.
            return name.ends_with(".idx") || name.ends_with(".hdr") || name.ends_with("-yz2.txt");
        });
        if (std::string(c.label) == "cutscene") {
            // The cutscene list names members as the archive holds them; their files lie
            // in the folder named after the archive.
            std::map<std::string, std::uint64_t> inFolder;
            // Cutscene names are relative to the folder named after the archive's stem, so "st01/"
            // is prefixed to match the files' relative paths.
            for (const auto& [name, size] : listed) inFolder["st01/" + name] = size;
            listed = inFolder;
        }
        // Both name and size must agree, so a member listed but not written, written but not
        // listed, or of another size fails.
        EXPECT_EQ(listed, written) << list.output;
    }
}

TEST(KarstList, CutsceneColumnsCarryPlacementAndTailByte) {
    // Members at 400, 300 and 350 in table order: the data come as 1, 2, 0.
    Bytes archive(450, 0);
    // The field at 72 gets the member count 3 and the one at 76 the table start 80, where the
    // three 64-byte records below are written.
    karstkit::PutLe32(archive, 72, 3);
    karstkit::PutLe32(archive, 76, 80);
    // The 0x80 after "abc.DDS" is a byte following the name inside the name field. The list shows
    // it apart from the name in the tail-byte column.
    const char* names[] = {"mesh/sub/em10.BIN", "abc.DDS\x80", "tex/pl00.TPL"};
    const std::uint32_t offsets[] = {400, 300, 350};
    // Record i starts at 80 + 64 * i; its data offset goes at +48 and its size at +52. Each member
    // is 50 bytes, so the one at 400 ends at the file's end, 450.
    for (std::size_t i = 0; i < 3; ++i) {
        std::copy_n(names[i], std::strlen(names[i]), archive.begin() + 80 + 64 * i);
        karstkit::PutLe32(archive, 80 + 64 * i + 48, offsets[i]);
        karstkit::PutLe32(archive, 80 + 64 * i + 52, 50);
    }
    ScratchDir dir;
    dir.Write("st01.evd", archive);
    const auto run = Karst({"list", "st01.evd"}, dir.path());
    ASSERT_EQ(run.exitCode, 0);
    const auto lines = Lines(run.output);
    // A summary line, the column line and one line per member.
    ASSERT_EQ(lines.size(), 5u) << run.output;
    EXPECT_EQ(lines[0], "st01.evd: EVD, 3 members, 450 bytes");
    // Columns are position, offset, size, placement index and tail byte. In offset order the data
    // are member 1 (300), member 2 (350), member 0 (400), and the placement column reads 1, 2, 0
    // row by row.
    EXPECT_EQ(Tokens(lines[2]), (std::vector<std::string>{"0", "400", "50", "1", "0", "mesh/sub/em10.BIN"}));
    // The text column prints the tail byte as FFFFFF80 and the name without it.
    EXPECT_EQ(Tokens(lines[3]), (std::vector<std::string>{"1", "300", "50", "2", "FFFFFF80", "abc.DDS"}));
    EXPECT_EQ(Tokens(lines[4]), (std::vector<std::string>{"2", "350", "50", "0", "0", "tex/pl00.TPL"}));

    const auto json = Karst({"list", "--json", "st01.evd"}, dir.path());
    EXPECT_EQ(json.exitCode, 0);
    // JSON gives the same tail byte as the number 128.
    EXPECT_NE(json.output.find(R"({"position":1,"offset":300,"size":50,"name":"abc.DDS","placementIndex":2,"tailByte":128})"),
              std::string::npos)
        << json.output;
}

// ---------------------------------------------------------------- check

// A change to a writer-form archive, and the place check must name.
struct CheckCase {
    // Names the edit in failure traces.
    const char* label;
    std::size_t program;  // index into ProgramCases()
    void (*edit)(Bytes&);
    // Text that must appear in check's output for this edit.
    const char* place;
};

// Where the first texture list of a cutscene sample ends its tables.
std::size_t FirstTplFill(const Bytes& archive) {
    const auto layout = karstkit::cutscene::ReadLayout(archive);
    for (const auto& member : layout.members) {
        if (!karstkit::cutscene::IsTplName(member.name)) continue;
        const auto tpl = karstkit::cutscene::ReadTplMember(std::span(archive).subspan(member.dataOffset, member.length));
        if (tpl.fill > 0) return member.dataOffset + member.length - 1;
    }
    // With no such member the result is 0, and the "evd tpl fill" edit would then change the first
    // header byte instead.
    return 0;
}

const std::vector<CheckCase>& CheckCases() {
    // The samples: header 96 bytes, so the table starts at 96 and the gap follows it.
    static const std::vector<CheckCase> cases{
        {"evd gap", 0, [](Bytes& a) { a[96 + 64 * 9 + 3] = 7; }, "gap after the member table"},
        {"evd reserved", 0, [](Bytes& a) { a[96 + 64 * 2 + 60] = 1; }, "reserved bytes of member 2"},
        {"evd name tail", 0, [](Bytes& a) { a[96 + 64 * 4 + 47] = 'Z'; }, "name-field tail of member 4"},
        {"evd data size", 0, [](Bytes& a) { karstkit::PutLe32(a, 96 + 64 * 1 + 52, 3); }, "DataSize of member 1"},
        {"evd tpl fill", 0, [](Bytes& a) { a[FirstTplFill(a)] = 0x55; }, "texture-list fill"},
        {"general gap", 1, [](Bytes& a) { a[96 + 64 * 14] = 1; }, "gap after the member table"},
        {"general reserved", 1, [](Bytes& a) { a[96 + 64 * 3 + 57] = 9; }, "reserved bytes of member 3"},
        {"udas reserved header", 2, [](Bytes& a) { a[0x70] = 1; }, "reserved header bytes"},
        {"udas directory padding", 2, [](Bytes& a) { a[1024 + 16 + 8 * 5 + 2] = 1; }, "directory padding"},
        // With its size stored, the sound block no longer runs to the end of the file.
        {"udas past the end", 2, [](Bytes& a) { karstkit::PutLe32(a, 0x44, 700); a.insert(a.end(), 5, 0xEE); },
         "bytes past the sound block"},
        {"pack reserved field", 3, [](Bytes& a) { a[8 + 4 * 6 + 4] = 0; }, "reserved record field of entry 0"},
        {"pack past the end", 3, [](Bytes& a) { a.insert(a.end(), 3, 1); }, "bytes past the last entry"},
    };
    // Static so the edit lambdas and strings live for the whole run.
    return cases;
}

TEST(KarstCheck, WriterFormArchivesRoundTrip) {
    // Archives as the sample builders write them must get exit 0 and the same-bytes verdict for
    // all four formats.
    for (const auto& c : ProgramCases()) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.Write(c.archive, c.make());
        const auto run = Karst(With({"check", c.archive}, c.karstOptions), dir.path());
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("gives back the same bytes"), std::string::npos) << run.output;
    }
}

TEST(KarstCheck, NamesEachPlaceAndCountsWhatTheRealRoundTripChanges) {
    // For each edit, check must exit 1 and name the place. Then the program's own extraction and
    // repack must change exactly as many bytes as the JSON report's changedBytes.
    for (const auto& c : CheckCases()) {
        SCOPED_TRACE(c.label);
        const ProgramCase& program = ProgramCases()[c.program];
        Bytes archive = program.make();
        c.edit(archive);
        ScratchDir dir;
        dir.Write(program.archive, archive);

        const auto run = Karst(With({"check", program.archive}, program.karstOptions), dir.path());
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find(c.place), std::string::npos) << run.output;
        // The JSON run is separate from the text run because only JSON gives the count in a form
        // JsonNumber reads.
        const auto json = Karst(With({"check", "--json", program.archive}, program.karstOptions), dir.path());
        EXPECT_EQ(json.exitCode, 1);

        // The program's own round trip changes exactly the bytes that check counted.
        ASSERT_EQ(karstkit::test::Run(program.program, program.extract, dir.path(), "\n").exitCode, 0);
        // The repack overwrites the archive on disk, while `archive` still holds the edited bytes
        // the comparison needs.
        ASSERT_EQ(karstkit::test::Run(program.program, program.repack, dir.path(), "\n").exitCode, 0);
        EXPECT_EQ(DifferingBytes(archive, dir.Read(program.rebuilt)), JsonNumber(json.output, "changedBytes"))
            << json.output;
    }
}

// Tail members whose data lie in reverse order: the general repack lays them out in
// table order, so both move (and the second, which ran to the end, takes the first's
// data along).
TEST(KarstCheck, GeneralMembersOutOfOrderMove) {
    // Member a.bin holds 10 bytes at 218, which run to the file's end at 228. Member b.bin holds
    // 20 bytes at 208, which also cover a's 10.
    Bytes archive(228, 0);
    karstkit::PutLe32(archive, 72, 2);
    karstkit::PutLe32(archive, 76, 80);
    std::copy_n("a.bin", 5, archive.begin() + 80);
    karstkit::PutLe32(archive, 80 + 48, 218);
    karstkit::PutLe32(archive, 80 + 52, 10);
    std::copy_n("b.bin", 5, archive.begin() + 144);
    karstkit::PutLe32(archive, 144 + 48, 208);
    karstkit::PutLe32(archive, 144 + 52, 20);
    ScratchDir dir;
    dir.Write("cam01.evd", archive);
    // Laid out in table order, a goes to 208 and b to 208 + 10 = 218. Both offsets change, so both
    // members are reported as moving.
    const auto run = Karst({"check", "--general", "cam01.evd"}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("data of member 0 (a.bin) (moves to offset 208)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("data of member 1 (b.bin) (moves to offset 218)"), std::string::npos) << run.output;
    ASSERT_EQ(karstkit::test::Run(EVD_ARCHIVE_TOOL_PATH, {"-x"}, dir.path()).exitCode, 0);
    ASSERT_EQ(karstkit::test::Run(EVD_ARCHIVE_TOOL_PATH, {"-p"}, dir.path()).exitCode, 0);
    // The new size is 218 + 20 = 238: b still carries 20 bytes, a's data among them.
    EXPECT_EQ(dir.Read("cam01.evd").size(), 238u);
}

// Names the index or the member folder cannot carry: the repack fails, or takes one
// file for two members.
TEST(KarstCheck, NamesThatDoNotComeBack) {
    ScratchDir dir;
    // Blanks in the archive's own name reach the index's folder word for both formats, so check
    // must report the archive name.
    dir.Write("st 01.evd", SmallEvd());
    dir.Write("Stage 01.udas", SmallUdas());
    for (const char* name : {"st 01.evd", "Stage 01.udas"}) {
        const auto run = Karst({"check", name}, dir.path());
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("archive name: the blank in"), std::string::npos) << run.output;
    }
    ASSERT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-x"}, dir.path(), "\n").exitCode, 0);
    // The extraction succeeds but the cutscene repack fails, as the finding says.
    EXPECT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-p"}, dir.path(), "\n").exitCode, 1);

    // A member whose name holds a blank.
    Bytes archive = SmallEvd();
    const std::string name = karstkit::samples::EvdSampleMemberName(0, SmallEvdOptions());
    // Overwrites the character before the first '.' of member 0's name in its record at 96. The
    // name keeps its length but gains a blank.
    archive[96 + name.find('.') - 1] = ' ';
    ScratchDir other;
    other.Write("st01.evd", archive);
    const auto run = Karst({"check", "st01.evd"}, other.path());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("blank in the name of member 0"), std::string::npos) << run.output;
    ASSERT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-x"}, other.path(), "\n").exitCode, 0);
    EXPECT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-p"}, other.path(), "\n").exitCode, 1);

    // Two members of one name share one extracted file: the first comes back as the second.
    Bytes twice = SmallEvd();
    // Copies record 0's first 48 bytes over record 1's, so both records carry one name. lastOf
    // maps the name to member 1, and member 0 is the one reported.
    std::copy_n(twice.begin() + 96, 48, twice.begin() + 96 + 64);
    ScratchDir third;
    third.Write("st01.evd", twice);
    const auto shared = Karst({"check", "st01.evd"}, third.path());
    EXPECT_EQ(shared.exitCode, 1) << shared.output;
    EXPECT_NE(shared.output.find("shares its extracted file with member 1"), std::string::npos) << shared.output;
    ASSERT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-x"}, third.path(), "\n").exitCode, 0);
    ASSERT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-p"}, third.path(), "\n").exitCode, 0);
    // The repack writes member 1's content for both, so the rebuilt archive differs from `twice`.
    EXPECT_NE(third.Read("st01.evd"), twice);

    // A UDAS member extension with a blank: its path in the index ends at the blank.
    Bytes blank = SmallUdas();
    // Byte 1 of member 2's 4-byte extension entry, counted the way CheckUdas counts `extensions +
    // 4 * i`. The blank splits the path the extraction writes into the index.
    blank[1024 + 16 + 4 * 5 + 4 * 2 + 1] = ' ';  // the extension entry of member 2
    ScratchDir fourth;
    fourth.Write("Stage01.udas", blank);
    const auto udas = Karst({"check", "Stage01.udas"}, fourth.path());
    EXPECT_EQ(udas.exitCode, 1) << udas.output;
    EXPECT_NE(udas.output.find("blank in the extension of member 2"), std::string::npos) << udas.output;
    ASSERT_EQ(karstkit::test::Run(UDAS_TOOL_PATH, {"-x"}, fourth.path()).exitCode, 0);
    // Extraction works; the repack cannot read the index back and fails.
    EXPECT_EQ(karstkit::test::Run(UDAS_TOOL_PATH, {"-p"}, fourth.path()).exitCode, 1);
}

// Members whose files would meet the extraction's other files: check refuses exactly
// the archives the program refuses, with its message; a path written twice stays a
// finding, as the program keeps extracting such an archive.
TEST(KarstCheck, CollidingFilesAreRefusedAsTheProgramRefusesThem) {
    using karstkit::view::Format;
    // Each case lists member names. `finding` is the text check must report when the program
    // extracts without refusing.
    struct Case {
        const char* label;
        Format format;
        std::vector<std::string> members;
        const char* finding;  // when the program extracts it
    };
    const std::vector<Case> cases{
        {"on the header file", Format::Cutscene, {"a.bin", "st01.hdr"}, nullptr},
        {"inside a member's file", Format::GeneralEvd, {"a", "a/b"}, nullptr},
        {"inside the header file", Format::GeneralEvd, {"st01.hdr/x"}, nullptr},
        // One file on Windows, two on Linux.
        {"twins in letter case", Format::Cutscene, {"d/a.bin", "D/A.BIN"}, nullptr},
        {"the same name twice", Format::GeneralEvd, {"a.dat", "a.dat"}, "shares its extracted file with member 1"},
        {"one path with either separator", Format::Cutscene, {"d/a.bin", "d\\a.bin"},
         "shares its extracted file with member 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<karstkit::test::EvdTestMember> members;
        // Member i holds sixteen bytes of value i + 1, so members never share content and a shared
        // file always changes one of them.
        for (std::size_t i = 0; i < c.members.size(); ++i) members.push_back({c.members[i], Bytes(16, static_cast<std::uint8_t>(i + 1))});
        const Bytes archive = karstkit::test::LaidOutEvdArchive(members);
        ScratchDir dir;
        dir.Write("st01.evd", archive);
        const bool general = c.format == Format::GeneralEvd;
        // The real program runs first; its exit code decides which of check's two outcomes is
        // expected.
        const auto program = karstkit::test::Run(general ? EVD_ARCHIVE_TOOL_PATH : EVD_TOOL_PATH, {"-x"}, dir.path(), "\n");

        // Empty shown name: messages name the archive as "st01.evd", the same name the program
        // uses.
        const karstkit::view::Source source{"st01.evd", archive.size(), karstkit::ReadAtBytes(archive), ""};
        std::optional<karstkit::view::CheckResult> checked;
        std::string refusal;
        try {
            checked = karstkit::view::CheckRoundTrip(c.format, source);
        } catch (const karstkit::Error& error) {
            refusal = error.what();
            // Any refusal from check here must be of the same-file kind.
            EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kSameFile);
        }
        // When the program refuses, check must refuse too, in text the program printed, and the
        // case must not expect a finding.
        if (program.exitCode != 0) {
            EXPECT_TRUE(refusal.starts_with("Member ")) << refusal;
            EXPECT_NE(program.output.find(refusal), std::string::npos) << refusal << "\n" << program.output;
            EXPECT_EQ(c.finding, nullptr) << "the program refused it:\n" << program.output;
            continue;
        }
        ASSERT_TRUE(checked.has_value()) << refusal;
        // Only the letter-case twins have no finding: where the system keeps two files they
        // extract and repack without loss.
        if (c.finding == nullptr) continue;  // a Linux twin: two files, nothing changes
        const auto found = std::find_if(checked->findings.begin(), checked->findings.end(), [&](const auto& finding) {
            return finding.place.find(c.finding) != std::string::npos;
        });
        EXPECT_NE(found, checked->findings.end());
        ASSERT_EQ(karstkit::test::Run(general ? EVD_ARCHIVE_TOOL_PATH : EVD_TOOL_PATH, {"-p"}, dir.path(), "\n").exitCode, 0);
        // A reported shared file must really change the archive on repack.
        EXPECT_NE(dir.Read("st01.evd"), archive);
    }
}

TEST(KarstCheck, MalformedArchivesAreErrorsAndOthersStillChecked) {
    const Bytes evd = SmallEvd();
    struct Case {
        const char* label;
        const char* name;
        Bytes bytes;
    };
    // Archives that no reader accepts: a table cut at 200 bytes, a directory offset far past the
    // end, a pack count beyond the file, and three bytes.
    const std::vector<Case> cases{
        {"evd table cut short", "cut.evd", Bytes(evd.begin(), evd.begin() + 200)},
        {"udas directory past the end", "bad.udas",
         [] { Bytes b = SmallUdas(); karstkit::PutLe32(b, 0x2C, 0x7FFFFFF0); return b; }()},
        {"pack count beyond the file", "000000a0.pack", karstkit::test::Le32s({0xA0, 0x40000000, 12})},
        {"shorter than any header", "tiny.evd", Bytes{1, 2, 3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.Write(c.name, c.bytes);
        dir.Write("good.evd", evd);
        // The bad archive comes first, yet the good one after it is still checked. One failure
        // does not end the run, though the overall exit code is 2.
        const auto run = Karst({"check", c.name, "good.evd"}, dir.path());
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_NE(run.output.find(std::string(c.name) + ": not well-formed"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("good.evd: well-formed"), std::string::npos) << run.output;
        EXPECT_EQ(Karst({"list", c.name}, dir.path()).exitCode, 2);
    }
}

// A damaged pack is refused in the words Packwright ends its extraction with, also one
// that Packwright refuses only part-way, after the entries before the damaged one.
TEST(KarstCheck, DamagedPacksAreRefusedInPackwrightsWords) {
    // A pack whose count goes beyond the file, and the small pack with one field overwritten
    // partway into its entries. The program refuses the second only after extracting the entries
    // before it.
    const std::vector<Bytes> packs{
        karstkit::test::Le32s({0xA0, 0x40000000, 12}),
        [] { Bytes b = SmallPack(); karstkit::PutLe32(b, 8 + 4 * 3, 0xFFFFFFF0); return b; }(),
    };
    for (const Bytes& pack : packs) {
        ScratchDir dir;
        dir.Write("000000a0.pack", pack);
        const auto program = karstkit::test::Run(PACKWRIGHT_PATH, {"-x", "000000a0.pack"}, dir.path());
        ASSERT_EQ(program.exitCode, 1) << program.output;
        // The program's refusal is its last output line; karst's JSON error must equal it exactly.
        const std::string refusal = Lines(program.output).back();
        ASSERT_TRUE(refusal.starts_with("Error: 000000a0.pack is not a valid pack: ")) << program.output;
        const auto check = Karst({"check", "--json", "000000a0.pack"}, dir.path());
        EXPECT_EQ(check.exitCode, 2);
        EXPECT_NE(check.output.find("\"wellFormed\":false,\"error\":\"" + refusal + "\"}"), std::string::npos)
            << check.output << "\n" << refusal;
        EXPECT_EQ(Karst({"list", "000000a0.pack"}, dir.path()).exitCode, 2);
    }
}

// Creation takes at most 19999 files from a folder, so it refuses the folder that the
// extraction of a pack of 20000 entries makes.
TEST(KarstCheck, APackOfTheEntryLimitCannotBeCreatedAgain) {
    // 19999 entries can be extracted and created again; 20000 extract to a folder creation
    // refuses.
    for (const std::uint32_t entries : {19999u, 20000u}) {
        karstkit::samples::PackSampleOptions options;
        options.entries = entries;
        options.empty = entries;
        const Bytes pack = karstkit::samples::MakePackSample(options);
        const karstkit::view::Source source{"000000a0.pack", pack.size(), karstkit::ReadAtBytes(pack), ""};
        const auto result = karstkit::view::CheckRoundTrip(karstkit::view::Format::Pack, source);
        if (entries < 20000) {
            EXPECT_TRUE(result.findings.empty());
            continue;
        }
        ASSERT_EQ(result.findings.size(), 1u);
        EXPECT_EQ(result.findings[0].place,
                  "entry count: creation takes at most 19999 files from a folder, so no pack can be created from the "
                  "20000 files of this one");
        // The one finding counts the whole pack, since nothing of it comes back.
        EXPECT_EQ(result.findings[0].changed, pack.size());
    }
}

// check says 0 exactly when the program's extraction and its repack (or creation) give
// back the same bytes under the same name, 1 when they do not, 2 when the program
// refuses the archive: each case is run through the program too.
TEST(KarstCheck, AgreesWithTheProgramsRoundTrip) {
    // The general edition expects its ordinary members' data in table order.
    const auto twice = [](Bytes second, std::vector<std::uint32_t> placement = {}) {
        return karstkit::test::LaidOutEvdArchive(
            {{"m/a.dat", Bytes(16, 7)}, {"b.dat", Bytes(5, 8)}, {"m/a.dat", std::move(second)}},
            {.placement = std::move(placement)});
    };
    struct Case {
        const char* label;
        const char* archive;
        Bytes bytes;
        bool general;
        int verdict;
    };
    const std::vector<Case> cases{
        {"a pack without entries: -x makes no folder for -c", "000000b1.pack", karstkit::test::Le32s({0xB1, 0}), false, 1},
        {"one cutscene member name twice, the same bytes", "st01.evd", twice(Bytes(16, 7), {1, 2, 0}), false, 0},
        {"one general member name twice, the same bytes", "st01.evd", twice(Bytes(16, 7)), true, 0},
        {"one cutscene member name twice, other bytes", "st01.evd", twice(Bytes(16, 9), {1, 2, 0}), false, 1},
        {"one general member name twice, another size", "st01.evd", twice(Bytes(3, 7)), true, 1},
        // The first member's data run to the empty second's, at the end; the tail member's
        // lie between: the repack cannot lay out an empty last ordinary member before it.
        {"an extraction that the repack refuses", "st01.evd",
         karstkit::test::RawEvdArchive({{"a.dat", 272, 4}, {"e.dat", 279, 0}, {"t.bin", 276, 3}},
                                    {.data = Bytes{1, 1, 1, 1, 3, 3, 3}}),
         true, 1},
        {"a table past the end of the file", "st01.evd",
         [] { const Bytes evd = SmallEvd(); return Bytes(evd.begin(), evd.begin() + 200); }(), false, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ScratchDir dir;
        dir.Write(c.archive, c.bytes);
        // karst's verdict must equal the case's, and the same case is then run through the real
        // program.
        const auto check = Karst(With({"check", c.archive}, c.general ? std::vector<std::string>{"--general"}
                                                                          : std::vector<std::string>{}),
                                 dir.path());
        EXPECT_EQ(check.exitCode, c.verdict) << check.output;

        const bool pack = std::string(c.archive).ends_with(".pack");
        const char* program = pack ? PACKWRIGHT_PATH : c.general ? EVD_ARCHIVE_TOOL_PATH : EVD_TOOL_PATH;
        // Extraction failing means the program refuses the archive: verdict 2.
        const auto extracted = karstkit::test::Run(program, pack ? std::vector<std::string>{"-x", c.archive}
                                                              : std::vector<std::string>{"-x"}, dir.path(), "\n");
        int verdict = extracted.exitCode == 0 ? 0 : 2;
        if (verdict == 0) {
            // The archive is emptied before the repack, so a repack that writes nothing cannot
            // pass by leaving the original bytes in place.
            dir.Write(c.archive, {});
            const auto repacked = karstkit::test::Run(program, pack ? std::vector<std::string>{"-c", "000000b1"}
                                                                 : std::vector<std::string>{"-p"}, dir.path(), "\n");
            // Verdict 0 needs both a successful repack and identical bytes under the same name;
            // anything else is 1.
            verdict = repacked.exitCode == 0 && dir.Read(c.archive) == c.bytes ? 0 : 1;
        }
        EXPECT_EQ(verdict, c.verdict) << "the programs' own round trip";
    }
    ScratchDir dir;
    dir.Write("000000b1.pack", karstkit::test::Le32s({0xB1, 0}));
    EXPECT_NE(Karst({"check", "000000b1.pack"}, dir.path())
                  .output.find("entry count: Packwright -x makes no folder 000000b1 for a pack without entries, so -c "
                               "has no folder to create it from"),
              std::string::npos);
    // cases[5] is the general archive whose extraction the repack refuses. Its finding must quote
    // the repack's refusal.
    dir.Write("st01.evd", cases[5].bytes);
    EXPECT_NE(Karst({"check", "--general", "st01.evd"}, dir.path())
                  .output.find("the repack refuses what extracting it writes: Member file st01\\e.dat is empty"),
              std::string::npos);
}

// A small archive of each format.
std::vector<std::pair<karstkit::view::Format, Bytes>> SmallArchives() {
    using karstkit::view::Format;
    // One small archive per format, each built by its sample builder.
    return {{Format::Cutscene, SmallEvd()}, {Format::GeneralEvd, SmallGeneralEvd()},
            {Format::Udas, SmallUdas()}, {Format::Pack, SmallPack()}};
}

// Truncated and bit-flipped archives of every format are refused with karst's own
// message (never a format reader's bare reason), never anything worse (the fuzz
// targets go further).
TEST(KarstCheck, DamagedArchivesAreRefusedCleanly) {
    const auto samples = SmallArchives();
    for (const auto& [format, original] : samples) {
        for (std::size_t step = 0; step < 400; ++step) {
            Bytes bytes = original;
            // Even steps truncate to step * 13 modulo (size + 1): step 0 gives an empty file, step
            // 2 gives 26 bytes, and so on up to the full size. Odd steps flip one bit.
            if (step % 2 == 0) {
                bytes.resize(step * 13 % (original.size() + 1));
            } else {
                // Odd steps keep the full size, so the modulus is never 0. Flips land in the first
                // 1500 bytes, where the headers and tables lie.
                const std::size_t at = (step * 7919) % std::min<std::size_t>(bytes.size(), 1500);
                bytes[at] ^= static_cast<std::uint8_t>(0x80 >> (step % 8));
            }
            // The same file name for every format, since only the bytes change between runs.
            const karstkit::view::Source source{"000000a0.pack", bytes.size(), karstkit::ReadAtBytes(bytes), ""};
            try {
                karstkit::view::ReadListing(format, source);
                karstkit::view::CheckRoundTrip(format, source);
            } catch (const karstkit::Error& error) {
                EXPECT_FALSE(error.IsReason()) << error.what();
                EXPECT_FALSE(std::string_view(error.what()).starts_with("Error: ")) << error.what();
            }
        }
    }
}

// A file that cannot be read is told as such for every format, not as a malformed
// archive: the formats' readers pass the read's own error through.
TEST(KarstCheck, AReadThatFailsIsToldAsOne) {
    const auto samples = SmallArchives();
    for (const auto& [format, bytes] : samples) {
        SCOPED_TRACE(std::string(karstkit::view::FormatName(format)));
        // Every read throws a plain Error. The view must report it as a failed read of the shown
        // name, not of `fileName`.
        const karstkit::view::Source source{"000000a0.pack", bytes.size(),
                                         [](std::uint64_t, std::span<std::uint8_t>) { throw karstkit::Error("unreadable"); }, "dir/000000a0.pack"};
        try {
            karstkit::view::ReadListing(format, source);
            ADD_FAILURE() << "read";
        } catch (const karstkit::Error& error) {
            EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kCannotRead);
            // Any message other than this one fails: a format reader's refusal would have a
            // different kind and text.
            EXPECT_EQ(std::string(error.what()), "Couldn't read dir/000000a0.pack");
        }
    }
}

// ---------------------------------------------------------------- diff

TEST(KarstDiff, RebuiltArchiveAgainstItsOriginal) {
    ScratchDir dir;
    const Bytes original = SmallEvd();
    dir.Write("st01.evd", original);
    ASSERT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-x"}, dir.path(), "\n").exitCode, 0);
    // The extracted original is kept under another name so diff can compare it with the rebuilt
    // archive.
    fs::rename(dir / "st01.evd", dir / "original.evd");
    const std::string edited = karstkit::samples::EvdSampleMemberName(3, SmallEvdOptions());
    {
        Bytes member = dir.Read(fs::path("st01") / edited);
        // One extra byte in member 3's extracted file, so exactly one of the nine members differs
        // after the repack.
        member.push_back(1);
        dir.Write(fs::path("st01") / edited, member);
    }
    ASSERT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-p"}, dir.path(), "\n").exitCode, 0);

    const auto run = Karst({"diff", "original.evd", "st01.evd"}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const auto lines = Lines(run.output);
    ASSERT_EQ(lines.size(), 2u) << run.output;
    EXPECT_TRUE(lines[0].starts_with("changed: " + edited + ": ")) << run.output;
    // Nine members less the changed one.
    EXPECT_EQ(lines[1], "8 unchanged");

    const auto same = Karst({"diff", "--json", "original.evd", "original.evd"}, dir.path());
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_EQ(JsonNumber(same.output, "unchanged"), 9u);
    EXPECT_NE(same.output.find(R"("onlyInA":[],"onlyInB":[],"changed":[])"), std::string::npos) << same.output;

    dir.Write("000000a0.pack", SmallPack());
    // Archives of different formats cannot be compared: exit 2.
    EXPECT_EQ(Karst({"diff", "original.evd", "000000a0.pack"}, dir.path()).exitCode, 2);
}

TEST(KarstDiff, MembersOnlyOnOneSide) {
    karstkit::samples::EvdSampleOptions a;
    a.members = 4;
    a.bytes = 800;
    karstkit::samples::EvdSampleOptions b = a;
    // The first four members match a's, so the only difference is member 4, present only in b.
    b.members = 5;  // the same first members, one more
    ScratchDir dir;
    dir.Write("a.evd", karstkit::samples::MakeEvdArchive(a));
    dir.Write("b.evd", karstkit::samples::MakeEvdArchive(b));
    const auto run = Karst({"diff", "a.evd", "b.evd"}, dir.path());
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("only in b.evd: " + karstkit::samples::EvdSampleMemberName(4, b)), std::string::npos)
        << run.output;
}

// ---------------------------------------------------------------- find

TEST(KarstFind, ExactNameOrGlobAcrossFoldersAndFormats) {
    ScratchDir dir;
    karstkit::samples::EvdSampleOptions one;
    one.members = 6;
    one.bytes = 900;
    karstkit::samples::EvdSampleOptions two = one;
    // A different tag gives the second sample other names, so the exact search finds one archive
    // only.
    two.tag = "x";
    dir.Write("game/st01.evd", karstkit::samples::MakeEvdArchive(one));
    dir.Write("game/deep/er/st02.EVD", karstkit::samples::MakeEvdArchive(two));
    dir.Write("game/sound/Stage01.udas", SmallUdas());
    // A file that is not an archive, though its text names one; it must produce no match.
    dir.Write("game/notes.txt", karstkit::test::ToBytes("st01.evd"));
    const std::string name = karstkit::samples::EvdSampleMemberName(1, one);
    const std::string file(karstkit::LastComponent(name));

    const auto exact = Karst({"find", file, "game"}, dir.path());
    EXPECT_EQ(exact.exitCode, 0);
    // An exact search on the last component of member 1's path prints the archive's path and the
    // member's full name.
    EXPECT_EQ(exact.output, "game/st01.evd: " + name + "\n");

    std::string upper = file;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char ch) { return static_cast<char>(std::toupper(ch)); });
    if (upper != file) {
        // Exact matching is case-sensitive; checked only when the name has letters that change
        // case.
        EXPECT_EQ(Karst({"find", upper, "game"}, dir.path()).output, "");
    }

    // Run inside "game" with no folder argument: paths print relative to the current folder.
    const auto glob = Karst({"find", "*.TPL"}, dir / "game");
    EXPECT_EQ(glob.exitCode, 0);
    const auto lines = Lines(glob.output);
    // The results come in path order: deep/er/st02.EVD, then the UDAS file's two lists, then
    // st01.evd.
    ASSERT_EQ(lines.size(), 4u) << glob.output;  // one list per cutscene sample, two in the UDAS sample
    EXPECT_TRUE(lines[0].starts_with("deep/er/st02.EVD: ")) << glob.output;
    EXPECT_TRUE(lines[1].starts_with("sound/Stage01.udas: Stage01\\Stage01_0.TPL")) << glob.output;
    EXPECT_TRUE(lines[3].starts_with("st01.evd: ")) << glob.output;
}

// ---------------------------------------------------------------- plan

bool IsDummy(const Bytes& bytes) {
    // A dummy texture is 47 bytes with the TGA footer signature at bytes 29 to 44.
    return bytes.size() == 47 && std::string(bytes.begin() + 29, bytes.begin() + 45) == "TRUEVISION-XFILE";
}

TEST(KarstPlan, TheUpdateDoesExactlyWhatThePlanSaid) {
    ScratchDir dir;
    karstkit::samples::WriteGameSample(dir.path());
    for (const char* packFile : {"000000a0.pack.yz2", "000000b1.pack"}) {
        // Both packs are unpacked first, so the plan finds every texture it needs.
        ASSERT_EQ(karstkit::test::Run(PACKWRIGHT_PATH, {"-x", packFile}, dir / "packs").exitCode, 0);
    }
    const auto plan = Karst({"plan", "models", "packs"}, dir.path());
    ASSERT_EQ(plan.exitCode, 0) << plan.output;

    // What the plan says: replaced members, textures that become dummies, renames.
    std::map<std::string, std::string> replaced;  // archive folder/member -> model
    std::set<std::string> dummies, removed;
    std::string archive;
    for (const auto& line : Lines(plan.output)) {
        // An unindented line ending in ':' starts an archive. Its text up to the first '.' ("st01"
        // from "st01.evd:") is the folder holding that archive's members.
        if (!line.starts_with(" ") && line.ends_with(":")) archive = line.substr(0, line.find('.'));
        if (!line.starts_with(" ")) continue;
        std::string text = line.substr(line.find_first_not_of(' '));
        std::replace(text.begin(), text.end(), '\\', '/');
        const auto colon = text.find(": ");
        if (const auto arrow = text.find(" <- "); arrow != std::string::npos) {
            // "member <- model": the member's path in its archive folder, mapped to the model file
            // that replaces it. The 4 skips " <- ".
            replaced[archive + "/" + text.substr(0, arrow)] = text.substr(arrow + 4);
        } else if (const auto renamed = text.find(": dummy, renamed to "); renamed != std::string::npos) {
            removed.insert(text.substr(0, colon));
            // The 20 skips ": dummy, renamed to ". The original texture is expected to disappear
            // and the new name to hold a dummy.
            dummies.insert(text.substr(renamed + 20));
        } else if (text.ends_with(": dummy")) {
            dummies.insert(text.substr(0, colon));
        }
    }
    EXPECT_FALSE(dummies.empty());
    EXPECT_FALSE(removed.empty());
    EXPECT_EQ(plan.output.find("MISSING"), std::string::npos) << plan.output;

    const auto before = ContentsBelow(dir / "packs");
    ASSERT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-x", "models", "packs"}, dir.path(), "\n").exitCode, 0);
    const auto after = ContentsBelow(dir / "packs");

    for (const auto& [member, model] : replaced) {
        // Each replaced member must now hold its model's bytes exactly.
        EXPECT_EQ(dir.Read(member), dir.Read(fs::path("models") / model)) << member;
    }
    std::set<std::string> changed, gone;
    // Every file under packs that is new or changed must be a dummy. The set of them must equal
    // the dummies the plan named, no more and no fewer.
    for (const auto& [path, bytes] : after) {
        const auto old = before.find(path);
        if (old != before.end() && old->second == bytes) continue;
        EXPECT_TRUE(IsDummy(bytes)) << path;
        changed.insert("packs/" + path);
    }
    for (const auto& [path, bytes] : before) {
        // Files that vanished must be exactly the renamed originals.
        if (!after.contains(path)) gone.insert("packs/" + path);
    }
    EXPECT_EQ(changed, dummies);
    EXPECT_EQ(gone, removed);
}

// The run the plan previews would fail: the plan says so with exit code 1, and names
// the packs to unpack first, as the modder types the command here.
TEST(KarstPlan, MissingTexturesAreNamedBeforeTheRunFails) {
    ScratchDir dir;
    karstkit::samples::WriteGameSample(dir.path());  // the packs are not unpacked yet
    const auto json = Karst({"plan", "--json", "models", "packs"}, dir.path());
    EXPECT_EQ(json.exitCode, 1);
    EXPECT_GT(JsonNumber(json.output, "missing"), 0u) << json.output;
    EXPECT_EQ(JsonNumber(json.output, "dummyTextures"), 0u);
    // Paths print with the platform's separator, and in JSON a '\' is escaped as two.
    const std::string slash = karstkit::test::kWindows ? "\\" : "/";
    const std::string quoted = karstkit::test::kWindows ? "\\\\" : "/";
    for (const char* pack : {"000000a0.pack.yz2", "000000b1.pack"}) {
        EXPECT_NE(json.output.find("\"packs" + quoted + pack + "\""), std::string::npos) << json.output;
    }
    EXPECT_NE(json.output.find("\"unpackFirst\":[\"packs"), std::string::npos) << json.output;
    const auto plan = Karst({"plan", "models", "packs"}, dir.path());
    EXPECT_EQ(plan.exitCode, 1);
    for (const char* pack : {"000000a0.pack.yz2", "000000b1.pack"}) {
        EXPECT_NE(plan.output.find("\nUnpack the pack first: Packwright -x packs" + slash + pack + "\n"), std::string::npos)
            << plan.output;
    }
    // Once they are, nothing is missing.
    EXPECT_EQ(karstkit::test::Run(EVD_TOOL_PATH, {"-x", "models", "packs"}, dir.path(), "\n").exitCode, 1);
    for (const char* packFile : {"000000a0.pack.yz2", "000000b1.pack"}) {
        ASSERT_EQ(karstkit::test::Run(PACKWRIGHT_PATH, {"-x", packFile}, dir / "packs").exitCode, 0);
    }
    EXPECT_EQ(Karst({"plan", "models", "packs"}, dir.path()).exitCode, 0);
    // A models folder that is not there is an argument error: exit 2.
    EXPECT_EQ(Karst({"plan", "no-such-folder"}, dir.path()).exitCode, 2);

    // A pack that is not there either is said to be missing.
    fs::remove_all(dir / "packs");
    fs::create_directory(dir / "packs");
    const auto gone = Karst({"plan", "models", "packs"}, dir.path());
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_NE(gone.output.find("There is no texture pack 000000a0.pack or 000000a0.pack.yz2 in packs either\n"),
              std::string::npos)
        << gone.output;
}

TEST(KarstPlan, ADdsThatCannotBeOpenedIsTheOneTheRunStopsAt) {
    ScratchDir dir;
    karstkit::samples::WriteGameSample(dir.path());
    for (const char* packFile : {"000000a0.pack.yz2", "000000b1.pack"}) {
        ASSERT_EQ(karstkit::test::Run(PACKWRIGHT_PATH, {"-x", packFile}, dir / "packs").exitCode, 0);
    }
    // A folder where a texture of st02's list was: there, but not a file to open.
    fs::remove(dir / "packs/000000b1/0002.dds");
    fs::create_directory(dir / "packs/000000b1/0002.dds");
    const auto plan = Karst({"plan", "models", "packs"}, dir.path());
    EXPECT_EQ(plan.exitCode, 1);
    EXPECT_NE(plan.output.find("packs\\000000b1\\0002.dds: MISSING"), std::string::npos) << plan.output;
    // No unpack advice, since the pack's folder exists.
    EXPECT_EQ(plan.output.find("Unpack"), std::string::npos) << plan.output;  // its pack is unpacked
    const auto run = karstkit::test::Run(EVD_TOOL_PATH, {"-x", "models", "packs"}, dir.path(), "\n");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("original texture file packs\\000000b1\\0002.dds"), std::string::npos) << run.output;
}

// A texture the user could not overwrite stops the run as a missing one does, and the
// plan names it (on Linux the superuser may overwrite anything, so there the test needs
// an ordinary user).
TEST(KarstPlan, ATextureThatCannotBeOverwrittenIsTheOneTheRunStopsAt) {
#ifndef _WIN32
    // Skipped under the superuser, who can overwrite a read-only file; the run would then not
    // fail.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser may overwrite a read-only file";
#endif
    ScratchDir dir;
    karstkit::samples::WriteGameSample(dir.path());
    for (const char* packFile : {"000000a0.pack.yz2", "000000b1.pack"}) {
        ASSERT_EQ(karstkit::test::Run(PACKWRIGHT_PATH, {"-x", packFile}, dir / "packs").exitCode, 0);
    }
    const fs::path texture = dir / "packs/000000b1/0002.dds";
    const auto readOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(texture, readOnly);
    const auto plan = Karst({"plan", "models", "packs"}, dir.path());
    const auto json = Karst({"plan", "--json", "models", "packs"}, dir.path());
    const auto run = karstkit::test::Run(EVD_TOOL_PATH, {"-x", "models", "packs"}, dir.path(), "\n");
    // Write permission comes back before any expectation, so the scratch folder can be removed
    // whatever the results.
    fs::permissions(texture, readOnly | fs::perms::owner_write);
    EXPECT_EQ(plan.exitCode, 1);
    EXPECT_NE(plan.output.find("packs\\000000b1\\0002.dds: READ-ONLY (it cannot be renamed to .tga)"), std::string::npos)
        << plan.output;
    EXPECT_NE(plan.output.find("The run would end with an error at the first read-only texture, packs\\000000b1\\0002.dds;"),
              std::string::npos)
        << plan.output;
    EXPECT_EQ(JsonNumber(json.output, "readOnly"), 1u) << json.output;
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.output.find("Error: Couldn't rename dummy texture file packs\\000000b1\\0002.dds"), std::string::npos)
        << run.output;
}

// ---------------------------------------------------------------- read only

TEST(KarstReadOnly, NoCommandCreatesChangesOrRemovesAFile) {
    ScratchDir dir;
    karstkit::samples::WriteGameSample(dir.path());
    ASSERT_EQ(karstkit::test::Run(PACKWRIGHT_PATH, {"-x", "000000b1.pack"}, dir / "packs").exitCode, 0);
    // An archive no reader accepts, so error paths are covered too; exit codes are not checked
    // here.
    dir.Write("bad.udas", Bytes(100, 0xFF));
    const auto before = ContentsBelow(dir.path());
    const auto tree = dir.Tree();
    const std::vector<std::vector<std::string>> commands{
        {"list", "st01.evd", "sound/Stage01.udas", "packs/000000b1.pack", "bad.udas"},
        {"list", "--general", "archives/cam01.evd"},
        {"check", "st01.evd", "st02.evd", "sound/Stage01.udas", "packs/000000a0.pack.yz2", "bad.udas"},
        {"find", "*"},
        {"plan", "models", "packs"},
        {"diff", "st01.evd", "st02.evd"},
    };
    for (const auto& command : commands) {
        // Each command runs in text and in JSON form.
        for (const bool json : {false, true}) {
            auto args = command;
            if (json) args.push_back("--json");
            Karst(args, dir.path());
        }
    }
    EXPECT_EQ(ContentsBelow(dir.path()), before);
    EXPECT_EQ(dir.Tree(), tree);  // no folder made either
}

// ---------------------------------------------------------------- arguments and pieces

TEST(KarstArguments, BadOnesAreErrors) {
    ScratchDir dir;
    dir.Write("st01.evd", SmallEvd());
    dir.Write("notes.txt", Bytes{1});
    // In order: no arguments, no file, an unknown command, diff with one file, an unknown option,
    // a file of no archive format, a file that is not there, too many find arguments, a find
    // folder that is not there.
    const std::vector<std::vector<std::string>> cases{
        {}, {"list"}, {"frob", "st01.evd"}, {"diff", "st01.evd"}, {"--bogus", "list", "st01.evd"},
        {"list", "notes.txt"}, {"list", "missing.evd"}, {"find", "a", "b", "c"}, {"find", "x", "no-such-folder"},
    };
    for (const auto& args : cases) {
        EXPECT_EQ(Karst(args, dir.path()).exitCode, 2) << ::testing::PrintToString(args);
    }
}

// Where the shell leaves patterns to the program (Windows), karst expands them in its
// file arguments as the shell would: names of the folder the argument names, in order.
TEST(KarstArguments, WildcardsInFileArgumentsAreExpandedAsAShellDoes) {
    ScratchDir dir;
    for (const char* name : {"st02.evd", "st01.EVD", "notes.txt", "packs/000000a0.pack", "packs/000000b1.pack"}) {
        dir.Write(name, Bytes{1});
    }
    const fs::path before = fs::current_path();
    // ExpandWildcards resolves relative arguments against the current folder, so the test moves
    // into the scratch folder and returns at the end.
    fs::current_path(dir.path());
    using karstkit::NameCase;
    using Names = std::vector<std::string>;
    struct Case {
        const char* argument;
        NameCase rule;
        Names expanded;
    };
    // Matches come back sorted by name ("st01.EVD" before "st02.evd") with the folder part kept as
    // typed, '\' included. An argument that matches nothing, has a pattern in its folder part, or
    // names an absent folder stays as given.
    for (const auto& c : std::vector<Case>{
             {"*.evd", NameCase::kIgnoreAsciiCase, {"st01.EVD", "st02.evd"}},
             {"*.evd", NameCase::kExact, {"st02.evd"}},
             {"st0?.*", NameCase::kExact, {"st01.EVD", "st02.evd"}},
             {"packs/*", NameCase::kExact, {"packs/000000a0.pack", "packs/000000b1.pack"}},
             {"packs\\*b1*", NameCase::kExact, {"packs\\000000b1.pack"}},
             {"*.udas", NameCase::kExact, {"*.udas"}},          // nothing matches: left as it is
             {"st01.evd", NameCase::kExact, {"st01.evd"}},      // no pattern
             {"pa*/*.pack", NameCase::kExact, {"pa*/*.pack"}},  // a pattern in its folder part
             {"none/*", NameCase::kExact, {"none/*"}},          // a folder that is not there
         }) {
        EXPECT_EQ(karstkit::cli::ExpandWildcards(karstkit::RealDisk(), c.argument, c.rule), c.expanded) << c.argument;
    }
    fs::current_path(before);
}

TEST(KarstPieces, GlobAndJsonEscapes) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    // '?' takes exactly one character, so it cannot match an empty name; '*' takes any number,
    // none included. Without a case rule, matching is exact.
    const Case cases[] = {
        {"pl0.TPL", "pl0.TPL", true}, {"pl0.TPL", "PL0.TPL", false}, {"*.TPL", "pl0.TPL", true},
        {"*.TPL", "pl0.tpl", false},  {"p?0.*", "pl0.TPL", true},    {"*a*b", "xaxxb", true},
        {"*a*b", "xaxxbc", false},    {"?", "", false},              {"*", "", true},
    };
    for (const auto& c : cases) EXPECT_EQ(karstkit::cli::NameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    EXPECT_TRUE(karstkit::cli::NameMatches("*.TPL", "pl0.tpl", karstkit::NameCase::kIgnoreAsciiCase));
    EXPECT_FALSE(karstkit::cli::NameMatches("p?0.TPL", "pl1.tpl", karstkit::NameCase::kIgnoreAsciiCase));
    EXPECT_EQ(karstkit::json::Quote("a\"b\\c\n\x80"), R"("a\"b\\c\u000a\u0080")");
}

TEST(KarstPieces, ContentHashIgnoresHowBytesAreSplit) {
    Bytes bytes(37);
    // Thirty-seven bytes of a k * 29 + 3 pattern, so no two neighbouring bytes are equal.
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<std::uint8_t>(k * 29 + 3);
    karstkit::cli::ContentHash whole;
    whole.Add(bytes);
    // Cuts at 1, 3, 8, 13 and 36 of 37 split near both ends and in the middle. Every split must
    // give the hash of the whole.
    for (const std::size_t cut : {1u, 3u, 8u, 13u, 36u}) {
        karstkit::cli::ContentHash parts;
        parts.Add(std::span(bytes).first(cut));
        parts.Add(std::span(bytes).subspan(cut));
        EXPECT_EQ(parts.Hex(), whole.Hex()) << cut;
    }
    Bytes longer = bytes;
    longer.push_back(0);  // a trailing zero byte still changes the hash
    karstkit::cli::ContentHash other;
    other.Add(longer);
    EXPECT_NE(other.Hex(), whole.Hex());
    // A single flipped bit in byte 20 must change the hash.
    bytes[20] ^= 1;
    karstkit::cli::ContentHash flipped;
    flipped.Add(bytes);
    EXPECT_NE(flipped.Hex(), whole.Hex());
    // XXH3 with 64 bits, as xxHash's own tools print it: the hash of no bytes.
    EXPECT_EQ(karstkit::cli::ContentHash().Hex(), "2d06800538d394c2");
}

}  // namespace
