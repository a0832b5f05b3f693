// The plans: what an extraction writes and refuses, and what a repack writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include "evd_builders.hpp"
#include "karstkit/error.hpp"
#include "karstkit/evd_archive_index.hpp"
#include "karstkit/evd_archive_layout.hpp"
#include "karstkit/evd_archive_plan.hpp"
#include "karstkit/le.hpp"

using namespace karstkit::evd_archive;
using karstkit::test::Bytes;
using karstkit::test::RawEvdArchive;

namespace {

// Reads through `archive` and writes down each read and each hook, in order.
struct Recorder {
    // The archive bytes that every read is served from, held by reference, so the archive must
    // outlive the recorder.
    const Bytes& archive;
    // Reads and hook calls in the order they happen; a test compares the whole sequence, so an
    // extra or missing read fails it.
    std::vector<std::string> events;

    // Logs each read as "read offset+size" before serving it from the archive, so a read that
    // throws is still logged; the lambda holds `this`, so the recorder must stay in place while
    // the plan runs.
    karstkit::ReadAt Reader() {
        return [this](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            events.push_back("read " + std::to_string(offset) + "+" + std::to_string(bytes.size()));
            karstkit::ReadAtBytes(archive)(offset, bytes);
        };
    }
    // The first hook logs that the header passed its checks, the second logs the layout's file
    // count once the table is read; together they show how far a refused plan got.
    ExtractionHooks Hooks() {
        return {[this] { events.emplace_back("header checked"); },
                [this](const Layout& layout) { events.push_back("table read: " + std::to_string(layout.fileCount)); }};
    }
};

// Data bytes count up from 1 (wrapping past 255), so neighbouring members hold different bytes;
// `padding` is the gap between the table and the data.
Bytes WithData(std::vector<karstkit::test::RawEvdEntry> entries, std::size_t dataSize, std::uint32_t padding = 0) {
    karstkit::test::RawEvdOptions options;
    options.padding = padding;
    options.data.resize(dataSize);
    std::iota(options.data.begin(), options.data.end(), std::uint8_t{1});
    return RawEvdArchive(entries, options);
}

// Member paths in plan order, to compare with the paths ParseIndex reads back from the index text.
std::vector<std::string> Paths(const ExtractionPlan& plan) {
    std::vector<std::string> paths;
    for (const auto& member : plan.members) paths.push_back(member.path);
    return paths;
}

}  // namespace

TEST(PlanExtraction, ListsEveryFileWithItsBytesAfterReadingTheHeadOnly) {
    // Data from 408: c.dat (10), x.bi (5), then the tail members abin (7), Y.Eff (3)
    // and z.BIN (4, to the end). The stored sizes play no part.
    const Bytes archive = WithData(
        {{"a/b/c.dat", 408, 1}, {"abin", 423, 999}, {"x.bi", 418, 0}, {"Y.Eff", 430, 3}, {"z.BIN", 433, 4}}, 29, 8);
    // The recorder starts with no events.
    Recorder recorder{archive, {}};
    const ExtractionPlan plan =
        PlanExtraction("st01.b.evd", "st01", archive.size(), recorder.Reader(), recorder.Hooks());

    // The 80-byte header is read and checked first; only then is the head read again in full: 80 +
    // 5 entries of 64 bytes = 400, where the table ends and the 8 bytes of padding begin.
    EXPECT_EQ(recorder.events,
              (std::vector<std::string>{"read 0+80", "header checked", "read 0+400", "table read: 5"}));
    // All three working names come from the stem: the index beside the archive, the marker with a
    // leading dot, and the header file inside the stem's folder.
    EXPECT_EQ(plan.indexPath, "st01.idx");
    EXPECT_EQ(plan.markerPath, ".st01.idx.unfinished");
    EXPECT_EQ(plan.headerPath, "st01\\st01.hdr");
    EXPECT_EQ(plan.layout.headerBlock, Bytes(archive.begin(), archive.begin() + 80));
    // Paths keep table order, not offset order, turn '/' into '\' and sit below the stem's folder.
    // Each size runs to the next larger offset: x.bi from 418 to abin at 423 gives 5, and z.BIN
    // from 433 to the archive end at 408 + 29 = 437 gives 4.
    const std::vector<std::tuple<std::string, std::uint32_t, std::uint32_t>> expected{
        {"st01\\a\\b\\c.dat", 408, 10}, {"st01\\abin", 423, 7}, {"st01\\x.bi", 418, 5},
        {"st01\\Y.Eff", 430, 3},        {"st01\\z.BIN", 433, 4}};
    // ASSERT, so the loop below never indexes past the plan's members.
    ASSERT_EQ(plan.members.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(std::tie(plan.members[i].path, plan.members[i].offset, plan.members[i].size), expected[i]) << i;
    }
    // HeaderPaddingSize is the 8-byte gap between the table end at 400 and the data at 408; lines
    // are joined by '\n', with none after the last.
    EXPECT_EQ(plan.indexText,
              "FileCount = 5\nHeaderFile = st01\\st01.hdr\nHeaderPaddingSize = 8\nFile_0 = st01\\a\\b\\c.dat"
              "\nFile_1 = st01\\abin\nFile_2 = st01\\x.bi\nFile_3 = st01\\Y.Eff\nFile_4 = st01\\z.BIN");
    EXPECT_TRUE(IndexReadsBack(plan));
    // The index text parses back to exactly the plan's member paths.
    EXPECT_EQ(ParseIndex(plan.indexText).memberPaths, Paths(plan));
}

