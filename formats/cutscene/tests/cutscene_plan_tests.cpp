// What an extraction writes and refuses, what a repack writes back, and the model
// update's decisions, as the plans say them before anything is written.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "evd_builders.hpp"
#include "karstkit/cutscene_plan.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/error.hpp"
#include "karstkit/evd_layout.hpp"
#include "karstkit/le.hpp"
#include "karstkit_test.hpp"

using namespace karstkit::cutscene;
using karstkit::test::Bytes;
using karstkit::test::LaidOutEvdArchive;
using karstkit::test::RefusalOf;

namespace {

// A texture list whose entry 0 names pack `packId`, listing `numbers`, with `fill`
// bytes of 0x77 after its tables.
Bytes MakeTpl(std::uint32_t packId, const std::vector<std::uint32_t>& numbers, std::size_t fill = 0) {
    // A 12-byte head of 0x44 holds the texture count at byte 4. Then come 44 bytes of 0x44 per
    // texture and one pack id and number pair per texture, so n textures take 12 + 52n bytes
    // before the fill.
    Bytes tpl(12 + 44 * numbers.size(), 0x44);
    karstkit::PutLe32(tpl, 4, static_cast<std::uint32_t>(numbers.size()));
    for (const auto number : numbers) {
        karstkit::AppendLe32(tpl, packId);
        karstkit::AppendLe32(tpl, number);
    }
    tpl.resize(tpl.size() + fill, 0x77);
    return tpl;
}

// Plans an extraction of the in-memory archive with member names matched in their exact case; the
// archive name and stem default to st01.evd and st01.
ExtractionPlan Plan(const Bytes& file, const std::string& archiveName = "st01.evd", const std::string& stem = "st01") {
    return PlanExtraction(archiveName, stem, file.size(), karstkit::ReadAtBytes(file), karstkit::NameCase::kExact);
}

// A member's file as the program writes it from the plan.
Bytes Written(const Bytes& file, const PlannedMember& member) {
    // Copies only `copied` bytes from the archive and zero-pads up to `size`, so bytes beyond what
    // is copied read as zeros.
    Bytes bytes(file.begin() + member.offset, file.begin() + member.offset + member.copied);
    bytes.resize(member.size, 0);
    return bytes;
}

// Member files of the sizes given, each of zero bytes, named after the index lines.
std::vector<RepackMember> Members(const Index& index, const std::vector<std::uint64_t>& sizes) {
    std::vector<RepackMember> members;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // Each path is the line's name under the st01 folder. Every read fills the requested span
        // with zeros, so only the sizes matter.
        members.push_back({"st01\\" + index.lines.at(i).name, sizes[i],
                           [](std::uint64_t, std::span<std::uint8_t> bytes) { std::fill(bytes.begin(), bytes.end(), 0); }});
    }
    return members;
}

// The archive a repack plan writes: header block, table, gap, data in placement order.
Bytes Repacked(const RepackPlan& plan, const Bytes& header, const std::vector<Bytes>& files) {
    // Builds the given header, then the plan's table, then plan.padding zero bytes, then each file
    // in plan.placement order with nothing between files.
    Bytes archive = header;
    archive.insert(archive.end(), plan.table.begin(), plan.table.end());
    archive.resize(archive.size() + plan.padding, 0);
    for (const std::uint32_t position : plan.placement) archive.insert(archive.end(), files[position].begin(), files[position].end());
    return archive;
}

}  // namespace

