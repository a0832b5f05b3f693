/*
 * Tests the zip reader with archives from BuildZip. It checks that reading the directory and every
 * entry returns each entry's name and bytes for stored, deflated, descriptor and zip64 layouts,
 * and that names are decoded from the UTF-8 flag and Unicode Path fields. A table of sound zips,
 * each spoilt in one field, must be refused with a matching reason. Entry counts and sizes above
 * the caller's limits must be refused as well. Directory, Contents and Refusal wrap
 * zip::ReadDirectory and zip::ReadEntry for all of these tests.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/zip_reader.hpp"
#include "karstkit_test.hpp"
#include "zip_builder.hpp"

namespace zip = karstkit::zip;
using karstkit::test::BuildZip;
using karstkit::test::BuiltZip;
using karstkit::test::Bytes;
using karstkit::test::Patch16;
using karstkit::test::Patch32;
using karstkit::test::ToBytes;
using karstkit::test::ZipEntry;

namespace {

// At most 1000 entries and 1 MiB per entry, judging by the messages that the limits test expects
// for the first field and the second.
constexpr zip::Limits kLimits{1000, std::uint64_t{1} << 20};

std::vector<zip::Entry> Directory(const Bytes& bytes, const zip::Limits& limits = kLimits) {
    return zip::ReadDirectory(karstkit::ReadAtBytes(bytes), bytes.size(), limits);
}

// Every entry's bytes, by name.
std::vector<std::pair<std::string, Bytes>> Contents(const Bytes& bytes) {
    std::vector<std::pair<std::string, Bytes>> contents;
    for (const zip::Entry& entry : Directory(bytes)) {
        // A '/' is added to folder names so they compare equal to the names given to BuildZip.
        contents.emplace_back(entry.name + (entry.folder ? "/" : ""),
                              zip::ReadEntry(karstkit::ReadAtBytes(bytes), entry));
    }
    return contents;
}

// The reason that reading the zip's directory and then every entry refuses; "" when none.
std::string Refusal(const Bytes& bytes, const zip::Limits& limits = kLimits) {
    // Entries are read in directory order, so the first entry that fails provides the reason. Any
    // karstkit::Error must also be of the reason kind.
    try {
        for (const zip::Entry& entry : Directory(bytes, limits)) zip::ReadEntry(karstkit::ReadAtBytes(bytes), entry);
    } catch (const karstkit::Error& error) {
        EXPECT_TRUE(error.IsReason()) << error.what();
        return error.what();
    }
    return "";
}

Bytes Repeated(std::size_t count, std::uint8_t byte) { return Bytes(count, byte); }

}  // namespace

TEST(ZipReader, ReadsStoredAndDeflatedEntriesInEveryLayoutTaken) {
    const Bytes text = ToBytes("karstmod 1\r\nmember st01/a.bin\r\n");
    // 100000 zeros deflate to very few bytes, so the compressed and uncompressed sizes differ
    // widely.
    const Bytes zeros = Repeated(100000, 0);
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        std::string comment;
        bool zip64End = false;
    };
    const std::vector<Case> cases{
        {"stored and deflated under a root folder",
         {ZipEntry("pkg/"), ZipEntry("pkg/manifest.txt", text), ZipEntry("pkg/m/z.bin", zeros).Deflated()},
         {}},
        {"an empty file, stored and deflated", {ZipEntry("e"), ZipEntry("f").Deflated()}, "a comment"},
        {"a data descriptor with and without its signature",
         {ZipEntry("a", text).Deflated().Descriptor(),
          ZipEntry("b", zeros).Descriptor(false)},
         {}},
        {"zip64 fields, a zip64 descriptor and the zip64 end record",
         {ZipEntry("a", text).Zip64(), ZipEntry("b", zeros).Deflated().Zip64().Descriptor()},
         {},
         true},
        {"a comment holding an end record's signature",
         {ZipEntry("a", text)},
         std::string("PK\x05\x06", 4) + std::string(22, '\0')},
    };
    // Names and bytes are expected in the same order as the entries given to BuildZip.
    for (const Case& c : cases) {
        std::vector<std::pair<std::string, Bytes>> expected;
        for (const ZipEntry& entry : c.entries) expected.emplace_back(entry.name, entry.bytes);
        EXPECT_EQ(Contents(BuildZip(c.entries, c.comment, c.zip64End).bytes), expected) << c.name;
    }
}

TEST(ZipReader, NamesAreUtf8WhereTheZipSaysSoAndAsciiOtherwise) {
    const std::string utf8 = "pkg/m\xC3\xBC/\xE6\x97\xA5.bin";
    const BuiltZip zip = BuildZip({ZipEntry(utf8, Bytes{1}).Utf8(),
                                   ZipEntry("plain.txt", Bytes{2}),
                                   ZipEntry("caf\x82", Bytes{3}).UnicodePath("caf\xC3\xA9")});
    const auto entries = Directory(zip.bytes);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, utf8);
    EXPECT_EQ(entries[1].name, "plain.txt");
    EXPECT_EQ(entries[2].name, "caf\xC3\xA9");
}

TEST(ZipReader, RefusesHostileZipsWithTheirReason) {
    const Bytes some = ToBytes("some bytes of a member");
    // Each case spoils a fresh copy of the same two entries: a.txt stored with 22 bytes, and b.bin
    // deflated from 5000 bytes.
    const auto sound = [&] {
        return BuildZip({ZipEntry("a.txt", some), ZipEntry("b.bin", Repeated(5000, 7)).Deflated()});
    };
    using Spoil = std::function<void(BuiltZip&)>;
    struct Case {
        const char* name;
        Spoil spoil;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"an empty file", [](BuiltZip& z) { z.bytes.clear(); }, "too short"},
        {"cut short", [](BuiltZip& z) { z.bytes.resize(z.bytes.size() - 1); }, "no end of central directory"},
        {"bytes after the end record", [](BuiltZip& z) { z.bytes.push_back(0); }, "no end of central directory"},
        {"a comment that ends in another end record", [&](BuiltZip& z) {
             // This comment's 4 + 18 bytes form a whole end record, with a zero comment length,
             // that ends exactly at the file's end. By contrast, the 26-byte comment in the
             // layouts test leaves its fake record ending 4 bytes short of the end.
             z = BuildZip({ZipEntry("a.txt", some)}, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
         }, "holds another end"},
        {"split over disks", [](BuiltZip& z) { Patch16(z.bytes, z.end + 4, 1); }, "several disks"},
        {"a directory that does not reach its end record",
         [](BuiltZip& z) { Patch32(z.bytes, z.end + 12, 10); }, "does not end where"},
        {"a directory past the data", [](BuiltZip& z) { Patch32(z.bytes, z.end + 16, 0x7FFFFFF0); }, "does not end where"},
        {"more entries than the directory holds", [](BuiltZip& z) {
             // The count on this disk and the total count both claim 3 entries, while the
             // directory holds 2.
             Patch16(z.bytes, z.end + 8, 3);
             Patch16(z.bytes, z.end + 10, 3);
         }, "more entries than"},
        {"an encrypted entry", [](BuiltZip& z) { Patch16(z.bytes, z.central[0] + 8, 1); }, "entry 1 is encrypted"},
        {"another method", [](BuiltZip& z) {
             // Method 12 is written into both headers so that they agree with each other and only
             // the method itself is refused.
             Patch16(z.bytes, z.central[1] + 10, 12);
             Patch16(z.bytes, z.local[1] + 8, 12);
         }, "entry 2 is compressed by method 12"},
        {"a link", [](BuiltZip& z) {
             // Version made by Unix, and a mode with the POSIX symbolic-link type 0120000 placed
             // in the high half of the external attributes.
             Patch16(z.bytes, z.central[0] + 4, 3u << 8);
             Patch32(z.bytes, z.central[0] + 38, 0120777u << 16);
         }, "entry 1 is a link"},
        {"a local header elsewhere", [](BuiltZip& z) { Patch32(z.bytes, z.central[1] + 42, 3); }, "no local header"},
        {"two entries on one local header", [&](BuiltZip& z) {
             // Two identical entries, with the second central header pointed at the first entry's
             // local header.
             z = BuildZip({ZipEntry("a.txt", some), ZipEntry("a.txt", some)});
             Patch32(z.bytes, z.central[1] + 42, 0);
         }, "entry 2 overlaps"},
        {"an entry's bytes past the directory", [](BuiltZip& z) {
             // A stored entry keeps equal sizes, set in both headers alike, so the only fault is
             // that its bytes run past the directory.
             Patch32(z.bytes, z.central[0] + 20, 100000);
             Patch32(z.bytes, z.central[0] + 24, 100000);
             Patch32(z.bytes, z.local[0] + 18, 100000);
             Patch32(z.bytes, z.local[0] + 22, 100000);
         }, "entry 1 has bytes past the data"},
        {"a data descriptor that disagrees", [&](BuiltZip& z) {
             z = BuildZip({ZipEntry("a", some).Descriptor()});
             // The directory follows the only entry's descriptor, so the byte just before
             // central[0] is the top byte of the descriptor's uncompressed size.
             z.bytes[z.central[0] - 1] ^= 1;  // the descriptor's last byte: the size
         }, "data descriptor that disagrees"},
        {"a folder with bytes", [&](BuiltZip& z) { z = BuildZip({ZipEntry("d/", some)}); }, "folder with bytes"},
        {"a local header with another name", [](BuiltZip& z) { z.bytes[z.local[1] + 30] = 'c'; }, "another name"},
        {"a local header with another size", [](BuiltZip& z) { Patch32(z.bytes, z.local[0] + 22, 3); }, "disagrees"},
        {"stored with two sizes", [](BuiltZip& z) {
             // Only the central uncompressed size changes, so this stored entry declares two
             // different sizes there.
             Patch32(z.bytes, z.central[0] + 24, 3);
         }, "two sizes"},
        {"bytes before the first entry", [](BuiltZip& z) {
             // Every offset the reader follows is shifted by 4, leaving a consistent zip that has
             // 4 unused bytes at its start. z.local is left unshifted because no later step uses
             // it.
             z.bytes.insert(z.bytes.begin(), 4, 0);
             for (std::size_t& at : z.central) at += 4;
             z.end += 4;
             // Moves each central header's local header offset, and then the end record's
             // directory offset.
             for (const std::size_t at : z.central) Patch32(z.bytes, at + 42, karstkit::GetLe32(z.bytes, at + 42) + 4);
             Patch32(z.bytes, z.end + 16, karstkit::GetLe32(z.bytes, z.end + 16) + 4);
         }, "belong to no entry"},
        {"a bad CRC", [](BuiltZip& z) {
             Patch32(z.bytes, z.central[0] + 16, 1);
             Patch32(z.bytes, z.local[0] + 14, 1);
         }, "CRC-32"},
        {"a name neither ASCII nor UTF-8", [](BuiltZip& z) {
             // Byte 0xE9 in the names of both headers, with the UTF-8 flag clear.
             z.bytes[z.local[0] + 30] = 0xE9;
             z.bytes[z.central[0] + 46] = 0xE9;
         }, "neither ASCII nor marked as UTF-8"},
        {"a name marked UTF-8 that is not", [](BuiltZip& z) {
             z.bytes[z.local[0] + 30] = 0xE9;
             z.bytes[z.central[0] + 46] = 0xE9;
             // The same bytes, now with flag bit 11 set in both headers.
             Patch16(z.bytes, z.central[0] + 8, 1u << 11);
             Patch16(z.bytes, z.local[0] + 6, 1u << 11);
         }, "marked as UTF-8 that is not"},
        {"a deflated entry larger than it declares", [](BuiltZip& z) {
             // b.bin inflates to 5000 bytes, one more than declared.
             Patch32(z.bytes, z.central[1] + 24, 4999);
             Patch32(z.bytes, z.local[1] + 22, 4999);
         }, "inflates past its declared size"},
        {"a deflated entry smaller than it declares", [](BuiltZip& z) {
             // 900000 is below the 1 MiB limit, so the reader refuses it for falling short of that
             // size rather than for exceeding the limit.
             Patch32(z.bytes, z.central[1] + 24, 900000);
             Patch32(z.bytes, z.local[1] + 22, 900000);
         }, "fewer bytes than it declares"},
        {"a damaged deflate stream", [](BuiltZip& z) { z.bytes[z.local[1] + 30 + 5] = 0xFF; }, "deflate stream is"},
    };
    for (const Case& c : cases) {
        BuiltZip zip = sound();
        c.spoil(zip);
        // Refusal is called a second time only to show the actual message when the expectation
        // fails.
        EXPECT_NE(Refusal(zip.bytes).find(c.reason), std::string::npos) << c.name << ": " << Refusal(zip.bytes);
    }
}

TEST(ZipReader, CountsAndSizesPastTheCallersLimitsAreRefusedBeforeTheyAreRead) {
    const BuiltZip zip = BuildZip({ZipEntry("a", Repeated(10, 1)), ZipEntry("b", Repeated(20, 0)).Deflated()});
    // The limits are inclusive: 2 entries and a 20-byte entry are exactly at them and are
    // accepted.
    EXPECT_EQ(Refusal(zip.bytes, {2, 20}), "");
    EXPECT_EQ(Refusal(zip.bytes, {1, 20}), "2 entries, more than the 1 taken");
    EXPECT_EQ(Refusal(zip.bytes, {2, 19}), "entry 2 gives 20 bytes, more than the 19 taken");
    // A small deflated entry that declares the most the caller takes is refused by what
    // it really gives, without taking memory for all it declares.
    BuiltZip bomb = BuildZip({ZipEntry("b", Repeated(20, 0)).Deflated()});
    // 0xFFFFFFFE is within the caller's 0xFFFFFFFF limit, so only the bytes the entry actually
    // inflates to can refuse it.
    Patch32(bomb.bytes, bomb.central[0] + 24, 0xFFFFFFFE);
    Patch32(bomb.bytes, bomb.local[0] + 22, 0xFFFFFFFE);
    EXPECT_EQ(Refusal(bomb.bytes, {1, 0xFFFFFFFF}), "an entry that inflates to fewer bytes than it declares");
}
