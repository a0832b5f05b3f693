#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/read_at.hpp"
#include "karstkit/udas_plan.hpp"
#include "karstkit_test.hpp"
#include "udas_samples.hpp"

using namespace karstkit::udas;

namespace {

using Bytes = std::vector<std::uint8_t>;
using karstkit::test::RefusalOf;

// Two members (TPL and an entry without extension) and a sound block outside the tables.
Bytes Stage01Archive() {
    const std::vector<FileBytes> files{{Bytes(5, 0x11), ExtensionEntryForPath("TPL")},
                                       {Bytes(7, 0x22), ExtensionEntry{0, 'X', 'Y', 'Z'}},
                                       {Bytes(9, 0x33), ExtensionEntryForPath("SND")}};
    return WriteArchive(kSoundOutsideTables, files);
}

ExtractionPlan Plan(const std::string& name, const Bytes& archive) {
    return PlanExtraction(name, name.substr(0, name.find('.')), archive.size(), karstkit::ReadAtBytes(archive));
}

}  // namespace

TEST(UdasExtractionPlan, ListsEveryFileTheExtractionWrites) {
    const Bytes archive = Stage01Archive();
    const ExtractionPlan plan = Plan("Stage01.old.udas", archive);
    EXPECT_EQ(plan.indexPath, "Stage01.idx");
    EXPECT_EQ(plan.markerPath, ".Stage01.idx.unfinished");
    struct Expected { const char* path; std::uint64_t offset; std::uint64_t size; bool soundBlock; };
    const Expected expected[] = {{"Stage01\\Stage01_0.TPL", 1056, 5, false},
                                 {"Stage01\\Stage01_1.DMY", 1061, 7, false},
                                 {"Stage01\\Stage01_2.SND", 1068, 9, true}};
    ASSERT_EQ(plan.members.size(), std::size(expected));
    for (std::size_t i = 0; i < plan.members.size(); ++i) {
        EXPECT_EQ(plan.members[i].path, expected[i].path) << i;
        EXPECT_EQ(plan.members[i].offset, expected[i].offset) << i;
        EXPECT_EQ(plan.members[i].size, expected[i].size) << i;
        EXPECT_EQ(plan.members[i].soundBlock, expected[i].soundBlock) << i;
        EXPECT_EQ(archive[plan.members[i].offset], 0x11 * (i + 1)) << i;
    }
    EXPECT_EQ(plan.indexText,
              "FileCount = 3\nSoundFlag = 4\nFile_0 = Stage01\\Stage01_0.TPL\nFile_1 = Stage01\\Stage01_1.DMY"
              "\nFile_2 = Stage01\\Stage01_2.SND");
}

TEST(UdasExtractionPlan, RefusesWithTheProgramsOwnMessages) {
    Bytes slash = Stage01Archive();
    std::copy_n("T/L", 4, slash.begin() + 1024 + 16 + 8 + 4);  // the extension entry of member 1
    Bytes truncated = Stage01Archive();
    truncated.resize(1030);
    struct Case { std::string name; Bytes archive; karstkit::ErrorKind kind; std::string message; };
    const std::vector<Case> cases{
        {".udas", Stage01Archive(), karstkit::ErrorKind::kUnsafeName,
         "Unsafe archive name .udas (no usable folder name before the first dot)"},
        {"a\\b.udas", Stage01Archive(), karstkit::ErrorKind::kUnsafeName,
         "Unsafe archive name a\\b.udas (no usable folder name before the first dot)"},
        {"bad.udas", truncated, karstkit::ErrorKind::kMalformed,
         "Malformed UDAS file bad.udas (directory past the end of the file)"},
        {"ext.udas", slash, karstkit::ErrorKind::kUnsafeName, "Unsafe extension of member 1 in UDAS file ext.udas"},
    };
    for (const auto& c : cases) {
        try {
            Plan(c.name, c.archive);
            ADD_FAILURE() << c.name;
        } catch (const karstkit::Error& error) {
            EXPECT_EQ(error.Kind(), c.kind) << c.name;
            EXPECT_EQ(error.Subject(), c.name);
            EXPECT_EQ(error.what(), c.message);
        }
    }
    // The name is refused before anything is read; the callback's own error passes through.
    const karstkit::ReadAt fails = [](std::uint64_t, std::span<std::uint8_t>) {
        throw karstkit::Error(karstkit::ErrorKind::kCannotRead, "a.udas", "Couldn't read UDAS file a.udas");
    };
    EXPECT_EQ(RefusalOf([&] { return PlanExtraction(".udas", "", 2000, fails); }),
              "Unsafe archive name .udas (no usable folder name before the first dot)");
    try {
        PlanExtraction("a.udas", "a", 2000, fails);
        ADD_FAILURE();
    } catch (const karstkit::Error& error) {
        EXPECT_STREQ(error.what(), "Couldn't read UDAS file a.udas");
    }
}

