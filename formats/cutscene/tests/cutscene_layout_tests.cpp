/*
 * Exercises the EVD archive layout in both directions. WriteEvdArchive lays member data out in a
 * given placement order after the header, entry table and gap, and ReadLayout recovers each
 * member's placement and length from the stored data offsets alone. ReadLayout derives placement
 * with PlacementOrder, which must reproduce an unstable exchange sort exactly, ties included, so
 * it is checked against a literal reference over exhaustive, random and very large tables. The
 * remaining tests cover member name fields with their tail byte, the zeroed fill after a TPL
 * member's texture tables, and the reasons for refusing malformed archives.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "evd_builders.hpp"
#include "karstkit/cutscene_layout.hpp"
#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit_test.hpp"

using namespace karstkit::evd;
using namespace karstkit::cutscene;
using Bytes = std::vector<std::uint8_t>;

namespace {

using karstkit::test::RawEvdArchive;
using karstkit::test::RefusalOf;

// A raw archive's file padded up to `length` bytes, with its stored FileCount when given.
karstkit::test::RawEvdOptions Length(std::size_t length, std::optional<std::int32_t> fileCount = std::nullopt) {
    karstkit::test::RawEvdOptions options;
    options.length = length;
    options.fileCount = fileCount;
    return options;
}

// The archive's layout and every texture list's tables, read as the cutscene tool
// reads them.
void ReadLayoutAndTextureLists(const Bytes& file) {
    // Only members that pass IsTplName have their texture tables read, and only after the whole
    // layout has been accepted, so a TPL refusal comes from the second stage.
    const karstkit::ReadAt readAt = karstkit::ReadAtBytes(file);
    const Layout layout = ReadLayout(file.size(), readAt);
    for (const auto& member : layout.members) {
        if (IsTplName(member.name)) ReadTplTables(member, readAt);
    }
}

// The exchange sort itself, step by step: the reference for PlacementOrder.
std::vector<std::uint32_t> LiteralExchangeSort(std::vector<std::uint32_t> keys) {
    std::vector<std::uint32_t> order(keys.size());
    for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    // Every later entry with a smaller key is swapped into slot i at once, which can carry an
    // earlier tie past its partner. For keys 5, 5, 3 the 3 swaps with the first 5 and the result
    // is 2, 1, 0, not 2, 0, 1.
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        for (std::size_t j = i + 1; j < order.size(); ++j) {
            if (keys[j] < keys[i]) {
                std::swap(keys[i], keys[j]);
                std::swap(order[i], order[j]);
            }
        }
    }
    return order;
}

// Compares PlacementOrder with the literal sort on `count` random tables of up to
// `maxLength` entries over at most `maxValues` distinct offsets; returns the number
// of tables checked, stopping at the first difference.
std::uint64_t CompareRandomTables(std::uint64_t seed, std::uint64_t count, std::uint32_t maxLength,
                                  std::uint32_t maxValues) {
    // A fixed seed draws the same tables on every run, so the seed and table number in a failure
    // report reproduce it.
    std::mt19937_64 random(seed);
    std::vector<std::uint32_t> table;
    for (std::uint64_t done = 0; done < count; ++done) {
        // Lengths run from 0 to maxLength inclusive, so empty tables occur too.
        table.resize(random() % (maxLength + 1));
        const std::uint32_t values = 1 + static_cast<std::uint32_t>(random() % maxValues);
        // Offsets spread over the whole 32-bit range, so that order is unsigned.
        const std::uint32_t spread = 0xFFFFFFFFu / values;
        // With 3 values the spread is 0x55555555 and the offsets are 0, 0x55555555 and 0xAAAAAAAA,
        // the last above 2^31, where a signed comparison would order them differently.
        for (auto& offset : table) offset = static_cast<std::uint32_t>(random() % values) * spread;
        const auto expected = LiteralExchangeSort(table);
        // Stops at the first mismatch and returns how many tables matched before it, which callers
        // compare with count.
        if (PlacementOrder(table) != expected) {
            ADD_FAILURE() << "seed " << seed << ", table " << done << " of " << table.size() << " entries";
            return done;
        }
    }
    return count;
}

}  // namespace

TEST(EvdWriter, HandsOutOffsetsInPlacementOrder) {
    const Bytes header(80, 0xAB);
    const std::vector<EvdWriteEntry> entries{{MemberNameField("a.BIN", 0), 10}, {MemberNameField("b.BIN", 0), 0},
                                             {MemberNameField("c.BIN", 'X'), 7}};
    const Bytes a(10, 1), b, c(7, 3);
    const std::vector<std::span<const std::uint8_t>> blocks{a, b, c};
    const std::vector<std::uint32_t> placement{2, 0, 1};
    const Bytes file = WriteEvdArchive(header, entries, placement, 16, blocks);

    // 80 header bytes plus 3 × 64 table bytes end at 272, and the 16-byte gap ends at 288. c (7
    // bytes) goes to 288, a (10) to 295 and the empty b to 305, the end of the file.
    ASSERT_EQ(file.size(), 305u);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
    // Each 64-byte entry holds its 48-byte name field, then the data offset at +48 and the data
    // size at +52. a's entry is first in the table though its data come second.
    EXPECT_EQ(karstkit::GetLe32(file, 80 + 48), 295u);
    EXPECT_EQ(karstkit::GetLe32(file, 80 + 52), 10u);
    EXPECT_EQ(karstkit::GetLe32(file, 144 + 48), 305u);
    EXPECT_EQ(karstkit::GetLe32(file, 208 + 48), 288u);
    EXPECT_EQ(file[208 + 5], 'X');  // tail byte right after the name
    // The gap between the table and the first data is zero-filled.
    EXPECT_EQ(Bytes(file.begin() + 272, file.begin() + 288), Bytes(16, 0));
    EXPECT_EQ(Bytes(file.begin() + 288, file.begin() + 295), c);
    EXPECT_EQ(Bytes(file.begin() + 295, file.end()), a);
}

TEST(EvdReader, DerivesPlacementAndExtentsFromOffsets) {
    // Table order 500, 300, 400: placed 1, 2, 0; the last placed runs to the end of the
    // file whatever its DataSize says.
    const Bytes file = RawEvdArchive({{"c.BIN", 500, 1}, {"a.BIN", 300, 999}, {"b.BIN", 400, 0}}, Length(550));
    const Layout layout = ReadLayout(file);
    // Offsets 500, 300, 400 sort ascending to entries 1, 2, 0, and lengths are differences of
    // neighbouring offsets: a gets 400 − 300 = 100, b 500 − 400 = 100, and c, placed last, 550 −
    // 500 = 50 though its DataSize is 1.
    EXPECT_EQ(layout.placement, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(layout.members[0].length, 50u);
    EXPECT_EQ(layout.members[1].length, 100u);
    EXPECT_EQ(layout.members[2].length, 100u);
    // The gap is the lowest offset minus the end of the table: 300 − 272 = 28.
    EXPECT_EQ(layout.headerPaddingSize, 300 - (80 + 3 * 64));
}

TEST(EvdReader, TiesKeepTheExchangeSortOrder) {
    // Traced through the exchange sort, 5, 5, 3 swaps entries 0 and 2 only and leaves 2, 1, 0. 7,
    // 7, 9 needs no swap, and 9, 4, 4, 1 reaches 3, 2, 1, 0 after four swaps.
    EXPECT_EQ(PlacementOrder(std::vector<std::uint32_t>{5, 5, 3}), (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(PlacementOrder(std::vector<std::uint32_t>{7, 7, 9}), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(PlacementOrder(std::vector<std::uint32_t>{9, 4, 4, 1}), (std::vector<std::uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(PlacementOrder(std::vector<std::uint32_t>{1, 0, 3, 0, 3, 3, 0, 3}),
              (std::vector<std::uint32_t>{1, 3, 6, 0, 4, 5, 2, 7}));

    // Large tables, in order, reversed, and reversed with ties.
    std::vector<std::uint32_t> big(200000);
    // The keys fall strictly from n to 1, so the last entry holds the smallest key and comes
    // first. Tables this large are not compared with LiteralExchangeSort; only chosen positions
    // are checked.
    for (std::uint32_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint32_t>(big.size()) - i;
    EXPECT_EQ(PlacementOrder(big).front(), big.size() - 1);
    // The last key becomes n and ties with the first. The smallest key, 2, now sits at entry n −
    // 2, and the two tied entries end the order with entry 0 before entry n − 1.
    big.back() = big.front();
    const auto tied = PlacementOrder(big);
    EXPECT_EQ(tied.front(), big.size() - 2);
    EXPECT_EQ(tied[tied.size() - 2], 0u);  // the tie: the first entry's run is never turned
    EXPECT_EQ(tied.back(), big.size() - 1);
    // Sorted ascending, no swap happens, so the order is the identity and entry 5 stays at
    // position 5.
    std::sort(big.begin(), big.end());
    EXPECT_EQ(PlacementOrder(big)[5], 5u);

    // The member that the sort puts first gets length 0, the other the whole padding.
    const Bytes file = RawEvdArchive({{"a.BIN", 300}, {"b.BIN", 300}, {"c.BIN", 290}}, Length(320));
    // Offsets 300, 300, 290 sort to 2, 1, 0. c at 290 gets 10 bytes, b shares 300 with a and gets
    // 0, and a, placed last, runs to the end of the 320-byte file for 20.
    const Layout layout = ReadLayout(file);
    EXPECT_EQ(layout.placement, (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(layout.members[1].length, 0u);
    EXPECT_EQ(layout.members[0].length, 20u);
}

TEST(EvdReader, PlacementIsExactlyTheExchangeSortOrder) {
    // Every table over a few distinct offsets up to a length where every way of
    // interleaving tied runs occurs.
    struct Exhaustive {
        std::uint32_t values;
        std::size_t maxLength;
    };
    // At the longest length these are 2^12 = 4096, 3^9 = 19683 and 4^7 = 16384 tables.
    for (const Exhaustive& set : {Exhaustive{2, 12}, Exhaustive{3, 9}, Exhaustive{4, 7}}) {
        for (std::size_t length = 0; length <= set.maxLength; ++length) {
            std::vector<std::uint32_t> table(length, 0);
            // Counts through every table as a number in base `values`, digit 0 least significant.
            // Maxed low digits roll over to 0 and the next digit is raised, and when every digit
            // rolls over the length is done. The empty table is checked once and left at once.
            for (;;) {
                ASSERT_EQ(PlacementOrder(table), LiteralExchangeSort(table)) << set.values << " values, length " << length;
                std::size_t digit = 0;
                while (digit < length && table[digit] == set.values - 1) table[digit++] = 0;
                if (digit == length) break;
                ++table[digit];
            }
        }
    }
    // Larger random tables with many ties, and a few with hardly any.
    EXPECT_EQ(CompareRandomTables(1, 3000, 120, 8), 3000u);
    EXPECT_EQ(CompareRandomTables(2, 200, 600, 40), 200u);
    EXPECT_EQ(CompareRandomTables(3, 20, 2000, 2000), 20u);
}

// A long comparison, not part of the regular run:
//   karstkit_evd_tests --gtest_also_run_disabled_tests --gtest_filter='*Soak*'
// KARSTKIT_SOAK_TABLES sets how many random tables (default 2,000,000).
TEST(EvdReader, DISABLED_PlacementSoak) {
    // An unset variable gives the default, and the count is read as a decimal number.
    const char* text = std::getenv("KARSTKIT_SOAK_TABLES");
    const std::uint64_t count = text != nullptr ? std::strtoull(text, nullptr, 10) : 2000000;
    const std::uint64_t perSeed = 100000;
    std::uint64_t checked = 0;
    // Seeds count up from 100, each covering up to 100000 tables, until count tables have been
    // checked. Even seeds use tables of up to 60 entries and odd ones up to 250, over 1 to 16
    // distinct values taken from the seed modulo 16.
    for (std::uint64_t seed = 100; checked < count; ++seed) {
        const std::uint64_t batch = std::min(perSeed, count - checked);
        const std::uint32_t maxLength = seed % 2 == 0 ? 60 : 250;
        const std::uint64_t done = CompareRandomTables(seed, batch, maxLength, 1 + seed % 16);
        checked += done;
        // A short batch means a mismatch, which CompareRandomTables has already reported, and it
        // ends the soak.
        ASSERT_EQ(done, batch);
    }
    std::printf("%llu random tables match the exchange sort\n", static_cast<unsigned long long>(checked));
}

TEST(EvdNames, FirstDotPlusThreeAndTheTailByte) {
    struct Case { std::string field; std::string name; std::uint8_t tail; };
    // The name ends three bytes after the first '.', and the byte after that is the tail: a.b.BIN
    // cuts to a.b.B with tail 'I'. x.T has fewer than three bytes after its dot and keeps tail 0,
    // and 43 n's plus .TPL fill 47 bytes, so the zeroed 48th byte is the tail.
    for (const auto& c : {Case{"mesh/em10.BIN", "mesh/em10.BIN", 0}, Case{"abc.DDSX", "abc.DDS", 'X'},
                          Case{"a.b.BIN", "a.b.B", 'I'}, Case{"x.T", "x.T", 0},
                          Case{std::string(43, 'n') + ".TPL", std::string(43, 'n') + ".TPL", 0}}) {
        NameField field{};
        std::copy(c.field.begin(), c.field.end(), field.begin());
        const auto parsed = MemberName(field);
        EXPECT_EQ(parsed.name, c.name) << c.field;
        EXPECT_EQ(parsed.tailByte, c.tail) << c.field;
    }
    NameField noDot{};
    // The first '.' must lie in bytes 0 to 43; here it is at byte 44.
    std::fill(noDot.begin(), noDot.begin() + 44, 'n');
    noDot[44] = '.';
    EXPECT_EQ(RefusalOf([&] { return MemberName(noDot); }), "a member name has no '.' in its first 44 bytes");
    EXPECT_EQ(RefusalOf([] { return MemberNameField(std::string(48, 'a'), 0); }),
              "the member name aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa is longer than 47 bytes");
    // The tail byte takes the field's last byte, index 47.
    const auto full = MemberNameField(std::string(44, 'a') + ".BI", 'Z');  // 47 bytes: no terminator
    EXPECT_EQ(full[47], 'Z');
    // The extension is compared without regard to case and must end the name.
    EXPECT_TRUE(IsTplName("x/pl00.tPl"));
    EXPECT_FALSE(IsTplName("pl00.TPLX"));
}

TEST(EvdTpl, TrueFillIsKeptAndZeroed) {
    Bytes member(128, 0x77);
    karstkit::PutLe32(member, 4, 2);  // T = 2: tables end at 12 + 104 = 116
    // The tables are 44 bytes per texture, then one 8-byte pack id and number pair per texture. So
    // 12 + 88 = 100 is pair 0's pack id and 112 is pair 1's number.
    karstkit::PutLe32(member, 12 + 88, 0xA0);
    karstkit::PutLe32(member, 12 + 88 + 12, 12345);
    const TplMember tpl = ReadTplMember(member);
    // The fill is what follows the tables: 128 − 116 = 12 bytes of 0x77.
    EXPECT_EQ(tpl.fill, 12u);
    EXPECT_EQ(tpl.PackId(), 0xA0u);
    EXPECT_EQ(tpl.TextureNumber(1), 12345u);
    // Writing keeps the tables byte for byte and the total length, but the fill comes back as
    // zeros.
    const Bytes written = WriteTplMember(tpl);
    ASSERT_EQ(written.size(), 128u);
    EXPECT_TRUE(std::equal(member.begin(), member.begin() + 116, written.begin()));
    EXPECT_EQ(Bytes(written.begin() + 116, written.end()), Bytes(12, 0));

    // T = 5 needs 12 + 260 = 272 bytes, so 328 bytes of fill follow, and the written member keeps
    // all 600 bytes.
    Bytes big(600, 0);  // a fill of 300 bytes stays 300 bytes
    karstkit::PutLe32(big, 4, 5);
    EXPECT_EQ(WriteTplMember(ReadTplMember(big)).size(), 600u);

    // 52 × 0x4EC4EC4F is 2^36 + 12, which wraps to 12 in 32 bits and would let the tables end at
    // 24, inside 64 bytes. The refusal shows the product is not taken wrapped.
    Bytes overflow(64, 0);  // 52 × T would wrap in 32 bits
    karstkit::PutLe32(overflow, 4, 0x4EC4EC4F);
    EXPECT_EQ(RefusalOf([&] { return ReadTplMember(overflow); }), "a TPL member is shorter than its texture tables");
}

TEST(EvdReader, RefusesMalformedArchives) {
    struct Case { const char* what; Bytes file; const char* reason; };
    // Cut to 60 bytes, shorter than the 80-byte header.
    Bytes shortHeader = RawEvdArchive({}, Length(80));
    shortHeader.resize(60);
    // A stored header length of 76 is below the 80-byte minimum, and 201 lies one past the end of
    // the 200-byte file.
    Bytes smallHeaderLength = RawEvdArchive({}, Length(200));
    karstkit::PutLe32(smallHeaderLength, kHeaderLengthOffset, 76);
    Bytes headerPastEnd = RawEvdArchive({}, Length(200));
    karstkit::PutLe32(headerPastEnd, kHeaderLengthOffset, 201);
    // 0x7FFFFFFF entries of 64 bytes cannot fit in 200 bytes. An offset of 100 falls before the
    // table's end at 80 + 64 = 144, and 500 lies past the 300-byte file.
    const std::vector<Case> cases{
        {"shorter than a header", shortHeader, "the file is shorter than an EVD header"},
        {"negative count", RawEvdArchive({}, Length(200, INT32_MIN)), "the file count is negative"},
        {"huge count", RawEvdArchive({}, Length(200, 0x7FFFFFFF)),
         "the header or member table runs past the end of the file"},
        {"header length below 80", smallHeaderLength, "the header length is below 80"},
        {"header past the end", headerPastEnd, "the header or member table runs past the end of the file"},
        {"offset past the end", RawEvdArchive({{"a.BIN", 500}}, Length(300)),
         "a member's data offset lies past the end of the file"},
        {"offset inside the table", RawEvdArchive({{"a.BIN", 100}}, Length(300)),
         "a member's data offset lies inside the header or member table"},
        {"name without a dot", RawEvdArchive({{"noname", 200}}, Length(300)),
         "a member name has no '.' in its first 44 bytes"},
        {"tpl shorter than its tables", RawEvdArchive({{"a.TPL", 200}}, Length(230)),
         "a TPL member is shorter than its texture tables (a.TPL)"},
    };
    // Each file goes through the layout and then the texture lists, so a reason from either stage
    // is matched.
    for (const auto& c : cases) {
        EXPECT_EQ(RefusalOf([&] { ReadLayoutAndTextureLists(c.file); }), c.reason) << c.what;
    }
}

TEST(EvdReader, EmptyArchiveHasAGapToTheEnd) {
    const Bytes file = RawEvdArchive({}, Length(130));
    const Layout layout = ReadLayout(file);
    EXPECT_TRUE(layout.members.empty());
    // With no members the gap runs from the end of the 80-byte header to the end of the file: 130
    // − 80 = 50.
    EXPECT_EQ(layout.headerPaddingSize, 50);
    EXPECT_EQ(layout.headerBlock.size(), 80u);
}

TEST(EvdWriter, RefusesOffsetsBeyondFourGiB) {
    const std::vector<EvdWriteEntry> entries{{MemberNameField("a.BIN", 0), 0xFFFFFFFFu},
                                             {MemberNameField("b.BIN", 0), 2}};
    // Starting at 100, a's 0xFFFFFFFF bytes carry the next offset past 2^32 − 1.
    EXPECT_EQ(RefusalOf([&] { return AssignOffsets(entries, std::vector<std::uint32_t>{0, 1}, 100); }),
              "the archive would be larger than 4 GiB");
    // A placement passes only if it holds each of 0 to count − 1 exactly once, so a repeat or an
    // out-of-range index fails.
    EXPECT_TRUE(IsPermutation(std::vector<std::uint32_t>{1, 0}, 2));
    EXPECT_FALSE(IsPermutation(std::vector<std::uint32_t>{1, 1}, 2));
    EXPECT_FALSE(IsPermutation(std::vector<std::uint32_t>{0, 2}, 2));
}
