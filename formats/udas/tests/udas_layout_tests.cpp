/*
 * Tests for the UDAS archive writer and layout reader. WriteArchive's output is checked field by
 * field: header fields near the start, a directory at 1024 holding the member count, offsets
 * relative to 1024 and extension entries padded to 32 bytes, then the member data. The tests then
 * read that output back with ReadLayout. Other tests rewrite one field with PutLe32 and check that
 * the reader refuses the archive with the exact reason text, or that it recovers sizes from
 * neighbouring offsets. The last tests check that reads through a ReadAt callback or a real file
 * give the same layout as bytes in memory, and that the callback's own errors come through
 * unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/input.hpp"
#include "karstkit/le.hpp"
#include "karstkit/read_at.hpp"
#include "karstkit/udas_layout.hpp"
#include "karstkit_test.hpp"
#include "udas_samples.hpp"

using namespace karstkit::udas;

namespace {

using Bytes = std::vector<std::uint8_t>;
using karstkit::test::RefusalOf;

// Builds the extension entry from a path, the way the writer's callers do, so file lists stay
// short.
ExtensionEntry Ext(const char* text) { return ExtensionEntryForPath(text); }

Bytes Filled(std::size_t size, std::uint8_t value) { return Bytes(size, value); }

// Reads the little-endian 32-bit word at a byte offset of the archive.
std::uint32_t At(const Bytes& bytes, std::size_t offset) { return karstkit::GetLe32(bytes, offset); }

}  // namespace

TEST(UdasWriter, OneFileWithoutSoundGoesAt1056) {
    const std::vector<FileBytes> files{{Filled(100, 0xAA), Ext("a.TPL")}};
    const Bytes archive = WriteArchive(0, files);

    ASSERT_EQ(archive.size(), 1056u + 100u);
    // The first 32 bytes hold the same 32-bit word eight times. Because the word is little-endian,
    // byte 0 is its low byte, which the next line checks.
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(At(archive, 4 * k), 0xCAB6BE20u);
    EXPECT_EQ(archive[0], 0x20);
    // Header offsets count from the directory at 1024. The directory takes 32 bytes, so the data
    // starts at 32 and ends at 32 + 100.
    EXPECT_EQ(At(archive, 0x24), 32u + 100u);  // data end
    EXPECT_EQ(At(archive, 0x2C), 1024u);       // directory offset
    EXPECT_EQ(At(archive, 0x40), 0u);
    EXPECT_EQ(At(archive, 0x4C), 0u);
    EXPECT_EQ(At(archive, 0x60), 0u);
    EXPECT_EQ(At(archive, 1024), 1u);          // M
    EXPECT_EQ(At(archive, 1024 + 16), 32u);    // offset[0]
    EXPECT_EQ(Bytes(archive.begin() + 1044, archive.begin() + 1048), (Bytes{'T', 'P', 'L', 0}));
    // Count (16 bytes with what follows it), one offset and one extension make 24 bytes, and 8
    // bytes of padding bring the directory to 32.
    EXPECT_EQ(Bytes(archive.begin() + 1048, archive.begin() + 1056), Bytes(8, 0));  // padding
    EXPECT_EQ(archive[1056], 0xAA);
    // Every byte outside the written fields is zero.
    for (std::size_t i = 0x20; i < 1024; ++i) {
        // These two ranges are the data end and directory offset fields written above, so the zero
        // check skips them.
        if (i >= 0x24 && i < 0x28) continue;
        if (i >= 0x2C && i < 0x30) continue;
        EXPECT_EQ(archive[i], 0) << i;
    }

    const Layout layout = ReadLayout(archive);
    ASSERT_EQ(layout.MemberCount(), 1u);
    EXPECT_EQ(layout.MemberStart(0), 1056u);
    EXPECT_EQ(layout.MemberSize(0), 100u);
    EXPECT_EQ(layout.soundBlockSize, 0u);
}

// With two members the directory is 16 + 8 + 8 = 32 bytes, so no padding is needed. Member 1
// starts at 32 + 5 = 37, and the data end is 32 + 12 = 44.
TEST(UdasWriter, TwoFilesNeedNoPaddingAndFollowEachOther) {
    const std::vector<FileBytes> files{{Filled(5, 1), Ext("a.TPL")}, {Filled(7, 2), Ext("b.DMY")}};
    const Bytes archive = WriteArchive(0, files);
    EXPECT_EQ(At(archive, 1024), 2u);
    EXPECT_EQ(At(archive, 1040), 32u);
    EXPECT_EQ(At(archive, 1044), 37u);
    EXPECT_EQ(At(archive, 1052), 0u);  // "DMY" is stored as four zero bytes
    EXPECT_EQ(At(archive, 0x24), 44u);
    EXPECT_EQ(archive.size(), 1024u + 32u + 12u);
    EXPECT_EQ(archive[1056], 1);
    EXPECT_EQ(archive[1061], 2);
}

// With flag 4 the last file becomes the sound block. It follows the 10 + 20 member bytes, so it
// starts at 1024 + 32 + 30.
TEST(UdasWriter, SoundFlag4KeepsTheLastFileOutOfTheTables) {
    const std::vector<FileBytes> files{
        {Filled(10, 1), Ext("a.TPL")}, {Filled(20, 2), Ext("b.MDL")}, {Filled(30, 3), Ext("c.SND")}};
    const Bytes archive = WriteArchive(4, files);
    EXPECT_EQ(At(archive, 1024), 2u);        // M counts the members only
    EXPECT_EQ(At(archive, 0x24), 32u + 30);  // data end: where the sound block starts
    EXPECT_EQ(At(archive, 0x40), 4u);
    // The size field at 0x44 stays zero, yet the reader reports 30: the bytes from the sound
    // offset to the end of the file.
    EXPECT_EQ(At(archive, 0x44), 0u);
    EXPECT_EQ(At(archive, 0x4C), 1024u + 32 + 30);
    // This field is all ones when a sound block is written, and zero in the first test, which has
    // none.
    EXPECT_EQ(At(archive, 0x60), 0xFFFFFFFFu);
    ASSERT_EQ(archive.size(), 1024u + 32 + 60);

    const Layout layout = ReadLayout(archive);
    EXPECT_EQ(layout.MemberCount(), 2u);
    EXPECT_EQ(layout.SoundBlockStart(), 1024u + 32 + 30);
    EXPECT_EQ(layout.soundBlockSize, 30u);
    EXPECT_EQ(archive[layout.SoundBlockStart()], 3);
}

// With flag 4 and a single file, that file becomes the sound block and no member remains. With
// flag 1 the file still counts as a member but the data end stays at 32. With flag -1 the file is
// a plain 9-byte member.
TEST(UdasWriter, OpenCasesOfFewFiles) {
    struct Case { std::int32_t flag; std::size_t files; std::uint32_t members; std::uint32_t dataEnd; };
    for (const auto& c : {Case{0, 0, 0, 32}, Case{4, 0, 0, 32}, Case{1, 0, 0, 32},
                          Case{4, 1, 0, 32}, Case{1, 1, 1, 32}, Case{-1, 1, 1, 32 + 9}}) {
        std::vector<FileBytes> files;
        for (std::size_t i = 0; i < c.files; ++i) files.push_back({Filled(9, 7), Ext("x.BIN")});
        const Bytes archive = WriteArchive(c.flag, files);
        EXPECT_EQ(At(archive, 1024), c.members) << c.flag << " " << c.files;
        EXPECT_EQ(At(archive, 0x24), c.dataEnd) << c.flag << " " << c.files;
        // The absolute sound offset is written only for positive flags. It then equals 1024 plus
        // the data end, even when there are no files.
        EXPECT_EQ(At(archive, 0x4C), c.flag > 0 ? c.dataEnd + 1024 : 0u);
        EXPECT_NO_THROW(ReadLayout(archive));
    }
}

// 16 + 8m bytes of count and tables are padded to a multiple of 32. For m = 3 that gives 40 + 24 =
// 64, and for m = 2 it gives 32 + 0.
TEST(UdasWriter, PaddingEndsTheDirectoryOn32Bytes) {
    const std::uint32_t expected[] = {16, 8, 0, 24, 16, 8, 0, 24};
    for (std::uint64_t m = 0; m < 8; ++m) {
        EXPECT_EQ(DirectoryPadding(m), expected[m]) << m;
        std::vector<FileToPack> files(m, FileToPack{3, Ext("a.BIN")});
        EXPECT_EQ(PlanRepack(0, files).head.size() % 32, 0u) << m;
    }
}

TEST(UdasWriter, RefusesArchivesBeyond32BitOffsets) {
    // One file of 0xFFFFFFFF - 1056 bytes ends exactly at 0xFFFFFFFF. Adding one sound byte pushes
    // the end one past that.
    const std::vector<FileToPack> fits{{0xFFFFFFFFull - 1056, Ext("a.BIN")}};
    EXPECT_NO_THROW(PlanRepack(0, fits));
    const std::vector<FileToPack> tooLarge{{0xFFFFFFFFull - 1056, Ext("a.BIN")}, {1, Ext("b.SND")}};
    EXPECT_EQ(RefusalOf([&] { return PlanRepack(4, tooLarge); }), "its offsets would not fit in 32 bits");
}

TEST(UdasExtensions, EntriesAndTheirFileExtensions) {
    EXPECT_EQ(ExtensionText({'T', 'P', 'L', 0}), "TPL");
    // A zero first byte gives DMY whatever the remaining three bytes hold.
    EXPECT_EQ(ExtensionText({0, 'A', 'B', 'C'}), "DMY");  // a zero first byte wins
    EXPECT_EQ(ExtensionText({'A', 'B', 0, 0}), "AB");
    // Slash, backslash, colon, control bytes and 0x7F in an extension make it unusable.
    for (const int bad : {int{'/'}, int{'\\'}, int{':'}, 0x01, 0x1F, 0x7F}) {
        EXPECT_FALSE(ExtensionText({'A', static_cast<std::uint8_t>(bad), 'C', 0}).has_value()) << bad;
    }
    // An uppercase DMY extension is written as the zero entry that ExtensionText reads back as
    // DMY. A lowercase dmy keeps its letters.
    EXPECT_EQ(ExtensionEntryForPath("S\\S_1.DMY"), (ExtensionEntry{0, 0, 0, 0}));
    EXPECT_EQ(ExtensionEntryForPath("S\\S_1.dmy"), (ExtensionEntry{'d', 'm', 'y', 0}));
    EXPECT_EQ(ExtensionEntryForPath("S\\S_2.SND"), (ExtensionEntry{'S', 'N', 'D', 0}));
    EXPECT_EQ(ExtensionEntryForPath("ab"), (ExtensionEntry{'a', 'b', 0, 0}));
}

TEST(UdasReader, BytesBetweenMembersBelongToTheEarlierOne) {
    std::vector<FileBytes> files{{Filled(4, 1), Ext("a.TPL")}, {Filled(4, 2), Ext("b.TPL")}};
    Bytes archive = WriteArchive(0, files);
    // The entry at 1024 + 20 is member 1's offset, moved from 36 to 38. Sizes follow from the next
    // offset: member 0 becomes 38 - 32 = 6, and member 1 becomes data end 40 - 38 = 2.
    karstkit::PutLe32(archive, 1024 + 20, 32 + 6);  // member 1 starts two bytes later
    const Layout layout = ReadLayout(archive);
    EXPECT_EQ(layout.MemberSize(0), 6u);
    EXPECT_EQ(layout.MemberSize(1), 2u);
}

TEST(UdasReader, SoundBlockSizeFromTheHeaderEvenWithoutFlag) {
    std::vector<FileBytes> files{{Filled(4, 1), Ext("a.TPL")}, {Filled(6, 2), Ext("b.SND")}};
    Bytes archive = WriteArchive(0, files);
    // With the data end at 36 and one member listed, the second file's 6 bytes lie after the
    // members while the flag stays 0. The reader still takes 6 from 0x44 and starts the block at
    // 1024 + 36.
    karstkit::PutLe32(archive, 0x24, 32 + 4);  // data end before the second file
    karstkit::PutLe32(archive, 1024, 1);       // one table member
    karstkit::PutLe32(archive, 0x44, 6);
    const Layout layout = ReadLayout(archive);
    EXPECT_EQ(layout.MemberCount(), 1u);
    EXPECT_EQ(layout.soundBlockSize, 6u);
    EXPECT_EQ(layout.SoundBlockStart(), 1024u + 36);
}

TEST(UdasReader, MalformedArchivesAreRefusedWithAReason) {
    const Bytes good = karstkit::samples::MakeUdasSample({.members = 3, .bytes = 300, .soundFlag = 4, .soundBytes = 50});
    ASSERT_NO_THROW(ReadLayout(good));
    const auto size = static_cast<std::uint32_t>(good.size());
    struct Case { const char* what; std::size_t field; std::uint32_t value; const char* reason; };
    // Each case rewrites one 32-bit field of a valid sample and expects that field's own refusal
    // reason.
    for (const auto& c : {Case{"directory past the end", 0x2C, size - 8, "directory past the end of the file"},
                          Case{"negative count", 1024, 0xFFFFFFFF, "negative member count -1"},
                          Case{"count past the end", 1024, 0x10000000, "268435456 members do not fit in the file"},
                          Case{"offset past the end", 1024 + 16, size, "offset of member 0 past the end of the file"},
                          Case{"descending offsets", 1024 + 20, 8, "offset of member 1 descends"},
                          Case{"data end before the last offset", 0x24, 33, "data end before the last member offset"},
                          Case{"data end past the end", 0x24, size, "data end past the end of the file"},
                          Case{"sound offset past the end", 0x4C, size + 1,
                           "sound block offset past the end of the file"},
                          Case{"sound size past the end", 0x44, 51, "sound block past the end of the file"}}) {
        Bytes bad = good;
        karstkit::PutLe32(bad, c.field, c.value);
        EXPECT_EQ(RefusalOf([&] { return ReadLayout(bad); }), c.reason) << c.what;
    }
    // 0x4F bytes stop one byte short of the header's last field at 0x4C.
    EXPECT_EQ(RefusalOf([&] { return ReadLayout(std::span(good).first(0x4F)); }), "too short for its header");
    // 1048 bytes hold the count and two of the three offsets, so the tables cannot fit.
    EXPECT_EQ(RefusalOf([&] { return ReadLayout(std::span(good).first(1024 + 16 + 8)); }),
              "3 members do not fit in the file");  // tables cut short
}

// The program reads through its archive file, whose failed read throws the program's
// own message: the reader passes that on as it is, wherever the read fails.
TEST(UdasReader, TheCallbacksOwnReadErrorPassesThrough) {
    const Bytes good = karstkit::samples::MakeUdasSample({.members = 3, .bytes = 300, .soundFlag = 4, .soundBytes = 50});
    const karstkit::ReadAt inMemory = karstkit::ReadAtBytes(good);
    // Reads fail from the header, from the member count and from the offset table in turn. Each
    // time the callback's own error must be what ReadLayout throws.
    for (const std::uint64_t failingFrom : {std::uint64_t{0}, std::uint64_t{1024}, std::uint64_t{1024 + 16}}) {
        const karstkit::ReadAt failsFrom = [&](std::uint64_t offset, std::span<std::uint8_t> bytes) {
            if (offset < failingFrom) return inMemory(offset, bytes);
            throw karstkit::Error(karstkit::ErrorKind::kCannotRead, "a.udas", "Couldn't read UDAS file a.udas");
        };
        try {
            ReadLayout(good.size(), failsFrom);
            // Reaching this line means ReadLayout returned where it should have thrown.
            ADD_FAILURE() << failingFrom;
        } catch (const karstkit::Error& error) {
            EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kCannotRead) << failingFrom;
            EXPECT_STREQ(error.what(), "Couldn't read UDAS file a.udas");
        }
    }
}

// The program reads the archive file through its ArchiveInput; the fuzz target and
// the tests read bytes in memory. Both go through the one reader and agree.
TEST(UdasReader, AFileReadThroughItsInputGivesTheLayoutOfTheSameBytesInMemory) {
    // Tables larger than one read window of the input.
    const Bytes archive = karstkit::samples::MakeUdasSample({.members = 40000, .bytes = 400000, .soundFlag = 4});
    const karstkit::test::ScratchDir scratch;
    scratch.Write("a.udas", archive);
    auto file = karstkit::InputFile::Open(karstkit::RealDisk(), scratch / "a.udas");
    ASSERT_TRUE(file);
    karstkit::ArchiveInput input(std::move(*file));

    // ReadThrough turns a failed read of the input into the given error. The bytes read must match
    // the sample in memory.
    const Layout fromFile = ReadLayout(input.Size(), karstkit::ReadThrough(input, karstkit::Error("read failed")));
    const Layout inMemory = ReadLayout(archive);
    EXPECT_EQ(fromFile.MemberCount(), 40000u);
    EXPECT_EQ(fromFile.offsets, inMemory.offsets);
    EXPECT_EQ(fromFile.extensions, inMemory.extensions);
    EXPECT_EQ(fromFile.soundFlag, inMemory.soundFlag);
    EXPECT_EQ(fromFile.soundBlockSize, inMemory.soundBlockSize);
}
