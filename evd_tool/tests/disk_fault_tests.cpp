// The program's own failure paths, reached in-process through the disk it is handed:
// a disk that fails one operation on its n-th use makes the extraction and the repack
// end with the tool's own error, and leaves what a run of the same command wrote before
// (the archive, the earlier extraction) as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "evd_builders.hpp"
#include "evd_samples.hpp"
#include "fault_disk.hpp"
#include "karstkit/cutscene_update.hpp"
#include "karstkit/le.hpp"
#include "karstkit_test.hpp"
#include "program.hpp"

#ifndef _WIN32
#include <fcntl.h>
#include <stdio.h>
#endif

namespace {

namespace fs = std::filesystem;
using karstkit::test::Bytes;
using karstkit::test::ScratchDir;
using karstkit::testing::Fault;
using karstkit::testing::FaultDisk;

// Runs the program in `dir` as its main would, with `disk` in place of the host's.
int RunIn(const ScratchDir& dir, std::vector<std::string> args, karstkit::Disk& disk, std::string& error) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    int code = -1;
    try {
        code = karstkit::evd_tool::Run(args, disk, karstkit::Console::Silent());
    } catch (const karstkit::Error& failure) {
        error = failure.what();
    }
    fs::current_path(before);
    return code;
}

struct FaultCase {
    Fault fault;
    int skip;             // -1: the operation's last use in a run without a fault
    const char* command;  // "-x" or "-p"
    const char* shows;    // the start of the error it ends with
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.command << ", " << karstkit::testing::FaultName(c.fault);
    if (c.skip < 0) {
        *out << " at its last use";
    } else {
        *out << " at use " << c.skip + 1;
    }
}

class EvdToolDiskFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EvdToolDiskFault, EndsWithTheToolsErrorAndKeepsWhatWasThere) {
    const FaultCase c = GetParam();
    SCOPED_TRACE(karstkit::testing::FaultName(c.fault));
    ScratchDir dir;
    const Bytes archive = karstkit::samples::MakeEvdArchive({});
    dir.Write("st01.evd", archive);
    std::string error;
    ASSERT_EQ(RunIn(dir, {"-x"}, karstkit::RealDisk(), error), 0) << error;
    const std::vector<std::string> extracted = dir.Tree();

    int skip = c.skip;
    if (skip < 0) {
        FaultDisk counting(c.fault, 1 << 30);
        ASSERT_EQ(RunIn(dir, {c.command}, counting, error), 0) << error;
        skip = counting.Uses() - 1;
    }
    FaultDisk disk(c.fault, skip);
    EXPECT_EQ(RunIn(dir, {c.command}, disk, error), -1);
    EXPECT_TRUE(disk.Failed());
    EXPECT_TRUE(error.starts_with(c.shows)) << error;
    // The archive and the earlier extraction's files stand as before; a failed
    // extraction leaves its unfinished sign, which the next repack refuses.
    EXPECT_EQ(dir.Read("st01.evd"), archive);
    std::vector<std::string> after = dir.Tree();
    std::erase(after, ".st01.idx.unfinished");
    EXPECT_EQ(after, extracted);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, EvdToolDiskFault,
    ::testing::Values(FaultCase{Fault::kList, 0, "-x", "Couldn't open the current directory"},
                      FaultCase{Fault::kOpenRead, 0, "-x", "Couldn't open EVD file st01.evd"},
                      FaultCase{Fault::kRead, 0, "-x", "Couldn't open EVD file st01.evd"},
                      FaultCase{Fault::kLock, 0, "-x", "Couldn't write output file .karstvale.lock"},
                      FaultCase{Fault::kCreate, 2, "-x", "Couldn't write output file st01"},
                      // The index is written last, whole: a failed write of it keeps the old one.
                      FaultCase{Fault::kWrite, -1, "-x", "Couldn't write output file st01.idx"},
                      FaultCase{Fault::kRename, 1, "-x", "Couldn't write output file st01.idx"},  // member files have no move
                      FaultCase{Fault::kOpenRead, 0, "-p", "Couldn't open index file st01.idx"},
                      FaultCase{Fault::kOpenRead, 2, "-p", "Couldn't open input file st01\\"},
                      FaultCase{Fault::kCreate, 0, "-p", "Couldn't write output file st01.evd"},
                      FaultCase{Fault::kWrite, 0, "-p", "Couldn't write output file st01.evd"},
                      FaultCase{Fault::kSync, 0, "-p", "Couldn't write output file st01.evd"},
                      FaultCase{Fault::kRename, 0, "-p", "Couldn't write output file st01.evd"}));