// '?' and a trailing dot are ordinary in a Linux file name; Windows would take the
// name as something else, so there the archive is refused before anything is written.
TEST(UdasExtractionPlan, AnExtensionTheHostCannotHoldIsRefused) {
    for (const char* letters : {"A?", "A.", "A "}) {
        Bytes archive = Stage01Archive();
        std::copy_n(letters, 3, archive.begin() + 1024 + 16 + 8);
        const std::string path = std::string("x\\x_0.") + letters;
        if (karstkit::IsSafeRelativePath(path)) {
            EXPECT_EQ(Plan("x.udas", archive).members[0].path, path);
        } else {
            EXPECT_EQ(RefusalOf([&] { return Plan("x.udas", archive); }),
                      "Unsafe extension of member 0 in UDAS file x.udas") << letters;
        }
    }
}

// What karst check does: the index text that the extraction writes, read back as the
// repack reads it, with the planned sizes, gives back a writer-form archive's head
// and places every file where it was.
TEST(UdasRepackPlan, AnExtractedWriterFormArchiveComesBack) {
    for (const std::int32_t flag : {4, 0, -3}) {
        const Bytes archive =
            karstkit::samples::MakeUdasSample({.members = 6, .bytes = 3000, .soundFlag = flag, .soundBytes = 500});
        const ExtractionPlan plan = Plan("Stage01.udas", archive);
        std::vector<std::uint64_t> sizes;
        for (const auto& member : plan.members) sizes.push_back(member.size);

        const RepackPlan repack = PlanRepack(ParseIndex(plan.indexText), "Stage01.udas", sizes);
        EXPECT_EQ(repack.memberCount, 6u) << flag;
        EXPECT_EQ(repack.size, archive.size()) << flag;
        EXPECT_EQ(repack.head, Bytes(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(repack.head.size())))
            << flag;
        ASSERT_EQ(repack.starts.size(), plan.members.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) EXPECT_EQ(repack.starts[i], plan.members[i].offset) << i;
        sizes.pop_back();
        EXPECT_EQ(RefusalOf([&] { return PlanRepack(ParseIndex(plan.indexText), "Stage01.udas", sizes); }),
                  std::to_string(sizes.size()) + " sizes for " + std::to_string(sizes.size() + 1) + " listed files");
    }
}

// A reader finds no sound block where it would be empty, and then takes the last
// member for it: an empty sound block file is refused, with how to drop it.
TEST(UdasRepackPlan, RefusesAnEmptySoundBlock) {
    const Index index{4, {"S\\S_0.TPL", "S\\S_1.MDL", "S\\S_2.SND"}};
    const std::string kEmptySoundBlock =
        "Sound block file S\\S_2.SND is empty, and an archive cannot hold an empty sound block, so S.udas was not "
        "written; to drop the sound block, remove its File_ line and set SoundFlag = 0 and FileCount = 2 in the index";
    try {
        PlanRepack(index, "S.udas", std::vector<std::uint64_t>{5, 6, 0});
        ADD_FAILURE() << "not refused";
    } catch (const karstkit::Error& error) {
        EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kTooLarge);
        EXPECT_EQ(error.what(), kEmptySoundBlock);
    }
    const auto twoFiles = [&] {
        return PlanRepack(Index{2, index.paths}, "S.udas", std::vector<std::uint64_t>{5, 6, 0});
    };
    EXPECT_EQ(RefusalOf(twoFiles), kEmptySoundBlock);
    // Without a sound block an empty last member is a member like any other.
    EXPECT_EQ(PlanRepack(Index{0, index.paths}, "S.udas", std::vector<std::uint64_t>{5, 6, 0}).memberCount, 3u);
    EXPECT_EQ(PlanRepack(Index{4, {}}, "S.udas", std::vector<std::uint64_t>{}).memberCount, 0u);
}

// The named places that karst check reports: they follow each other without a gap,
// and what the writer leaves reserved is zero.
TEST(UdasFields, TheTablesCoverHeaderAndDirectoryAndTheReservedPartsAreZero) {
    const auto allZero = [](const Bytes& bytes, const Field& field, std::uint64_t base) {
        return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(base + field.offset),
                           bytes.begin() + static_cast<std::ptrdiff_t>(base + field.End()),
                           [](std::uint8_t b) { return b == 0; });
    };
    for (std::uint64_t m = 0; m < 5; ++m) {
        const std::vector<FileToPack> files(m, FileToPack{3, ExtensionEntryForPath("TPL")});
        const Bytes head = PlanRepack(0, files).head;
        std::uint64_t at = 0;
        for (const Field& field : kHeaderFields) {
            EXPECT_EQ(field.offset, at) << field.name;
            if (field.name == header::kReserved) {
                EXPECT_TRUE(allZero(head, field, 0)) << field.offset;
            }
            at = field.End();
        }
        EXPECT_EQ(at, kHeaderSize);

        const DirectoryFields directory(m);
        at = 0;
        for (const Field& field : directory.All()) {
            EXPECT_EQ(field.offset, at) << field.name << " " << m;
            at = field.End();
        }
        EXPECT_EQ(kDirectoryOffset + at, head.size()) << m;
        EXPECT_TRUE(allZero(head, directory.reserved, kDirectoryOffset)) << m;
        EXPECT_TRUE(allZero(head, directory.padding, kDirectoryOffset)) << m;
    }
}
