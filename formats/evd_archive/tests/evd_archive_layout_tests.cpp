// The edition's pure rules: tail names, member ends, name fields, the layout reader.

#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "archive_evd_samples.hpp"
#include "evd_builders.hpp"
#include "karstkit/error.hpp"
#include "karstkit/evd_archive_index.hpp"
#include "karstkit/evd_archive_layout.hpp"
#include "karstkit/input.hpp"
#include "karstkit/le.hpp"
#include "karstkit_test.hpp"

using namespace karstkit::evd_archive;
using karstkit::test::Bytes;
using karstkit::test::RawEvdArchive;
using karstkit::test::RefusalOf;

TEST(TailNames, LastThreeLettersInAnyCaseWithoutADot) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"x.bin", true}, {"Y.Eff", true}, {"m/a.TPL", true}, {"abin", true}, {"tpl", true},
        {"x.bi", false}, {"bi", false},   {"a.dat", false},  {"bin.dat", false}, {"", false}};
    for (const auto& [name, tail] : cases) EXPECT_EQ(IsTailName(name), tail) << name;
}

TEST(MemberEnds, OrdinaryAndTailRules) {
    // Ordinary members' data in table order, then the tail members' in table order.
    const std::vector<TableSlot> laidOut{{100, false}, {130, true}, {110, false}, {150, true}};
    EXPECT_EQ(MemberEnds(laidOut, 200), (std::vector<std::uint64_t>{110, 150, 130, 200}));

    // The last ordinary member with no tail member before it: the next larger offset
    // of any member, else the end of the file.
    const std::vector<TableSlot> tailAfter{{100, false}, {110, false}, {120, true}};
    EXPECT_EQ(MemberEnds(tailAfter, 150), (std::vector<std::uint64_t>{110, 120, 150}));
    const std::vector<TableSlot> noTail{{100, false}, {120, false}};
    EXPECT_EQ(MemberEnds(noTail, 150), (std::vector<std::uint64_t>{120, 150}));

    // A tail member passes over later members whose data come before its own.
    const std::vector<TableSlot> interleaved{{140, true}, {100, false}, {120, false}, {160, true}};
    EXPECT_EQ(MemberEnds(interleaved, 170), (std::vector<std::uint64_t>{160, 120, 140, 170}));
}

TEST(MemberEnds, EmptyOrdinaryMemberAtTheTailStartDoesNotCutTheTailMember) {
    // The empty member c sits where the tail data begin; t still runs to its end.
    const std::vector<TableSlot> slots{{100, false}, {120, true}, {120, false}};
    EXPECT_EQ(MemberEnds(slots, 150), (std::vector<std::uint64_t>{120, 150, 120}));
    // An empty tail member ends at a later tail member at the same offset.
    const std::vector<TableSlot> tails{{120, true}, {120, true}};
    EXPECT_EQ(MemberEnds(tails, 150), (std::vector<std::uint64_t>{120, 150}));
}

TEST(NameFields, WholeNameUpToTheTerminatorAndBack) {
    karstkit::evd::NameField field{};
    const std::string stored = "a/b/c.dat";
    std::copy(stored.begin(), stored.end(), field.begin());
    field[stored.size() + 1] = 'J';  // bytes after the terminator are not part of the name
    EXPECT_EQ(MemberName(field), "a/b/c.dat");
    field.fill('x');
    EXPECT_EQ(RefusalOf([&] { return MemberName(field); }), "a member name has no zero byte in its 48 bytes");

    const auto built = MemberNameField("st01\\a\\b\\c.dat");
    EXPECT_EQ(MemberName(built), "a/b/c.dat");
    EXPECT_TRUE(std::all_of(built.begin() + 9, built.end(), [](std::uint8_t b) { return b == 0; }));

    EXPECT_NO_THROW(MemberNameField("s\\" + std::string(47, 'n')));
    EXPECT_EQ(RefusalOf([] { return MemberNameField("s\\" + std::string(48, 'n')); }),
              "the member name nnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnnn is longer than 47 bytes");
    EXPECT_EQ(RefusalOf([] { return MemberNameField("no-backslash.dat"); }), "the path no-backslash.dat has no '\\'");
}

