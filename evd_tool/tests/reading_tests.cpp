// The extraction reads its archive file through the same reader that reads bytes in
// memory (and that the fuzz target drives): both must give the same layout and texture
// lists, and a read that fails must end the run as the tool's own error.

#include <gtest/gtest.h>

#include <sstream>

#include "evd_builders.hpp"
#include "evd_samples.hpp"
#include "karstkit/host.hpp"
#include "karstkit_test.hpp"
#include "program.hpp"

using karstkit::test::Bytes;
using karstkit::test::ScratchDir;

namespace {

karstkit::ArchiveInput OpenArchive(const ScratchDir& dir, const std::string& name) {
    auto file = karstkit::InputFile::Open(karstkit::RealDisk(), dir / name);
    EXPECT_TRUE(file.has_value()) << name;
    return karstkit::ArchiveInput(std::move(*file));
}

// Everything a layout says, as one comparable text.
std::string Described(const karstkit::cutscene::Layout& layout) {
    std::ostringstream text;
    text << layout.fileCount << ' ' << layout.headerLength << ' ' << layout.fileLength << ' '
         << layout.headerPaddingSize << ' ' << std::string(layout.headerBlock.begin(), layout.headerBlock.end());
    for (const auto& member : layout.members) {
        text << '|' << member.name << ' ' << int{member.nameTailByte} << ' ' << member.dataOffset << ' '
             << member.length;
    }
    for (const auto position : layout.placement) text << ' ' << position;
    return text.str();
}

}  // namespace

TEST(EvdToolReading, TheArchiveFileReadsAsItsBytesInMemory) {
    karstkit::samples::EvdSampleOptions several;
    several.members = 40;
    several.tplMembers = 4;
    several.emptyPercent = 30;
    karstkit::samples::EvdSampleOptions large;
    large.members = 6;
    large.tplMembers = 2;
    large.bytes = 3 << 20;  // members spanning the input's read windows
    for (const auto& options : {several, large}) {
        ScratchDir dir;
        const Bytes bytes = karstkit::samples::MakeEvdArchive(options);
        dir.Write("st01.evd", bytes);
        karstkit::ArchiveInput input = OpenArchive(dir, "st01.evd");
        const karstkit::ReadAt fromFile = karstkit::evd_tool::ArchiveReadAt(input, "st01.evd");
        const karstkit::ReadAt fromMemory = karstkit::ReadAtBytes(bytes);

        const auto layout = karstkit::cutscene::ReadLayout(input.Size(), fromFile);
        ASSERT_EQ(Described(layout), Described(karstkit::cutscene::ReadLayout(bytes.size(), fromMemory)));
        int lists = 0;
        for (const auto position : layout.placement) {
            const auto& member = layout.members[position];
            if (!karstkit::cutscene::IsTplName(member.name)) continue;
            const auto file = karstkit::cutscene::ReadTplTables(member, fromFile);
            const auto memory = karstkit::cutscene::ReadTplTables(member, fromMemory);
            EXPECT_EQ(file.bytes, memory.bytes) << member.name;
            EXPECT_EQ(file.tpl.fill, memory.tpl.fill) << member.name;
            ++lists;
        }
        EXPECT_EQ(lists, static_cast<int>(options.tplMembers));
    }
}

TEST(EvdToolReading, AReadThatFailsIsTheToolsOwnErrorNotAMalformedFile) {
    // A table that reaches past the file's end once the file is shorter than it was
    // when it was sized: the reader asks for bytes that are no longer there.
    ScratchDir dir;
    karstkit::test::RawEvdOptions threeEntries;
    threeEntries.fileCount = 3;
    dir.Write("st01.evd", karstkit::test::RawEvdArchive({{"a.BIN", 300}}, threeEntries));
    karstkit::ArchiveInput input = OpenArchive(dir, "st01.evd");
    const karstkit::ReadAt readAt = karstkit::evd_tool::ArchiveReadAt(input, "st01.evd");
    try {
        karstkit::ReadOrMalformed("EVD file", "st01.evd",
                               [&]() { return karstkit::cutscene::ReadLayout(input.Size() + 400, readAt); });
        ADD_FAILURE() << "the missing bytes were not noticed";
    } catch (const karstkit::Error& error) {
        EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kCannotRead);
        EXPECT_EQ(error.Subject(), "st01.evd");
        EXPECT_STREQ(error.what(), "Couldn't open EVD file st01.evd");
    }
}