TEST(PlanExtraction, RefusesWithTheProgramsMessageAndStopsWhereItRefuses) {
    const Bytes good = WithData({{"a.dat", 144, 4}}, 4);
    Bytes shortHeader = good;
    // Offset 76 holds the header length; 79 is one below the 80 the plan requires.
    karstkit::PutLe32(shortHeader, 76, 79);
    Bytes noTerminator = good;
    // Fills the first table entry's 48-byte name field, which starts at 80, so it holds no zero
    // byte.
    std::fill_n(noTerminator.begin() + 80, 48, 'n');
    struct Case {
        std::string label;
        std::string archiveName;
        std::string stem;
        Bytes archive;
        karstkit::ErrorKind kind;
        std::string message;
        std::vector<std::string> events;
    };
    // A refusal before the header hook leaves only the first 80-byte read.
    const std::vector<std::string> headerOnly{"read 0+80"};
    // The head of a one-member archive: 80 + 64 = 144 bytes.
    const std::vector<std::string> tableRead{"read 0+80", "header checked", "read 0+144", "table read: 1"};
    // A bad stem is refused before any read, a short header before the header hook, and an
    // unterminated name while the table is parsed, before the table hook. Unsafe or clashing
    // member paths are refused only after the table hook; a.hdr lands on a\a.hdr, the header
    // file's own path.
    const std::vector<Case> cases{
        {"no stem", ".evd", "", good, karstkit::ErrorKind::kUnsafeName, "No safe folder name for EVD file .evd", {}},
        {"stem holds a folder", "a\\b.evd", "a\\b", good, karstkit::ErrorKind::kUnsafeName,
         "No safe folder name for EVD file a\\b.evd", {}},
        {"header below 80", "a.evd", "a", shortHeader, karstkit::ErrorKind::kMalformed,
         "Malformed EVD file a.evd (the header length is below 80)", headerOnly},
        {"name without terminator", "a.evd", "a", noTerminator, karstkit::ErrorKind::kMalformed,
         "Malformed EVD file a.evd (a member name has no zero byte in its 48 bytes)",
         {"read 0+80", "header checked", "read 0+144"}},
        {"name climbs out", "a.evd", "a", WithData({{"../a.dat", 144, 4}}, 4), karstkit::ErrorKind::kUnsafeName,
         "Unsafe member name ../a.dat in EVD file a.evd", tableRead},
        {"member on the header file", "a.evd", "a", WithData({{"a.hdr", 144, 4}}, 4), karstkit::ErrorKind::kSameFile,
         "Member a.hdr in EVD file a.evd would be written to the same file as the header file a\\a.hdr", tableRead},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // A fresh recorder for each case, so each case's events start empty.
        Recorder recorder{c.archive, {}};
        try {
            PlanExtraction(c.archiveName, c.stem, c.archive.size(), recorder.Reader(), recorder.Hooks());
            // Reached only when PlanExtraction returns instead of throwing.
            ADD_FAILURE() << "not refused";
        } catch (const karstkit::Error& error) {
            EXPECT_EQ(error.Kind(), c.kind);
            EXPECT_EQ(error.what(), c.message);
        }
        // Checked after the throw as well: the events show where the plan stopped.
        EXPECT_EQ(recorder.events, c.events);
    }

    // A read that the caller's ReadAt cannot do stays its own message.
    const karstkit::ReadAt failing = [](std::uint64_t, std::span<std::uint8_t>) {
        throw karstkit::Error(karstkit::ErrorKind::kCannotRead, "a.evd", "Couldn't read EVD file a.evd");
    };
    try {
        // Called without hooks.
        PlanExtraction("a.evd", "a", good.size(), failing);
        ADD_FAILURE() << "not refused";
    } catch (const karstkit::Error& error) {
        // The reader's own error comes through as it was thrown, not rewrapped as a
        // malformed-archive message.
        EXPECT_STREQ(error.what(), "Couldn't read EVD file a.evd");
    }
}

