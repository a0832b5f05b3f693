/*
 * GoogleTest checks of the EVD code: writing an archive and reading its offsets back, deriving
 * placement and extents from a table, tie handling in PlacementOrder, name parsing and building,
 * TPL round trips, refusal of malformed archives and the 4 GiB limit on written offsets.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "karst/error.hpp"
#include "karst/evd.hpp"
#include "karst/le.hpp"

using namespace karst::evd;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Offset and size go into the entry unchecked, so a test can describe an archive the reader must
// refuse.
struct Member {
    std::string field;  // raw name field text (zero-padded to 48)
    std::uint32_t offset;
    std::uint32_t size = 0;
};

// An archive with an 80-byte header (FileCount and HeaderLength filled in), the given
// table entries, and the file padded with 0xEE up to `length`.
Bytes MakeArchive(const std::vector<Member>& members, std::size_t length,
                  std::optional<std::int32_t> fileCount = std::nullopt) {
    Bytes file(80, 0x11);
    // An explicit fileCount lets a test store a count that disagrees with the entries written.
    karst::PutLe32(file, kFileCountOffset, static_cast<std::uint32_t>(fileCount.value_or(static_cast<std::int32_t>(members.size()))));
    karst::PutLe32(file, kHeaderLengthOffset, 80);
    for (const auto& m : members) {
        Bytes field(48, 0);
        std::copy(m.field.begin(), m.field.end(), field.begin());
        file.insert(file.end(), field.begin(), field.end());
        karst::AppendLe32(file, m.offset);
        karst::AppendLe32(file, m.size);
        file.resize(file.size() + 8, 0);
    }
    // A length below the header and table leaves the file at their end; only larger lengths add
    // 0xEE bytes.
    file.resize(std::max(length, file.size()), 0xEE);
    return file;
}

}  // namespace

// Data starts at 80 + 3 × 64 + 16 = 288; placed c, a, b take 288 to 295 and 295 to 305, and the
// empty b sits at 305, the end of the file.
TEST(EvdWriter, HandsOutOffsetsInPlacementOrder) {
    const Bytes header(80, 0xAB);
    const std::vector<EvdWriteEntry> entries{{CutsceneNameField("a.BIN", 0), 10}, {CutsceneNameField("b.BIN", 0), 0},
                                             {CutsceneNameField("c.BIN", 'X'), 7}};
    const Bytes a(10, 1), b, c(7, 3);
    const std::vector<std::span<const std::uint8_t>> blocks{a, b, c};
    const std::vector<std::uint32_t> placement{2, 0, 1};
    const Bytes file = WriteEvdArchive(header, entries, placement, 16, blocks);

    ASSERT_EQ(file.size(), 305u);
    EXPECT_TRUE(std::equal(header.begin(), header.end(), file.begin()));
    EXPECT_EQ(karst::GetLe32(file, 80 + 48), 295u);
    EXPECT_EQ(karst::GetLe32(file, 80 + 52), 10u);
    EXPECT_EQ(karst::GetLe32(file, 144 + 48), 305u);
    EXPECT_EQ(karst::GetLe32(file, 208 + 48), 288u);
    EXPECT_EQ(file[208 + 5], 'X');  // tail byte right after the name
    // The 16 gap bytes between the table end 272 and the data start 288 are zeros.
    EXPECT_EQ(Bytes(file.begin() + 272, file.begin() + 288), Bytes(16, 0));
    EXPECT_EQ(Bytes(file.begin() + 288, file.begin() + 295), c);
    EXPECT_EQ(Bytes(file.begin() + 295, file.end()), a);
}

TEST(EvdReader, DerivesPlacementAndExtentsFromOffsets) {
    // Table order 500, 300, 400: placed 1, 2, 0; the last placed runs to the end of the
    // file whatever its DataSize says.
    const Bytes file = MakeArchive({{"c.BIN", 500, 1}, {"a.BIN", 300, 999}, {"b.BIN", 400, 0}}, 550);
    const EvdLayout layout = ReadEvdLayout(file);
    EXPECT_EQ(layout.placement, (std::vector<std::uint32_t>{1, 2, 0}));
    EXPECT_EQ(layout.members[0].extent, 50u);
    EXPECT_EQ(layout.members[1].extent, 100u);
    EXPECT_EQ(layout.members[2].extent, 100u);
    // The gap runs from the table end 272 to the smallest offset 300: 28 bytes.
    EXPECT_EQ(layout.headerPaddingSize, 300 - (80 + 3 * 64));
}

TEST(EvdReader, TiesKeepTheExchangeSortOrder) {
    // {5, 5, 3} swaps positions 0 and 2 once, reversing the tie; {7, 7, 9} is already sorted and
    // stays.
    EXPECT_EQ(PlacementOrder(std::vector<std::uint32_t>{5, 5, 3}), (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(PlacementOrder(std::vector<std::uint32_t>{7, 7, 9}), (std::vector<std::uint32_t>{0, 1, 2}));
    // Here the two 4s reach their places through different swaps and come out as 2 before 1.
    EXPECT_EQ(PlacementOrder(std::vector<std::uint32_t>{9, 4, 4, 1}), (std::vector<std::uint32_t>{3, 2, 1, 0}));
    EXPECT_EQ(PlacementOrder(std::vector<std::uint32_t>{1, 0, 3, 0, 3, 3, 0, 3}),
              (std::vector<std::uint32_t>{1, 3, 6, 0, 4, 5, 2, 7}));

    // Large tables: in order, or without ties, they sort at once; ties out of order
    // beyond the limit are refused instead of taking quadratic time.
    std::vector<std::uint32_t> big(200000);
    // A strictly descending table has no ties, so std::sort handles it at once and the smallest
    // offset is at the last position.
    for (std::uint32_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint32_t>(big.size()) - i;
    EXPECT_EQ(PlacementOrder(big).front(), big.size() - 1);
    // Copying the first value to the end adds a tie while the table is out of order, and 200000
    // members exceed the limit.
    big.back() = big.front();
    EXPECT_THROW(PlacementOrder(big), karst::Error);
    // Once sorted, the table takes the early return and comes back as the identity.
    std::sort(big.begin(), big.end());
    EXPECT_EQ(PlacementOrder(big)[5], 5u);

    // The member that the sort puts first gets extent 0, the other the whole gap.
    const Bytes file = MakeArchive({{"a.BIN", 300}, {"b.BIN", 300}, {"c.BIN", 290}}, 320);
    const EvdLayout layout = ReadEvdLayout(file);
    EXPECT_EQ(layout.placement, (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(layout.members[1].extent, 0u);
    EXPECT_EQ(layout.members[0].extent, 20u);
}

TEST(EvdNames, FirstDotPlusThreeAndTheTailByte) {
    struct Case { std::string field; std::string name; std::uint8_t tail; };
    // "x.T" shows a short extension whose tail byte is the zero after it.
    for (const auto& c : {Case{"mesh/em10.BIN", "mesh/em10.BIN", 0}, Case{"abc.DDSX", "abc.DDS", 'X'},
                          Case{"a.b.BIN", "a.b.B", 'I'}, Case{"x.T", "x.T", 0},
                          Case{std::string(43, 'n') + ".TPL", std::string(43, 'n') + ".TPL", 0}}) {
        NameField field{};
        std::copy(c.field.begin(), c.field.end(), field.begin());
        const auto parsed = ParseCutsceneName(field);
        EXPECT_EQ(parsed.name, c.name) << c.field;
        EXPECT_EQ(parsed.tailByte, c.tail) << c.field;
    }
    // A dot at index 44 is one past the search limit.
    NameField noDot{};
    std::fill(noDot.begin(), noDot.begin() + 44, 'n');
    noDot[44] = '.';
    EXPECT_THROW(ParseCutsceneName(noDot), karst::Error);
    // A 48-byte name leaves no room for the tail byte.
    EXPECT_THROW(CutsceneNameField(std::string(48, 'a'), 0), karst::Error);
    const auto full = CutsceneNameField(std::string(44, 'a') + ".BI", 'Z');  // 47 bytes: no terminator
    EXPECT_EQ(full[47], 'Z');
    // The extension check ignores case, but the extension must end the name.
    EXPECT_TRUE(IsTplName("x/pl00.tPl"));
    EXPECT_FALSE(IsTplName("pl00.TPLX"));
}

TEST(EvdTpl, TrueFillIsKeptAndZeroed) {
    Bytes member(128, 0x77);
    karst::PutLe32(member, 4, 2);  // T = 2: tables end at 12 + 104 = 116
    // With T = 2 the texture refs start at 12 + 44 × 2 = 100; the pack id is their first word and
    // texture number 1 sits 12 bytes further.
    karst::PutLe32(member, 12 + 88, 0xA0);
    karst::PutLe32(member, 12 + 88 + 12, 12345);
    const TplMember tpl = ReadTplMember(member);
    EXPECT_EQ(tpl.fill, 12u);
    EXPECT_EQ(tpl.PackId(), 0xA0u);
    EXPECT_EQ(tpl.TextureNumber(1), 12345u);
    const Bytes written = WriteTplMember(tpl);
    ASSERT_EQ(written.size(), 128u);
    // The 116 table bytes come back unchanged while the 12 fill bytes, 0x77 in the input, are
    // written as zeros.
    EXPECT_TRUE(std::equal(member.begin(), member.begin() + 116, written.begin()));
    EXPECT_EQ(Bytes(written.begin() + 116, written.end()), Bytes(12, 0));

    Bytes big(600, 0);  // a fill of 300 bytes stays 300 bytes
    karst::PutLe32(big, 4, 5);
    EXPECT_EQ(WriteTplMember(ReadTplMember(big)).size(), 600u);

    Bytes overflow(64, 0);  // 52 × T would wrap in 32 bits
    karst::PutLe32(overflow, 4, 0x4EC4EC4F);
    EXPECT_THROW(ReadTplMember(overflow), karst::Error);
}

TEST(EvdReader, RefusesMalformedArchives) {
    struct Case { const char* what; Bytes file; };
    // Cut to 60 bytes, below the 80-byte minimum.
    Bytes shortHeader = MakeArchive({}, 80);
    shortHeader.resize(60);
    Bytes smallHeaderLength = MakeArchive({}, 200);
    karst::PutLe32(smallHeaderLength, kHeaderLengthOffset, 76);
    Bytes headerPastEnd = MakeArchive({}, 200);
    karst::PutLe32(headerPastEnd, kHeaderLengthOffset, 201);
    // Every case but the last fails in ReadEvdLayout; the TPL member spans 200 to 230, and its
    // texture count, read from the 0xEE padding, needs far more than 30 bytes.
    const std::vector<Case> cases{
        {"shorter than a header", shortHeader},
        {"negative count", MakeArchive({}, 200, INT32_MIN)},
        {"huge count", MakeArchive({}, 200, 0x7FFFFFFF)},
        {"header length below 80", smallHeaderLength},
        {"header past the end", headerPastEnd},
        {"offset past the end", MakeArchive({{"a.BIN", 500}}, 300)},
        {"offset inside the table", MakeArchive({{"a.BIN", 100}}, 300)},
        {"name without a dot", MakeArchive({{"noname", 200}}, 300)},
        {"tpl shorter than its tables", MakeArchive({{"a.TPL", 200}}, 230)},
    };
    for (const auto& c : cases) {
        EXPECT_THROW(
            {
                const auto layout = ReadEvdLayout(c.file);
                ReadEvdMembers(c.file, layout);
            },
            karst::Error)
            << c.what;
    }
}

TEST(EvdReader, EmptyArchiveHasAGapToTheEnd) {
    // The gap is 130 − 80 = 50 bytes.
    const Bytes file = MakeArchive({}, 130);
    const EvdLayout layout = ReadEvdLayout(file);
    EXPECT_TRUE(layout.members.empty());
    EXPECT_EQ(layout.headerPaddingSize, 50);
    EXPECT_EQ(layout.headerBlock.size(), 80u);
}

TEST(EvdWriter, RefusesOffsetsBeyondFourGiB) {
    const std::vector<EvdWriteEntry> entries{{CutsceneNameField("a.BIN", 0), 0xFFFFFFFFu},
                                             {CutsceneNameField("b.BIN", 0), 2}};
    // The first member ends at 100 + 0xFFFFFFFF, past 32 bits, so the second start is refused.
    EXPECT_THROW(AssignOffsets(entries, std::vector<std::uint32_t>{0, 1}, 100), karst::Error);
    EXPECT_TRUE(IsPermutation(std::vector<std::uint32_t>{1, 0}, 2));
    EXPECT_FALSE(IsPermutation(std::vector<std::uint32_t>{1, 1}, 2));
    EXPECT_FALSE(IsPermutation(std::vector<std::uint32_t>{0, 2}, 2));
}