TEST(ExtractionPlan, ListsEveryFileWithItsBytesAndTheIndex) {
    // One texture of pack 0xA0 with 5 bytes of fill comes to 12 + 52 + 5 = 69 bytes, of which the
    // 64 bytes of head and tables are copied.
    const Bytes tpl = MakeTpl(0xA0, {3}, 5);
    karstkit::test::LaidOutEvdOptions options;
    options.placement = {2, 0, 1};
    options.padding = 8;
    const Bytes file = LaidOutEvdArchive(
        {{"mesh/sub/em10.BIN", Bytes(10, 1)}, {"tex/pl00.TPL", tpl}, {"a.DDS", Bytes(3, 2), 'X'}}, options);
    const ExtractionPlan plan = Plan(file);

    EXPECT_EQ(plan.indexPath, "st01.idx");
    EXPECT_EQ(plan.markerPath, ".st01.idx.unfinished");
    EXPECT_EQ(plan.headerPath, "st01\\st01.hdr");
    ASSERT_EQ(plan.members.size(), 3u);
    // Data start after 80 header bytes, three 64-byte entries and the 8-byte gap, at 280.
    // Placement 2, 0, 1 puts a.DDS (3 bytes) there, em10 (10) at +3 and the texture list at +13.
    const std::uint32_t dataStart = 80 + 3 * 64 + 8;
    struct Expected { const char* path; std::uint32_t offset; std::uint32_t size; std::uint32_t copied; bool tpl; };
    // Member paths put the name under the stem's folder with each '/' turned into '\'.
    const Expected expected[] = {{"st01\\mesh\\sub\\em10.BIN", dataStart + 3, 10, 10, false},
                                 {"st01\\tex\\pl00.TPL", dataStart + 13, 69, 64, true},
                                 {"st01\\a.DDS", dataStart, 3, 3, false}};
    for (std::size_t i = 0; i < 3; ++i) {
        const PlannedMember& member = plan.members[i];
        EXPECT_EQ(member.path, expected[i].path);
        EXPECT_EQ(member.offset, expected[i].offset) << member.path;
        EXPECT_EQ(member.size, expected[i].size) << member.path;
        EXPECT_EQ(member.copied, expected[i].copied) << member.path;
        EXPECT_EQ(member.textureList, expected[i].tpl) << member.path;
    }
    // The texture list's tables as they are, its fill as zeros.
    Bytes tplWritten(tpl.begin(), tpl.end() - 5);
    tplWritten.resize(tpl.size(), 0);
    EXPECT_EQ(Written(file, plan.members[1]), tplWritten);
    EXPECT_EQ(Written(file, plan.members[0]), Bytes(10, 1));

    // Line i carries placement[i], not line i's own data position, so em10 is second in the data
    // but its line says 2. The tail byte 'X' prints as 58.
    EXPECT_EQ(plan.indexText, "FileCount = 3\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 8"
                              "\nFile_2_0 = mesh/sub/em10.BIN\nFile_0_0 = tex/pl00.TPL\nFile_1_58 = a.DDS");
    // The plan's Index must equal its own text parsed back, so a repack reads exactly what the
    // extraction planned.
    EXPECT_EQ(ParseIndex(plan.indexText), plan.index);
}

// The files are written in the order of their data; of two members of one path only
// the later in the table is written, so its file is the one that stays.
TEST(ExtractionPlan, WritesInTheOrderOfTheDataAndARepeatedPathOnceAsTheLaterMember) {
    karstkit::test::LaidOutEvdOptions options;
    // Placement 3, 1, 0, 2 puts the data in the order c, b, the first a.BIN, then the second
    // a.BIN.
    options.placement = {3, 1, 0, 2};
    const Bytes file = LaidOutEvdArchive(
        {{"a.BIN", Bytes(4, 1)}, {"b.BIN", Bytes(4, 2)}, {"a.BIN", Bytes(6, 3)}, {"c.BIN", Bytes(2, 4)}}, options);
    const ExtractionPlan plan = Plan(file);
    // Positions follow data order. Entry 0 is left out because entry 2 has the same path.
    EXPECT_EQ(plan.writeOrder, (std::vector<std::uint32_t>{3, 1, 2}));
    EXPECT_EQ(Written(file, plan.members[2]), Bytes(6, 3));
}

