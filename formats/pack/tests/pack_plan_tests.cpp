/*
 * Tests pack planning on in-memory bytes. PlanExtraction reads a pack through a ReadAt callback
 * and returns output paths, entry offsets and sizes. It returns a partial plan with a stop when an
 * entry is damaged, and throws an Error when the whole pack is refused. PlanCreation turns queued
 * files into a header and per-file records, and Assemble joins these with file data. The last test
 * runs the whole loop: plan extraction of a generated pack, queue its listing, plan creation, and
 * compare the assembled bytes with the original.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/pack_plan.hpp"
#include "karstkit/pack_queue.hpp"
#include "karstkit_test.hpp"
#include "pack_samples.hpp"

namespace pack = karstkit::pack;
using karstkit::test::Bytes;
using karstkit::test::Concat;
using karstkit::test::Le32s;

namespace {

// A pack of id 0xA0: a TGA image, three bytes, a DDS image.
Bytes ThreeEntryPack() {
    // The table gives count 3 and offsets 20, 41, 60, so it ends at 8 + 4 * 3 = 20. Each entry is
    // a 16-byte record whose first word is the data size, followed by the data, so 20 + 16 + 5 =
    // 41 and 41 + 16 + 3 = 60. The second entry's "DDS" lacks the magic's trailing space, so the
    // test expects it named .bin.
    return Concat({Le32s({0xA0, 3, 20, 41, 60}), Le32s({5, 0, 0, 0}), {0, 0, 2, 0, 9}, Le32s({3, 0, 0, 0}),
                   {'D', 'D', 'S'}, Le32s({6, 0, 0, 0}), {'D', 'D', 'S', ' ', 1, 2}});
}

pack::ExtractionPlan Plan(std::string_view packPath, const Bytes& bytes) {
    // The pack's length is the buffer's size, and every read is served from the buffer.
    return pack::PlanExtraction(packPath, bytes.size(), karstkit::ReadAtBytes(bytes));
}

// The pack that creation writes from `files`, with each file's data taken from `data`.
Bytes Assemble(const pack::CreationPlan& plan, const std::vector<Bytes>& data) {
    // Precondition: data holds a buffer for each record, in record order. Each record is followed
    // directly by its file's bytes, which is the layout the header's offsets describe.
    Bytes out = plan.header;
    for (std::size_t i = 0; i < plan.records.size(); ++i) {
        out.insert(out.end(), plan.records[i].bytes.begin(), plan.records[i].bytes.end());
        out.insert(out.end(), data[i].begin(), data[i].end());
    }
    return out;
}

}  // namespace

TEST(PackExtractionPlan, NamesEveryOutputBesideThePackAndEachEntryByItsFirstBytes) {
    const auto plan = Plan("game.v2/000000a0.pack.yz2", ThreeEntryPack());
    EXPECT_EQ(plan.count, 3u);
    EXPECT_EQ(plan.headerLength, 20u);
    // The folder is the pack path with ".pack.yz2" dropped. Outputs inside it are joined with a
    // backslash, while the directory part keeps its forward slash.
    EXPECT_EQ(plan.folder, "game.v2/000000a0");
    EXPECT_EQ(plan.unfinishedPath, "game.v2/000000a0\\.unfinished");
    EXPECT_EQ(plan.markerPath, "game.v2/000000a0-yz2.txt");
    EXPECT_TRUE(plan.writesMarker);
    EXPECT_FALSE(plan.stop);
    EXPECT_EQ(plan.limitNote, "");
    ASSERT_EQ(plan.entries.size(), 3u);
    const std::vector<std::string> paths{"game.v2/000000a0\\0000.tga", "game.v2/000000a0\\0001.bin",
                                         "game.v2/000000a0\\0002.dds"};
    // Each pair is {record offset from the table, size from the record's first word}.
    const std::vector<pack::PackEntry> entries{{20, 5}, {41, 3}, {60, 6}};
    for (std::uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(plan.EntryPath(i), paths[i]);
        EXPECT_EQ(plan.entries[i].entry, entries[i]);
    }
    // A pack ending in upper-case ".YZ2" still plans, but writes no marker.
    EXPECT_FALSE(Plan("000000a0.pack.YZ2", ThreeEntryPack()).writesMarker);
}

TEST(PackExtractionPlan, RefusesWithPackwrightsMessageAndStopsAtADamagedEntry) {
    struct Case {
        const char* what;
        Bytes pack;
        std::size_t planned;  // entries before the refusal; npos: the whole pack is refused
        const char* reason;
    };
    // kWhole marks packs refused before any entry is planned; for these PlanExtraction throws
    // instead of returning a plan.
    constexpr std::size_t kWhole = std::string::npos;
    const Bytes record = Le32s({1, 0, 0, 0});
    // In "second entry", entry 0's record at 16 holds size 1, and its byte 'x' ends the 33-byte
    // file exactly, so only entry 1's offset fails. In the last case the offsets are 20, 20, 37:
    // entries 0 and 1 share the record at 20, and entry 2's record at 37 has only 2 bytes of a
    // 39-byte file, so two entries are planned.
    const std::vector<Case> cases{
        {"short", {1, 2, 3}, kWhole, "it is shorter than 8 bytes"},
        {"table past the end", Le32s({0xA0, 2, 20, 16}), kWhole, "its offset table runs past the end of the file"},
        {"first entry's data past the end", Concat({Le32s({0xA0, 1, 12}), Le32s({0x80000000, 0, 0, 0}), {'x'}}), 0,
         "the data of entry 0 runs past the end of the file"},
        {"second entry past the end", Concat({Le32s({0xA0, 2, 16, 0xFFFFFFF0}), record, {'x'}}), 1,
         "entry 1 lies past the end of the file"},
        {"third entry's record cut short", Concat({Le32s({0xA0, 3, 20, 20, 37}), record, {'x'}, {0, 0}}), 2,
         "entry 2 lies past the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The fourth argument is the name used in messages and as the error's subject. The folder
        // still comes from the path dir/000000a0.pack.
        const std::string message = std::string("shown.pack is not a valid pack: ") + c.reason + ".\n";
        try {
            const auto plan = pack::PlanExtraction("dir/000000a0.pack", c.pack.size(), karstkit::ReadAtBytes(c.pack),
                                                   "shown.pack");
            // A returned plan keeps the entries before the damaged one and holds the reason in
            // stop instead of throwing it.
            ASSERT_NE(c.planned, kWhole) << "accepted";
            EXPECT_EQ(plan.folder, "dir/000000a0");
            EXPECT_EQ(plan.entries.size(), c.planned);
            ASSERT_TRUE(plan.stop);
            EXPECT_EQ(plan.stop->Kind(), karstkit::ErrorKind::kMalformed);
            EXPECT_EQ(plan.stop->Subject(), "shown.pack");
            EXPECT_EQ(plan.stop->what(), message);
        } catch (const karstkit::Error& error) {
            EXPECT_EQ(c.planned, kWhole) << error.what();
            EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kMalformed);
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(PackExtractionPlan, AReadThatFailsIsTheCallbacksErrorNeverAStop) {
    const Bytes bytes = ThreeEntryPack();
    // Offset 60 is the third entry's record, so the first two records are read before the callback
    // throws.
    const karstkit::ReadAt failsAtTheLastRecord = [&bytes](std::uint64_t offset, std::span<std::uint8_t> out) {
        if (offset == 60) throw karstkit::Error(karstkit::ErrorKind::kCannotRead, "p", "Couldn't read p.\n");
        karstkit::ReadAtBytes(bytes)(offset, out);
    };
    try {
        (void)pack::PlanExtraction("p", bytes.size(), failsAtTheLastRecord);
        ADD_FAILURE() << "planned";
    } catch (const karstkit::Error& error) {
        // A failed read reaches the caller as the callback's own kCannotRead error; it does not
        // become a kMalformed stop the way damaged data does.
        EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kCannotRead);
    }
}

TEST(PackExtractionPlan, NotesAPackOfTheEntryLimit) {
    // Every entry shares one empty record behind the table.
    for (const std::uint32_t count : {pack::kEntryLimit - 1, pack::kEntryLimit, pack::kEntryLimit + 1}) {
        // The shared record starts just past the table, which ends at 8 + 4 * count. The record's
        // bytes stay zero, so every entry has size 0 and one record serves them all.
        const std::uint32_t record = 8 + 4 * count;
        Bytes bytes(record + pack::kRecordSize, 0);
        karstkit::PutLe32(bytes, 4, count);
        for (std::uint32_t i = 0; i < count; ++i) karstkit::PutLe32(bytes, 8 + 4 * std::size_t{i}, record);
        const auto plan = Plan("000000a0.pack", bytes);
        EXPECT_EQ(plan.entries.size(), count);
        // Numbers this large have five digits, so no zero padding shows in the name.
        EXPECT_EQ(plan.EntryPath(count - 1), "000000a0\\" + std::to_string(count - 1) + ".bin");
        // Only a pack of exactly kEntryLimit entries gets the note. One fewer or one more still
        // plans every entry, with no note.
        EXPECT_EQ(plan.limitNote, count == pack::kEntryLimit
                                      ? "Entry limit #20000 reached. There's probably unextracted files from the archive.\n"
                                      : "")
            << count;
    }
}

TEST(PackCreationPlan, LaysTheQueuedFilesOutBehindTheTableTypedByTheirNames) {
    const std::vector<pack::QueuedFile> files{{"0000.dds", 5}, {"0001.tga", 0}, {"sub\\0000.DDS.bak", 2}};
    const auto plan = pack::PlanCreation(0xA0, files);
    // The offsets are 20 after the three-entry table, then 20 + 16 + 5 = 41 and 41 + 16 + 0 = 57.
    EXPECT_EQ(plan.header, Le32s({0xA0, 3, 20, 41, 57}));
    ASSERT_EQ(plan.records.size(), 3u);
    EXPECT_EQ(plan.records[0].offset, 20u);
    EXPECT_EQ(plan.records[2].offset, 57u);
    // Each 16-byte record holds the size, 0xFFFFFFFF, the pack id, and a word that follows the
    // name: 1 for 0000.dds, 0 for 0001.tga, 2 for the .DDS.bak file.
    EXPECT_EQ(Concat({Bytes(plan.records[0].bytes.begin(), plan.records[0].bytes.end()),
                      Bytes(plan.records[1].bytes.begin(), plan.records[1].bytes.end()),
                      Bytes(plan.records[2].bytes.begin(), plan.records[2].bytes.end())}),
              Le32s({5, 0xFFFFFFFF, 0xA0, 1, 0, 0xFFFFFFFF, 0xA0, 0, 2, 0xFFFFFFFF, 0xA0, 2}));
    // The size is the whole pack: the last record's offset plus its 16-byte record and 2 data
    // bytes.
    EXPECT_EQ(plan.size, 57u + 16 + 2);

    // Two files of 2 GiB each make a pack of at least 4 GiB, which creation refuses with a reason
    // error.
    const std::vector<pack::QueuedFile> tooLarge{{"0000.bin", 0x80000000ull}, {"0001.bin", 0x80000000ull}};
    try {
        (void)pack::PlanCreation(0xA0, tooLarge);
        ADD_FAILURE() << "planned a pack of 4 GiB";
    } catch (const karstkit::Error& error) {
        EXPECT_TRUE(error.IsReason());
    }
}

TEST(PackPlans, CreationFromTheExtractedFolderWritesThePackBack) {
    // Past 9999 entries the names grow a digit, and the queue still takes them in number order.
    karstkit::samples::PackSampleOptions options;
    options.entries = 10003;
    options.bytes = 10003 * 40;
    options.other = 7;
    options.empty = 5;
    const Bytes original = karstkit::samples::MakePackSample(options);
    const auto extraction = Plan("000000a0.pack", original);
    ASSERT_FALSE(extraction.stop);

    auto listing = pack::ExtractedListing(extraction);
    std::reverse(listing.begin(), listing.end());  // the order a listing gives is no matter
    pack::FileQueue queue;
    ASSERT_FALSE(queue.AddListing(listing));
    ASSERT_EQ(queue.Files().size(), 10003u);
    EXPECT_EQ(queue.Files().back().relativePath, "10002." + std::string(extraction.entries.back().extension));
    std::vector<Bytes> data;
    for (const auto& file : queue.Files()) {
        // stoul reads the leading digits of a name such as "0042.dds" as the entry number, so each
        // file gets the data of the entry it was extracted from.
        const auto& entry = extraction.entries.at(std::stoul(file.relativePath)).entry;
        const auto begin = original.begin() + static_cast<std::ptrdiff_t>(entry.DataOffset());
        data.emplace_back(begin, begin + entry.size);
    }
    // Equality needs the queue to have restored entry order and creation to have reproduced the
    // header and every record byte for byte.
    EXPECT_TRUE(Assemble(pack::PlanCreation(0xA0, queue.Files()), data) == original);
}