TEST(ParseIndex, AByteOrderMarkBeforeTheFirstLineIsPassedOver) {
    const auto index = ParseIndex("\xEF\xBB\xBF" "FileCount = 1\r\nHeaderFile = s\\s.hdr\r\nHeaderPaddingSize = 0\r\n"
                                  "File_0 = s\\a.bin");
    EXPECT_EQ(index.fileCount, 1u);
    EXPECT_EQ(index.headerFile, "s\\s.hdr");
    EXPECT_EQ(index.memberPaths, (std::vector<std::string>{"s\\a.bin"}));
}

// The program reads an archive file through its ArchiveInput; the fuzz target and the
// tests read bytes in memory. Both go through the one reader and agree.
TEST(ReadLayout, AFileReadThroughItsInputGivesTheLayoutOfTheSameBytesInMemory) {
    karstkit::samples::ArchiveEvdOptions options;
    options.members = 5000;  // a table larger than one read window
    options.bytes = 400000;
    const Bytes archive = karstkit::samples::MakeArchiveEvd(options);
    const karstkit::test::ScratchDir scratch;
    scratch.Write("a.evd", archive);
    auto file = karstkit::InputFile::Open(karstkit::RealDisk(), scratch / "a.evd");
    ASSERT_TRUE(file);
    karstkit::ArchiveInput input(std::move(*file));

    std::vector<std::pair<std::uint64_t, std::size_t>> reads;
    std::optional<std::size_t> checkedAfter;
    const karstkit::ReadAt readAt = [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        reads.emplace_back(offset, bytes.size());
        ASSERT_TRUE(input.ReadAt(offset, bytes));
    };
    const Layout fromFile = ReadLayout(input.Size(), readAt, [&] { checkedAfter = reads.size(); });
    EXPECT_EQ(fromFile.members.size(), 5000u);
    EXPECT_TRUE(fromFile == ReadLayout(archive));
    // The first 80 bytes are checked before the table is read.
    const std::size_t tableEnd = options.headerLength + 64 * std::size_t{options.members};
    EXPECT_EQ(reads, (std::vector<std::pair<std::uint64_t, std::size_t>>{{0, 80}, {0, tableEnd}}));
    EXPECT_EQ(checkedAfter, 1u);
}

TEST(ReadLayout, ARefusedHeaderStopsTheReadingAndTheCallersOwnReadErrorPassesThrough) {
    karstkit::test::RawEvdOptions options;
    options.data = Bytes(4, 9);
    const Bytes archive = RawEvdArchive({{"a.dat", 144, 4}}, options);
    Bytes badHeader = archive;
    karstkit::PutLe32(badHeader, 76, 79);
    bool checked = false;
    const auto read = [&] {
        return ReadLayout(badHeader.size(), karstkit::ReadAtBytes(badHeader), [&] { checked = true; });
    };
    EXPECT_EQ(RefusalOf(read), "the header length is below 80");
    EXPECT_FALSE(checked);

    // A read failure the caller reports itself stays its message, not a malformed file.
    const karstkit::ReadAt readAt = [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
        if (bytes.size() > 80) throw karstkit::Error(karstkit::ErrorKind::kCannotRead, "a.evd", "Couldn't read EVD file a.evd");
        karstkit::ReadAtBytes(archive)(offset, bytes);
    };
    try {
        karstkit::ReadOrMalformed("EVD file", "a.evd", [&] { return ReadLayout(archive.size(), readAt); });
        ADD_FAILURE() << "the read failure was not passed on";
    } catch (const karstkit::Error& error) {
        EXPECT_STREQ(error.what(), "Couldn't read EVD file a.evd");
    }
}