TEST(ExtractionPlan, RefusesWhatTheExtractionRefusesWithItsMessage) {
    // Two textures need 12 + 104 = 116 bytes of tables.
    Bytes shortTpl = LaidOutEvdArchive({{"tex.TPL", MakeTpl(0xA0, {1, 2})}});
    shortTpl.resize(shortTpl.size() - 50);  // the last member runs to the end: now short of its tables
    struct Case {
        const char* archive;
        const char* stem;
        Bytes file;
        karstkit::ErrorKind kind;
        const char* message;
    };
    // Messages show member names as read: ../evil cuts to ../e, three bytes after its first '.'. A
    // member named st01.hdr would land on the header's own path, st01\st01.hdr.
    const std::vector<Case> cases{
        {".evd", "", LaidOutEvdArchive({{"a.bin"}}), karstkit::ErrorKind::kUnsafeName,
         "EVD file .evd has no name before its first '.'"},
        {"st01.evd", "st01", Bytes(79, 0), karstkit::ErrorKind::kMalformed,
         "Malformed EVD file st01.evd (the file is shorter than an EVD header)"},
        {"st01.evd", "st01", shortTpl, karstkit::ErrorKind::kMalformed,
         "Malformed EVD file st01.evd (a TPL member is shorter than its texture tables (tex.TPL))"},
        // The texture lists are checked before the names.
        {"st01.evd", "st01", LaidOutEvdArchive({{"../evil"}, {"t.TPL", Bytes(4, 0)}}), karstkit::ErrorKind::kMalformed,
         "Malformed EVD file st01.evd (a TPL member is shorter than its 12-byte head (t.TPL))"},
        {"st01.evd", "st01", LaidOutEvdArchive({{"a.bin"}, {"../evil"}}), karstkit::ErrorKind::kUnsafeName,
         "Unsafe member name ../e in EVD file st01.evd"},
        {"st01.evd", "st01", LaidOutEvdArchive({{"a.bin"}, {"st01.hdr"}}), karstkit::ErrorKind::kSameFile,
         "Member st01.hdr in EVD file st01.evd would be written to the same file as the header file st01\\st01.hdr"},
        // A stem that cannot name a folder: the members' paths say so first.
        {"a:b.evd", "a:b", LaidOutEvdArchive({{"a.bin"}}), karstkit::ErrorKind::kUnsafeName,
         "Unsafe member name a.bin in EVD file a:b.evd"},
        {"a:b.evd", "a:b", LaidOutEvdArchive({}), karstkit::ErrorKind::kUnsafeName,
         "No safe folder name for EVD file a:b.evd"},
        {"x\\.evd", "x\\", LaidOutEvdArchive({}), karstkit::ErrorKind::kUnsafeName,
         "No safe folder name for EVD file x\\.evd"},
        // A '\' inside the stem would put the index and the member folder into a folder
        // of the working folder, where no repack finds them.
        {"a\\b.evd", "a\\b", LaidOutEvdArchive({{"c.bin"}}), karstkit::ErrorKind::kUnsafeName,
         "No safe folder name for EVD file a\\b.evd"},
    };
    // Each case must throw karstkit::Error with the exact message and kind, and a plan that
    // returns counts as a failure.
    for (const auto& c : cases) {
        try {
            Plan(c.file, c.archive, c.stem);
            ADD_FAILURE() << "not refused: " << c.message;
        } catch (const karstkit::Error& error) {
            EXPECT_STREQ(error.what(), c.message);
            EXPECT_EQ(error.Kind(), c.kind) << c.message;
        }
    }

    // The read callback's own error passes through.
    const karstkit::ReadAt failing = [](std::uint64_t, std::span<std::uint8_t>) {
        throw karstkit::Error(karstkit::ErrorKind::kCannotRead, "st01.evd", "Couldn't open EVD file st01.evd");
    };
    try {
        PlanExtraction("st01.evd", "st01", 1000, failing);
        ADD_FAILURE() << "not refused";
    } catch (const karstkit::Error& error) {
        EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kCannotRead);
    }
}