// The index takes each path as one word: the plan says which archives its index can carry.
TEST(PlanExtraction, SaysWhenTheIndexReadsBackToItsPaths) {
    struct Case {
        std::string stem;
        std::vector<std::string> names;
        bool readsBack;
    };
    // A space anywhere in a member path or in the stem keeps the index from reading back; '/' and
    // '\' in names and an archive with no members do not.
    const std::vector<Case> cases{
        {"st01", {"a/b.dat", "d\\e.dat", "c.bin"}, true},
        {"st01", {}, true},
        {"st01", {"a.dat", "a b.dat"}, false},
        {"st01", {" lead.dat"}, false},
        {"st 01", {"a.dat"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stem + " " + std::to_string(c.names.size()));
        std::vector<karstkit::test::EvdTestMember> members;
        for (const auto& name : c.names) members.push_back({name});
        const Bytes archive = karstkit::test::LaidOutEvdArchive(members);
        const auto plan = PlanExtraction(c.stem + ".evd", c.stem, archive.size(), karstkit::ReadAtBytes(archive));
        EXPECT_EQ(IndexReadsBack(plan), c.readsBack);
        // Stays empty when ParseIndex throws, which counts as not reading back.
        std::optional<Index> back;
        try {
            back = ParseIndex(plan.indexText);
        } catch (const karstkit::Error&) {
        }
        // Reading back means the text parses and gives the same header path and member paths, and
        // this must agree with IndexReadsBack.
        EXPECT_EQ(back && back->headerFile == plan.headerPath && back->memberPaths == Paths(plan), c.readsBack);
    }
}

TEST(PlanRepack, TableKeepsIndexOrderAndTailDataGoLast) {
    // Data from 80 + 4 * 64 + 20 = 356: c.dat, two.dat, then one.bin, three.Tpl.
    const Index index{4, "st01\\st01.hdr", 20, {"st01\\a\\b\\c.dat", "st01\\one.bin", "st01\\two.dat", "st01\\three.Tpl"}};
    const std::vector<std::uint64_t> sizes{3, 2, 4, 1};
    // 80 is the header file's size.
    const RepackPlan plan = PlanRepack(index, "st01.evd", 80, sizes);
    // A reference archive with these entries and no data, whose bytes after its 80-byte header are
    // the expected table: names with '/' and no stem folder, each with its offset and real size.
    const Bytes archive = RawEvdArchive(
        {{"a/b/c.dat", 356, 3}, {"one.bin", 363, 2}, {"two.dat", 359, 4}, {"three.Tpl", 365, 1}});
    EXPECT_EQ(plan.table, Bytes(archive.begin() + 80, archive.end()));
    EXPECT_EQ(plan.padding, 20u);
    // Index positions in data order: the ordinary members 0 and 2 first, then the tail members 1
    // and 3.
    EXPECT_EQ(plan.placement, (std::vector<std::uint32_t>{0, 2, 1, 3}));
    // Offsets stay in index order: c.dat at 356 + 3 = 359 for two.dat, + 4 = 363 for one.bin, + 2
    // = 365 for three.Tpl, whose one byte ends the archive at 366.
    EXPECT_EQ(plan.offsets, (std::vector<std::uint32_t>{356, 363, 359, 365}));
    EXPECT_EQ(plan.sizes, (std::vector<std::uint32_t>{3, 2, 4, 1}));
    EXPECT_EQ(plan.dataStart, 356u);
    EXPECT_EQ(plan.size, 366u);

    // No members: the header and the gap.
    const RepackPlan empty = PlanRepack(Index{0, "s\\s.hdr", 7, {}}, "s.evd", 80, {});
    EXPECT_TRUE(empty.table.empty());
    // Just the 80-byte header and the 7-byte gap: 87.
    EXPECT_EQ(empty.size, 87u);
}

TEST(PlanRepack, RefusesAnArchivePast4GiB) {
    const Index one{1, "s\\s.hdr", 0, {"s\\a.dat"}};
    const Index two{2, "s\\s.hdr", 0, {"s\\a.dat", "s\\b.bin"}};
    const std::uint64_t gib = std::uint64_t{1} << 30;
    struct Case {
        const char* label;
        Index index;
        std::vector<std::uint64_t> sizes;
    };
    // Each case passes 4 GiB at a different point: one size, a sum of sizes, or gap plus data, as
    // in 80 + 64 + 0x7FFFFFFF + 2^31 + 1 = 2^32 + 144.
    const std::vector<Case> cases{
        {"one member past 32 bits", one, {4 * gib}},
        {"two members that end past 4 GiB", two, {2 * gib, 2 * gib}},
        {"a gap that leaves no room", Index{1, "s\\s.hdr", 0x7FFFFFFF, {"s\\a.dat"}}, {2 * gib + 1}},
    };
    for (const auto& c : cases) {
        try {
            PlanRepack(c.index, "s.evd", 80, c.sizes);
            ADD_FAILURE() << c.label << ": not refused";
        } catch (const karstkit::Error& error) {
            EXPECT_TRUE(error.IsReason()) << c.label;
            EXPECT_STREQ(error.what(), "the archive would be larger than 4 GiB") << c.label;
        }
    }
    // The last byte at 4 GiB - 1 still fits.
    EXPECT_EQ(PlanRepack(one, "s.evd", 80, std::vector<std::uint64_t>{4 * gib - 80 - 64}).size, 4 * gib);
}

TEST(PlanRepack, AnEmptyLastOrdinaryMemberWithNoTailMemberBeforeIt) {
    // Reading ends such a member at the next larger offset: where tail data go.
    struct Case {
        const char* label;
        std::vector<std::string> paths;
        std::vector<std::uint64_t> sizes;
        std::vector<std::uint32_t> placement;  // empty: refused
    };
    // e.dat is the empty last ordinary member. It is accepted when a tail member comes before it
    // in the index, when the tail members hold no bytes, or when every ordinary member is empty,
    // so the tail data go first and the empty ones end the archive. With a.dat holding bytes and
    // tail data after, it is refused.
    const std::vector<Case> cases{
        {"a tail member before it", {"s\\t.bin", "s\\a.dat", "s\\e.dat"}, {3, 4, 0}, {1, 2, 0}},
        {"tail members without bytes", {"s\\a.dat", "s\\e.dat", "s\\t.bin"}, {4, 0, 0}, {0, 1, 2}},
        {"every ordinary member empty: the tail data first", {"s\\e.dat", "s\\f.dat", "s\\t.bin", "s\\u.eff"},
         {0, 0, 3, 2}, {2, 3, 0, 1}},
        {"another ordinary member with bytes", {"s\\a.dat", "s\\e.dat", "s\\t.bin"}, {4, 0, 3}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Index index{static_cast<std::uint32_t>(c.paths.size()), "s\\s.hdr", 4, c.paths};
        if (c.placement.empty()) {
            try {
                PlanRepack(index, "s.evd", 80, c.sizes);
                ADD_FAILURE() << "not refused";
            } catch (const karstkit::Error& error) {
                // The refusal uses kTooLarge.
                EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kTooLarge);
                EXPECT_STREQ(error.what(),
                             "Member file s\\e.dat is empty and is the last member of the index that is not a BIN, TPL "
                             "or EFF member, with none of those before it: an extraction would give it their data, so "
                             "s.evd was not written; move its File_ line below the line of a BIN, TPL or EFF member");
            }
            continue;
        }
        const RepackPlan plan = PlanRepack(index, "s.evd", 80, c.sizes);
        EXPECT_EQ(plan.placement, c.placement);
        // Builds the repacked archive by hand: an 80-byte header of 0x11 with the file count at 72
        // and the header length 80 at 76, the table, zeros up to the data, then each member's
        // bytes in placement order.
        Bytes archive(80, 0x11);
        karstkit::PutLe32(archive, 72, index.fileCount);
        karstkit::PutLe32(archive, 76, 80);
        archive.insert(archive.end(), plan.table.begin(), plan.table.end());
        archive.resize(plan.dataStart, 0);
        for (const std::uint32_t position : plan.placement) archive.resize(archive.size() + c.sizes[position], 0x5A);
        // Reading it back must give every member its own size, so the empty member does not take
        // the tail data.
        const Layout layout = ReadLayout(archive);
        for (std::size_t i = 0; i < c.sizes.size(); ++i) EXPECT_EQ(layout.members[i].length, c.sizes[i]) << i;
    }
}