// A texture whose ".dds" cannot be removed once its dummy is in place ends the run with
// the update's message for it; the dummy stays, and so does the ".dds".
TEST(DummyTextures, ADdsThatCannotBeRemovedEndsTheRunNamingIt) {
    ScratchDir dir;
    dir.Write("packs/000000a0/0001.dds", karstkit::test::ToBytes("DDS texture"));
    Bytes tpl(12 + 44, 0x44);  // a texture list naming texture 1 of pack 0xA0
    karstkit::PutLe32(tpl, 4, 1);
    karstkit::AppendLe32(tpl, 0xA0);
    karstkit::AppendLe32(tpl, 1);
    dir.Write("models/pl00.TPL", karstkit::test::ToBytes("new tpl"));
    dir.Write("st01.EVD", karstkit::test::LaidOutEvdArchive({{"pl00.TPL", tpl}}));
    FaultDisk disk(Fault::kRemove);
    std::string error;
    EXPECT_EQ(RunIn(dir, {"-x", "models", "packs"}, disk, error), -1);
    EXPECT_TRUE(disk.Failed());
    EXPECT_EQ(error, "Couldn't rename dummy texture file packs\\000000a0\\0001.dds");
    EXPECT_TRUE(dir.Exists("packs/000000a0/0001.dds"));
    EXPECT_TRUE(dir.Exists("packs/000000a0/0001.tga"));
}

#ifndef _WIN32
// The pack folder swapped for a link right after the update opened it to write the
// first dummy: every dummy still goes into the pack folder it opened (wherever it now
// stands), and every texture is renamed there; the link's target keeps its files.
TEST(DummyTextures, APackFolderSwappedForALinkAfterItWasOpenedRedirectsNoWrite) {
    ScratchDir dir;
    const karstkit::test::Bytes dds = karstkit::test::ToBytes("DDS texture");
    for (const char* folder : {"packs/000000a0", "elsewhere"}) {
        dir.Write(std::string(folder) + "/0001.dds", dds);
        dir.Write(std::string(folder) + "/0002.dds", dds);
    }
    Bytes tpl(12 + 44 * 2, 0x44);  // a texture list naming textures 1 and 2 of pack 0xA0
    karstkit::PutLe32(tpl, 4, 2);
    for (const std::uint32_t number : {1, 2}) {
        karstkit::AppendLe32(tpl, 0xA0);
        karstkit::AppendLe32(tpl, number);
    }
    dir.Write("models/pl00.TPL", karstkit::test::ToBytes("new tpl"));
    dir.Write("st01.EVD", karstkit::test::LaidOutEvdArchive({{"pl00.TPL", tpl}}));
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "packs/link");

    FaultDisk disk(Fault::kNone);
    bool swapped = false;
    disk.After(Fault::kMakeFolder, [&](const fs::path& name) {
        if (name != "000000a0" || swapped) return;
        const fs::path pack = dir / "packs/000000a0";
        const fs::path link = dir / "packs/link";
        swapped = renameat2(AT_FDCWD, pack.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE) == 0;
    });
    std::string error;
    EXPECT_EQ(RunIn(dir, {"-x", "models", "packs"}, disk, error), 0) << error;
    ASSERT_TRUE(swapped);
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "packs/000000a0"));
    const Bytes dummy(karstkit::cutscene::kDummyTexture.begin(), karstkit::cutscene::kDummyTexture.end());
    EXPECT_EQ(dir.Read("packs/link/0001.tga"), dummy);
    EXPECT_EQ(dir.Read("packs/link/0002.tga"), dummy);
    EXPECT_FALSE(dir.Exists("packs/link/0001.dds"));
    const auto names = [](const fs::path& folder) {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
        std::sort(found.begin(), found.end());
        return found;
    };
    EXPECT_EQ(names(dir / "packs/link"), (std::vector<std::string>{"0001.tga", "0002.tga"}));
    EXPECT_EQ(names(dir / "elsewhere"), (std::vector<std::string>{"0001.dds", "0002.dds"}));
    EXPECT_EQ(dir.Read("elsewhere/0001.dds"), dds);
    EXPECT_EQ(dir.Read("elsewhere/0002.dds"), dds);
}
#endif

}  // namespace