TEST(RepackPlan, HandsOutOffsetsInPlacementOrderAndWritesTheTable) {
    Index index;
    index.fileCount = 3;
    index.headerPaddingSize = 0;
    index.lines = {{1, 0, "a.BIN"}, {2, 0x80, "b.BIN"}, {0, 0, "c.BIN"}};
    const std::vector<std::uint64_t> sizes{10, 20, 30};
    // With header length 80, three entries put the data at 272. The lines give placement 1, 2, 0,
    // so b (20) takes 272, c (30) 292 and a (10) 322, and the archive ends at 332.
    const RepackPlan plan = PlanRepack(index, "st01.evd", 80, Members(index, sizes));
    EXPECT_EQ(plan.offsets, (std::vector<std::uint32_t>{322, 272, 292}));
    EXPECT_EQ(plan.placement, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(plan.size, 332u);
    EXPECT_EQ(plan.padding, 0u);
    // The table holds one 64-byte entry per line in line order, and kEntryFields locates the name,
    // offset and size fields and the 8 trailing bytes, which stay zero.
    ASSERT_EQ(plan.table.size(), 3 * karstkit::evd::kEntrySize);
    const auto& fields = karstkit::evd::kEntryFields;
    const std::span<const std::uint8_t> entry1 = std::span(plan.table).subspan(64, 64);
    // Entry 1 holds b's name with tail byte 0x80, offset 272 and size 20.
    const NameField name = MemberNameField("b.BIN", 0x80);
    EXPECT_TRUE(std::equal(name.begin(), name.end(), entry1.begin() + fields[0].offset));
    EXPECT_EQ(karstkit::GetLe32(entry1, fields[1].offset), 272u);
    EXPECT_EQ(karstkit::GetLe32(entry1, fields[2].offset), 20u);
    EXPECT_EQ(Bytes(entry1.begin() + fields[3].offset, entry1.end()), Bytes(8, 0));

    // A file that grew by 5 bytes moves what comes after it.
    const RepackPlan grown = PlanRepack(index, "st01.evd", 80, Members(index, {10, 25, 30}));
    EXPECT_EQ(grown.offsets, (std::vector<std::uint32_t>{327, 272, 297}));

    // Neither the archive nor one member may outgrow 32 bits.
    for (const std::vector<std::uint64_t>& huge : {std::vector<std::uint64_t>{0xFFFFFFF0u, 0x100, 1},
                                                   std::vector<std::uint64_t>{0x100000000u, 0, 0}}) {
        EXPECT_EQ(RefusalOf([&] { return PlanRepack(index, "st01.evd", 80, Members(index, huge)); }),
                  "the archive would be larger than 4 GiB");
    }
}

TEST(RepackPlan, AnExtractionComesBackToItsArchive) {
    // Data out of table order, two pairs of members at one offset (the first of each
    // that the placement takes is empty), a gap.
    karstkit::test::RawEvdOptions options;
    options.padding = 12;
    options.data = Bytes(40, 0x33);
    // Data start at 80 + 4 × 64 + 12 = 348. Offsets 378, 348, 348, 378 sort to a, b, c, d: a and c
    // each share an offset with the member after them and read as empty, b gets 30 bytes and d the
    // last 10 of the 40.
    const std::uint32_t data = 80 + 4 * 64 + 12;
    const Bytes file = karstkit::test::RawEvdArchive(
        {{"c.BIN", data + 30, 0}, {"a.BIN", data, 0}, {"b.DDSX", data, 30}, {"d.BIN", data + 30, 10}}, options);
    const ExtractionPlan extraction = Plan(file);
    std::vector<std::uint64_t> sizes;
    for (const auto& member : extraction.members) sizes.push_back(member.size);

    const Index index = ParseIndex(extraction.indexText);
    // The repack gets only the parsed index text, the extracted sizes and the header length the
    // extraction read.
    const RepackPlan repack = PlanRepack(index, "st01.evd", extraction.layout.headerLength, Members(index, sizes));
    EXPECT_EQ(repack.size, file.size());
    EXPECT_EQ(repack.padding, 12u);
    const std::size_t tableEnd = 80 + 4 * 64;
    // The table bytes must match the original's, b.DDSX's tail byte included, along with the total
    // size and the 12-byte gap.
    EXPECT_EQ(repack.table, Bytes(file.begin() + 80, file.begin() + static_cast<std::ptrdiff_t>(tableEnd)));
}

TEST(RepackPlan, LaysOutEmptyMembersSoThatReadingGivesEachMemberItsOwnBytes) {
    // Lines name table positions in the order of their data; an empty member shares its
    // offset with the member whose data follow it, and reading orders such ties by the
    // exchange sort, which need not be the order of the lines.
    struct Case {
        const char* label;
        std::vector<IndexLine> lines;
        std::vector<std::uint32_t> sizes;
        std::vector<std::uint32_t> placement;  // as laid out
    };
    // In case one the lines give placement 1, 0, which would put empty b at 212 followed by a,
    // also at 212. The exchange sort reads entry 0, a, first, so a would come back empty. Placing
    // a at 212 and b at its end, 222, reads back correctly.
    const std::vector<Case> cases{
        {"a tie that reading takes the other way round", {{1, 0, "a.BIN"}, {0, 0, "b.BIN"}}, {10, 0}, {0, 1}},
        {"a tie that reading takes as placed", {{0, 0, "b.BIN"}, {1, 0, "a.BIN"}}, {0, 10}, {0, 1}},
        {"a tie reordered by a smaller offset after it", {{2, 0, "e.BIN"}, {0, 0, "y.BIN"}, {1, 0, "x.BIN"}},
         {0, 5, 5}, {2, 1, 0}},
        {"an empty member between two", {{0, 0, "x.BIN"}, {1, 0, "e.BIN"}, {2, 0, "y.BIN"}}, {5, 0, 5}, {0, 1, 2}},
        {"all empty", {{1, 0, "a.BIN"}, {0, 0, "b.BIN"}}, {0, 0}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Index index;
        index.fileCount = static_cast<std::uint32_t>(c.lines.size());
        index.headerPaddingSize = 4;
        index.lines = c.lines;
        Bytes header(80, 0x11);
        // The header stores the entry count and header length that ReadLayout reads back.
        karstkit::PutLe32(header, karstkit::evd::kFileCountOffset, index.fileCount);
        karstkit::PutLe32(header, karstkit::evd::kHeaderLengthOffset, 80);
        std::vector<Bytes> files;
        for (std::size_t i = 0; i < c.sizes.size(); ++i) files.emplace_back(c.sizes[i], static_cast<std::uint8_t>(0x40 + i));
        std::vector<RepackMember> members;
        for (std::size_t i = 0; i < files.size(); ++i) {
            members.push_back({c.lines[i].name, c.sizes[i], karstkit::ReadAtBytes(files[i])});
        }
        const RepackPlan plan = PlanRepack(index, "st01.evd", 80, members);
        // In case three the lines give x, e, y, which would leave e and y both at 217 with the
        // sort reading y first. Laying out x, y, e puts x at 212, y at 217 and e at 222, the
        // file's end, and offsets 222, 217, 212 sort back to 2, 1, 0.
        EXPECT_EQ(plan.placement, c.placement);

        const Bytes archive = Repacked(plan, header, files);
        ASSERT_EQ(archive.size(), plan.size);
        const Layout layout = ReadLayout(archive);
        // Each member's length as read, with the last member running to the file's end, must equal
        // its own size, and its offset must be the one the plan handed out.
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(layout.members[i].length, c.sizes[i]) << layout.members[i].name;
            EXPECT_EQ(layout.members[i].dataOffset, plan.offsets[i]) << layout.members[i].name;
        }
    }

    // The layout of the writer's own example stays: blocks of 10, 0 and 7 bytes placed
    // 2, 0, 1 after an 80-byte header, three entries and 16 bytes of gap.
    Index example;
    example.fileCount = 3;
    example.headerPaddingSize = 16;
    example.lines = {{2, 0, "a.BIN"}, {0, 0, "b.BIN"}, {1, 0, "c.BIN"}};
    // Placement 2, 0, 1 gives c 288, a 295 and the empty b 305, the file's end: the same layout
    // the writer test builds.
    const RepackPlan plan = PlanRepack(example, "st01.evd", 80, Members(example, {10, 0, 7}));
    EXPECT_EQ(plan.offsets, (std::vector<std::uint32_t>{295, 305, 288}));
    EXPECT_EQ(plan.size, 305u);
}

TEST(RepackPlan, RefusesATextureListFileThatWouldNotComeBack) {
    const Bytes twoTextures = MakeTpl(0xA0, {1, 2});  // 12 + 2 * 52 = 116 bytes
    Bytes longFill = MakeTpl(0xA0, {1});
    longFill.resize(longFill.size() + 300, 0);
    struct Case {
        const char* label;
        Bytes file;
        const char* problem;  // nullptr: taken
    };
    // Empty and 5-byte files fall short of the 12-byte head, and 60 bytes fall short of the 116
    // that two tables need. Three bytes of 0x77, or one byte of 1, after the tables are nonzero
    // fill. Exactly 116 bytes, or 300 zeros after one texture's 64, are accepted.
    const std::vector<Case> cases{
        {"emptied", {}, "is 0 bytes long, shorter than its 12-byte head, so st01.evd was not written; restore it: a "
                        "texture list cannot be emptied or cut short"},
        {"cut inside its head", Bytes(twoTextures.begin(), twoTextures.begin() + 5), "is 5 bytes long, shorter than"},
        {"cut inside its tables", Bytes(twoTextures.begin(), twoTextures.begin() + 60),
         "names 2 textures, whose tables need 116 bytes, but is 60 bytes long, so st01.evd was not written; restore "
         "its tables, or set its texture count (the number at byte 4) to the textures they hold"},
        {"a fill of other bytes", MakeTpl(0xA0, {1, 2}, 3),
         "holds bytes other than zero after its tables (the first at byte 116), which an extraction gives back as "
         "zeros, so st01.evd was not written; set them to zero or cut them off"},
        {"grown by a byte", [&] { Bytes b = twoTextures; b.push_back(1); return b; }(),
         "holds bytes other than zero after its tables (the first at byte 116)"},
        {"its tables exactly", twoTextures, nullptr},
        {"a long fill of zeros", longFill, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Index index;
        index.fileCount = 2;
        // The lines give placement 1, 0, so a.BIN's data come first and the texture list's last.
        index.lines = {{1, 0, "tex/pl0.TPL"}, {0, 0, "a.BIN"}};
        const Bytes other(7, 1);
        const std::vector<RepackMember> members{
            {"st01\\tex\\pl0.TPL", static_cast<std::uint32_t>(c.file.size()), karstkit::ReadAtBytes(c.file)},
            {"st01\\a.BIN", 7, karstkit::ReadAtBytes(other)}};
        if (c.problem == nullptr) {
            // An accepted archive is the 80-byte header, 2 × 64 table bytes, the list and a.BIN's
            // 7 bytes, with no gap.
            EXPECT_EQ(PlanRepack(index, "st01.evd", 80, members).size, 80 + 128 + c.file.size() + 7);
            continue;
        }
        try {
            PlanRepack(index, "st01.evd", 80, members);
            ADD_FAILURE() << "taken";
        } catch (const karstkit::Error& error) {
            // Every refusal here carries kind kTooLarge and the member's path as its subject,
            // whatever the problem.
            EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kTooLarge);
            EXPECT_EQ(error.Subject(), "st01\\tex\\pl0.TPL");
            EXPECT_NE(std::string(error.what()).find(std::string("Texture list st01\\tex\\pl0.TPL ") + c.problem),
                      std::string::npos)
                << error.what();
        }
    }
}

// ---------------------------------------------------------------- the model update

namespace {

// Texture files by path: what stands there.
struct FakeFile {
    // The defaults describe a file that opens and is not protected.
    bool opens = true;
    bool isProtected = false;
};

class FakePacks final : public PackFiles {
public:
    std::map<std::string, FakeFile> files;
    // Each query is false for a path missing from files, so an absent file neither opens nor
    // counts as protected.
    bool Present(const std::string& path) override { return files.contains(path); }
    bool Opens(const std::string& path) override { return files.contains(path) && files.at(path).opens; }
    bool Protected(const std::string& path) override { return files.contains(path) && files.at(path).isProtected; }
};

}  // namespace

TEST(ModelUpdate, ReplacesMembersOfAModelKindWhoseFileNameMatchesExactly) {
    const Bytes file = LaidOutEvdArchive({{"mesh/em10.BIN"}, {"EM10.BIN"}, {"x.TIN"}, {"readme.txt"},
                                          {"pl00.TPL", MakeTpl(0xA0, {1})}, {"deep/em10.BIN"}});
    const std::vector<UpdatedModel> models{{"em10.BIN", {}}, {"x.TIN", {}}, {"pl00.tpl", {}}, {"readme.txt", {}}};
    // Only exact file-name matches after the folder count. EM10.BIN and pl00.TPL differ in case
    // from the model names, and readme.txt is named but not replaced. Both em10.BIN members are
    // replaced, whatever their folder.
    const auto updates = PlanUpdate(Plan(file), models, nullptr, karstkit::ReadAtBytes(file));
    std::vector<std::pair<std::size_t, std::string>> replaced;
    for (const auto& update : updates) {
        replaced.emplace_back(update.position, update.model->name);
        // No texture run is given, so no textures are planned.
        EXPECT_TRUE(update.textures.empty());
    }
    EXPECT_EQ(replaced, (std::vector<std::pair<std::size_t, std::string>>{{0, "em10.BIN"}, {2, "x.TIN"}, {5, "em10.BIN"}}));
    // With no models nothing is updated.
    EXPECT_TRUE(PlanUpdate(Plan(file), {}, nullptr, karstkit::ReadAtBytes(file)).empty());
}

TEST(ModelUpdate, DecidesEachTextureAfterTheStepsBeforeIt) {
    FakePacks packs;
    const std::string folder = "packs\\000000a0\\";
    packs.files[folder + "0003.dds"] = {};
    packs.files[folder + "2345.tga"] = {};
    packs.files[folder + "0007.dds"] = {};
    packs.files[folder + "0007.tga"] = {};
    packs.files[folder + "0010.dds"] = {false, false};  // there, but it does not open
    packs.files[folder + "0011.tga"] = {true, true};    // read-only
    packs.files[folder + "0012.dds"] = {true, true};
    packs.files[folder + "0013.dds"] = {};
    packs.files[folder + "0013.tga"] = {true, true};
    struct Expected { TextureStep step; bool renames; const char* message; };
    // Texture 3 appears twice, so the second lookup sees what the first already planned.
    const std::vector<std::uint32_t> numbers{3, 12345, 7, 9, 10, 11, 12, 13, 3};
    const std::vector<Expected> expected{
        {TextureStep::kDummy, true, nullptr},
        {TextureStep::kDummy, false, nullptr},
        {TextureStep::kDummy, true, nullptr},
        {TextureStep::kMissing, false, "Couldn't open cutscene's original texture file packs\\000000a0\\0009.tga"},
        {TextureStep::kMissing, false, "Couldn't open cutscene's original texture file packs\\000000a0\\0010.dds"},
        {TextureStep::kCannotWrite, false, "Couldn't write dummy texture file packs\\000000a0\\0011.tga"},
        {TextureStep::kCannotRename, false, "Couldn't rename dummy texture file packs\\000000a0\\0012.dds"},
        {TextureStep::kCannotWrite, false, "Couldn't write dummy texture file packs\\000000a0\\0013.tga"},
        // The run renamed it already: now the dummy is overwritten as ".tga".
        {TextureStep::kDummy, false, nullptr},
    };
    const Bytes file = LaidOutEvdArchive({{"a.BIN"}, {"pl00.TPL", MakeTpl(0xA0, numbers, 3)}});
    const std::vector<UpdatedModel> models{{"pl00.TPL", {}}};
    // One TextureRun is shared across PlanUpdate calls, so what it decides for one archive carries
    // over to later ones.
    TextureRun run("packs", packs);
    const auto updates = PlanUpdate(Plan(file), models, &run, karstkit::ReadAtBytes(file));
    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].textures.size(), expected.size());
    // 3, with only a .dds, becomes a dummy with a rename, as does 7, which has both files; 12345
    // finds its .tga and needs no rename. 9 has neither file, and 10's .dds does not open. 11's
    // and 13's protected .tga files cannot be written, 12's protected .dds cannot be renamed, and
    // 3's second lookup is a dummy without a rename.
    for (std::size_t t = 0; t < expected.size(); ++t) {
        const TexturePlan& texture = updates[0].textures[t];
        SCOPED_TRACE(texture.Texture("packs"));
        EXPECT_EQ(texture.step, expected[t].step);
        EXPECT_EQ(texture.Renames(), expected[t].renames);
        if (expected[t].message != nullptr) {
            // Builds the kTexture error a failing step would report, from the step and the
            // texture's path.
            const karstkit::Error refusal = TextureRefusal(texture.step, texture.Named("packs"));
            EXPECT_STREQ(refusal.what(), expected[t].message);
            EXPECT_EQ(refusal.Kind(), karstkit::ErrorKind::kTexture);
        }
    }
    // Texture 7's rename target is its .tga path in the pack folder.
    EXPECT_EQ(updates[0].textures[2].Target("packs"), "packs\\000000a0\\0007.tga");

    // A later archive of the same run that names texture 7 finds the dummy the run left.
    const Bytes later = LaidOutEvdArchive({{"pl00.TPL", MakeTpl(0xA0, {7})}});
    // A second archive with its own stem shares the run, so texture 7, renamed for the first
    // archive, is now a dummy with dds false.
    const auto again = PlanUpdate(Plan(later, "st02.evd", "st02"), models, &run, karstkit::ReadAtBytes(later));
    ASSERT_EQ(again.at(0).textures.size(), 1u);
    EXPECT_EQ(again[0].textures[0].step, TextureStep::kDummy);
    EXPECT_FALSE(again[0].textures[0].dds);
}
