/*
 * Test the pack layout code. The pack id comes from a file name, the entry type comes from a path,
 * and headers and records are built with their offsets and a 4 GiB limit. LayoutReader reads good
 * packs, refuses damaged ones and checks each entry only when asked. Output folder, entry and
 * marker names are derived from paths and data bytes. The generated sample packs are also checked
 * to be well formed. The tests use in-memory byte buffers, plus one scratch file read through
 * ArchiveInput.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/input.hpp"
#include "karstkit/le.hpp"
#include "karstkit/pack_layout.hpp"
#include "karstkit_test.hpp"
#include "pack_samples.hpp"

namespace pack = karstkit::pack;
using karstkit::test::Bytes;
using karstkit::test::Concat;
using karstkit::test::Le32s;
using karstkit::test::RefusalOf;

TEST(PackId, SpelledByTheFirstEightHexDigitsInEitherCase) {
    struct Case { const char* name; std::optional<std::uint32_t> id; };
    for (const auto& c : {Case{"000000a0", 0xA0u}, Case{"000000A0", 0xA0u}, Case{"0000ABcd", 0xABCDu},
                          Case{"deadBEEF_mod", 0xDEADBEEFu}, Case{"0000abc", std::nullopt},
                          Case{"0000abcg", std::nullopt}, Case{"textures", std::nullopt}, Case{"", std::nullopt}}) {
        // "deadBEEF_mod" shows that text after the eighth character is ignored. Fewer than eight
        // characters, or a non-hex character among them, gives no id.
        EXPECT_EQ(pack::PackIdFromName(c.name), c.id) << c.name;
    }
    // Stored little-endian, "0000ABcd" gives the bytes CD AB 00 00.
    EXPECT_EQ(pack::BuildHeader(*pack::PackIdFromName("0000ABcd"), {}), (Bytes{0xCD, 0xAB, 0, 0, 0, 0, 0, 0}));
}

TEST(EntryType, FollowsTheTextAfterTheFirstDotOfTheRelativePath) {
    struct Case { const char* path; std::uint32_t type; };
    for (const auto& c : {Case{"0003.DDS", 1}, Case{"0003.dds", 1}, Case{"0003.tga", 0}, Case{"0003.TgA", 0},
                          Case{"0003.dds.bak", 2}, Case{"sub.d\\0003.dds", 2}, Case{"sub\\0003.dds", 1},
                          Case{"0003.bin", 2}, Case{"0003", 2}}) {
        // Type 1 is dds and type 0 is tga, in either letter case; anything else is 2.
        // "sub.d\\0003.dds" gives 2 because the text after its first dot is "d\\0003.dds".
        EXPECT_EQ(pack::EntryTypeFor(c.path), c.type) << c.path;
    }
}

TEST(PackHeader, OffsetsFollowTheSizesContiguously) {
    // The header holds the id and the count, then one little-endian offset per entry. The first
    // record sits at 8 + 4 × count, and each later one sits 16 + the previous size further on.
    EXPECT_EQ(pack::BuildHeader(0xA0, {}), Le32s({0xA0, 0}));
    const std::vector<std::uint64_t> one{7};
    EXPECT_EQ(pack::BuildHeader(0xA0, one), Le32s({0xA0, 1, 12}));
    const std::vector<std::uint64_t> three{5, 0, 9};
    EXPECT_EQ(pack::BuildHeader(0xA0, three), Le32s({0xA0, 3, 20, 20 + 16 + 5, 20 + 16 + 5 + 16}));
    // A record holds the size, a reserved 0xFFFFFFFF, the pack id and the type, so kTypeDds is 1
    // here.
    EXPECT_EQ(pack::EntryRecord(5, 0xA0, pack::kTypeDds), (std::array<std::uint8_t, 16>{
                                                              5, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xA0, 0, 0, 0, 1, 0, 0, 0}));
}

TEST(PackHeader, RefusesPacksThatWouldReachFourGiB) {
    // One entry gives a pack of 12 + 16 + size bytes. This size makes exactly 0xFFFFFFFF, the
    // largest allowed; the first case below is one byte more and reaches 2^32.
    const std::vector<std::uint64_t> fits{0xFFFFFFFFull - 12 - 16};
    EXPECT_NO_THROW(pack::BuildHeader(0, fits));
    for (const auto& sizes : {std::vector<std::uint64_t>{0xFFFFFFFFull - 12 - 15},
                              std::vector<std::uint64_t>{0x100000000ull},
                              std::vector<std::uint64_t>{0x80000000ull, 0x80000000ull}}) {
        EXPECT_EQ(RefusalOf([&] { return pack::BuildHeader(0, sizes); }), "it would reach 4 GiB");
    }
}

TEST(LayoutReader, TakesEntriesAnywhereAndInAnyOrder) {
    // A header longer than its table, entries stored back to front, reserved and type
    // fields that the reader does not look at.
    const Bytes pack = Concat({Le32s({0x12345678, 2, 41, 20, 0}), Le32s({5, 0, 0, 9}), {'h', 'e', 'l', 'l', 'o'},
                               Le32s({2, 0, 0, 9}), {'x', 'y'}});
    const auto layout = pack::ReadLayout(pack);
    // The header length is taken from entry 0's offset, not from the end of the table.
    EXPECT_EQ(layout.headerLength, 41u);
    const auto& entries = layout.entries;
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].offset, 41u);
    EXPECT_EQ(entries[0].size, 2u);
    EXPECT_EQ(entries[1].offset, 20u);
    EXPECT_EQ(entries[1].size, 5u);
    EXPECT_TRUE(pack::ReadLayout(Le32s({0xA0, 0})).entries.empty());
}

TEST(LayoutReader, RefusesDamagedPacksWithoutTrustingTheirCounts) {
    struct Case { const char* what; Bytes pack; const char* reason; };
    // "huge count" claims about 2^30 entries in a 12-byte file. "header length below the table"
    // puts entry 0 at 12 when two offsets need bytes up to 16. "record cut short" leaves only 8 of
    // the 16 record bytes after offset 12.
    const std::vector<Case> cases{
        {"shorter than 8 bytes", {1, 2, 3, 4, 5}, "it is shorter than 8 bytes"},
        {"a count but no table", Le32s({0xA0, 1}), "its offset table runs past the end of the file"},
        {"header length below the table", Le32s({0xA0, 2, 12, 12}), "its header length 12 is too small for 2 entries"},
        {"huge count", Le32s({0xA0, 0x3FFFFFF0, 0xFFFFFFFF}), "its offset table runs past the end of the file"},
        {"offset past the end", Le32s({0xA0, 1, 12, 0xFFFFFFF0}), "entry 0 lies past the end of the file"},
        {"record cut short", Concat({Le32s({0xA0, 1, 12}), Le32s({0, 0})}), "entry 0 lies past the end of the file"},
        {"data past the end", Concat({Le32s({0xA0, 1, 12}), Le32s({0xFFFFFFFF, 0, 0, 0}), {1}}),
         "the data of entry 0 runs past the end of the file"},
    };
    // Each case must throw karstkit::Error whose text is exactly the reason; returning normally is
    // a failure.
    for (const auto& c : cases) {
        try {
            pack::ReadLayout(c.pack);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const karstkit::Error& error) {
            EXPECT_STREQ(error.what(), c.reason) << c.what;
        }
    }
}

TEST(LayoutReader, ChecksEachEntryAtItsTurnAndPassesTheCallbacksOwnErrorsOn) {
    // Extraction writes the entries before a damaged one, so the reader must hand them
    // out before it has looked at the damaged record.
    const Bytes pack = Concat({Le32s({0xA0, 2, 16, 0xFFFFFFF0}), Le32s({1, 0, 0, 0}), {'x'}});
    const pack::LayoutReader reader(pack.size(), karstkit::ReadAtBytes(pack));
    ASSERT_EQ(reader.Count(), 2u);
    EXPECT_EQ(reader.HeaderLength(), 16u);
    EXPECT_EQ(reader.Entry(0), (pack::PackEntry{16, 1}));
    try {
        (void)reader.Entry(1);
        ADD_FAILURE() << "entry 1 accepted";
    } catch (const karstkit::Error& error) {
        // IsReason marks an error that describes the pack; PlanExtraction turns such an error into
        // a stop instead of rethrowing it.
        EXPECT_TRUE(error.IsReason());
        EXPECT_STREQ(error.what(), "entry 1 lies past the end of the file");
    }

    // A program's own read failure is its message, not a reason about the pack.
    const karstkit::ReadAt failing = [](std::uint64_t, std::span<std::uint8_t>) {
        throw karstkit::Error(karstkit::ErrorKind::kCannotRead, "p", "Couldn't read p.\n");
    };
    try {
        (void)pack::LayoutReader(pack.size(), failing);
        ADD_FAILURE() << "read failure not passed on";
    } catch (const karstkit::Error& error) {
        EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kCannotRead);
    }
}

TEST(LayoutReader, ReadsAFileAsItReadsTheSameBytesInMemory) {
    karstkit::samples::PackSampleOptions options;
    options.entries = 30;
    options.bytes = 30 * 2000;
    options.empty = 2;
    // The sample holds 30 entries, 2 of them empty. The same bytes are written to a scratch file
    // and read back through InputFile and ArchiveInput.
    const Bytes bytes = karstkit::samples::MakePackSample(options);
    karstkit::test::ScratchDir dir;
    dir.Write("a.pack", bytes);
    auto file = karstkit::InputFile::Open(karstkit::RealDisk(), dir / "a.pack");
    ASSERT_TRUE(file);
    karstkit::ArchiveInput input(std::move(*file));
    const auto fromFile = pack::ReadLayout(input.Size(), karstkit::ReadThrough(input, karstkit::Error("read failed")));
    EXPECT_EQ(fromFile.entries.size(), 30u);
    // The layout read through the file callback must equal, field by field, the one read from
    // memory.
    EXPECT_EQ(fromFile, pack::ReadLayout(bytes));
}

TEST(UnpackedFolder, NamesComeFromThePackPathAndTheDataBytes) {
    // The pack's own file name ends at its first "." after its first character; the
    // folders in front of it are kept as they are, dots and all.
    struct Folder { const char* pack; const char* folder; };
    for (const auto& c : {Folder{"000000a0.pack.yz2", "000000a0"}, Folder{"000000a0.pack", "000000a0"},
                          Folder{".\\000000a0.pack", ".\\000000a0"}, Folder{"..\\000000a0.pack", "..\\000000a0"},
                          Folder{"../000000a0.pack", "../000000a0"}, Folder{"packs/000000a0.pack", "packs/000000a0"},
                          Folder{"game.v2/000000b1.pack", "game.v2/000000b1"},
                          Folder{"..\\mods.old/game.v2\\000000b1.pack.yz2", "..\\mods.old/game.v2\\000000b1"},
                          Folder{".hidden.pack", ".hidden"}, Folder{"packs/.a.pack", "packs/.a"},
                          Folder{"C:000000a0.pack", "C:000000a0"}, Folder{"C:.a.pack", "C:.a"},
                          Folder{"nodots", "nodots"}, Folder{"dir.d/", "dir.d/"}}) {
        EXPECT_EQ(pack::OutputFolderFor(c.pack), c.folder) << c.pack;
    }
    // "DDS " followed by 124 is a DDS header, and {0, 0, 2, …} is an uncolour-mapped TGA. Three
    // bytes are too short for either check, and a colour-mapped TGA is not recognised, so both get
    // "bin", as empty data does.
    const Bytes dds{'D', 'D', 'S', ' ', 124};
    const Bytes tga{0, 0, 2, 0, 0};
    const Bytes threeBytes{'D', 'D', 'S'};
    const Bytes tgaColourMapped{0, 1, 1, 0};
    EXPECT_EQ(pack::EntryFileName("000000a0", 0, dds), "000000a0\\0000.dds");
    EXPECT_EQ(pack::EntryFileName("000000a0", 1, tga), "000000a0\\0001.tga");
    EXPECT_EQ(pack::EntryFileName("000000a0", 999, threeBytes), "000000a0\\0999.bin");
    // Numbers are padded to four digits; 10000 simply keeps its five.
    EXPECT_EQ(pack::EntryFileName("000000a0", 10000, tgaColourMapped), "000000a0\\10000.bin");
    EXPECT_EQ(pack::EntryFileName("d", 2, {}), "d\\0002.bin");

    EXPECT_TRUE(pack::WantsMarker("000000a0.pack.yz2"));
    EXPECT_FALSE(pack::WantsMarker("000000a0.pack"));
    // The ".yz2" ending is matched in lower case only.
    EXPECT_FALSE(pack::WantsMarker("000000a0.pack.YZ2"));
    // Only the pack's own name counts, not the folders on the way.
    EXPECT_FALSE(pack::WantsMarker("mods_yz2/000000b1.pack"));
    EXPECT_FALSE(pack::WantsMarker("yz2\\000000b1.pack"));
    EXPECT_TRUE(pack::WantsMarker("mods_yz2/000000b1.pack.yz2"));
    EXPECT_TRUE(pack::WantsMarker("..\\000000b1.pack.yz2"));
    // The marker name is the folder followed by "-yz2.txt"; PackFileName adds ".yz2" after ".pack"
    // only when asked.
    EXPECT_EQ(pack::MarkerFileName("000000a0"), "000000a0-yz2.txt");
    EXPECT_EQ(pack::PackFileName("000000a0", true), "000000a0.pack.yz2");
    EXPECT_EQ(pack::PackFileName("000000a0", false), "000000a0.pack");
}

TEST(PackSamples, AreWellFormedPacksOfValidImages) {
    karstkit::samples::PackSampleOptions options;
    options.entries = 40;
    options.bytes = 40 * 3000;
    options.seed = 7;
    options.packId = 0xA0;
    options.other = 5;
    options.empty = 3;
    const Bytes pack = karstkit::samples::MakePackSample(options);
    // The generator is deterministic, so one seed always yields identical bytes.
    EXPECT_EQ(pack, karstkit::samples::MakePackSample(options)) << "same seed, same pack";
    const auto entries = pack::ReadLayout(pack).entries;
    ASSERT_EQ(entries.size(), 40u);

    // Entry 0's record follows the 8-byte header and the 40 offsets, at byte 168. Each later
    // record starts where the data before it ends, and the last data ends at the end of the file.
    std::uint64_t expectedOffset = 8 + 4 * 40;
    int dds = 0, tga = 0, other = 0, empty = 0;
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.offset, expectedOffset);
        expectedOffset = entry.DataOffset() + entry.size;
        const auto record = std::span(pack).subspan(entry.offset, 16);
        // Record fields at 4, 8 and 12 are the reserved word, the pack id and the type, and the
        // type must agree with what the data bytes look like.
        EXPECT_EQ(karstkit::GetLe32(record, 4), pack::kReserved);
        EXPECT_EQ(karstkit::GetLe32(record, 8), 0xA0u);
        const auto data = std::span(pack).subspan(entry.DataOffset(), entry.size);
        const auto extension = pack::ExtensionFor(data);
        const std::uint32_t type = karstkit::GetLe32(record, 12);
        EXPECT_EQ(type, pack::EntryTypeFor("x." + std::string(extension)));
        if (entry.size == 0) {
            ++empty;
        } else if (extension == "dds") {
            ++dds;
            ASSERT_GE(data.size(), 128u);
            // Offset 4 holds the 124-byte header size, 12 and 16 hold height and width, and 20
            // holds the pitch. Four bytes per pixel after a 128-byte prefix fixes the data size.
            EXPECT_EQ(karstkit::GetLe32(data, 4), 124u);
            EXPECT_EQ(karstkit::GetLe32(data, 76), 32u);  // pixel format size
            const std::uint64_t height = karstkit::GetLe32(data, 12), width = karstkit::GetLe32(data, 16);
            EXPECT_EQ(karstkit::GetLe32(data, 20), width * 4);
            EXPECT_EQ(data.size(), 128 + width * height * 4);
        } else if (extension == "tga") {
            ++tga;
            ASSERT_GE(data.size(), 18u);
            // Width and height are 16-bit little-endian at 12 and 14, and byte 16 is bits per
            // pixel, so pixels follow an 18-byte header.
            const std::uint64_t width = data[12] | (data[13] << 8), height = data[14] | (data[15] << 8);
            EXPECT_TRUE(data[16] == 24 || data[16] == 32);
            EXPECT_EQ(data.size(), 18 + width * height * (data[16] / 8));
        } else {
            ++other;
        }
    }
    EXPECT_EQ(expectedOffset, pack.size());
    // The generator made exactly the requested 5 other and 3 empty entries. The rest were split
    // between DDS and TGA, with at least one of each.
    EXPECT_EQ(other, 5);
    EXPECT_EQ(empty, 3);
    EXPECT_GT(dds, 0);
    EXPECT_GT(tga, 0);
}
