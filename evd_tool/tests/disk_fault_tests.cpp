// The program's own failure paths, reached in-process through the disk it is handed:
// a disk that fails one operation on its n-th use makes the extraction and the repack
// end with the tool's own error, and leaves what a run of the same command wrote before
// (the archive, the earlier extraction) as it was.

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "evd_samples.hpp"
#include "fault_disk.hpp"
#include "karst_test.hpp"
#include "program.hpp"

namespace {

namespace fs = std::filesystem;
using karst::test::Bytes;
using karst::test::ScratchDir;
using karst::testing::Fault;
using karst::testing::FaultDisk;

// Runs the program in `dir` as its main would, with `disk` in place of the host's.
int RunIn(const ScratchDir& dir, std::vector<std::string> args, karst::Disk& disk, std::string& error) {
    const fs::path before = fs::current_path();
    fs::current_path(dir.path());
    int code = -1;
    try {
        code = karst::evd_tool::Run(args, disk, karst::Console::Silent());
    } catch (const karst::Error& failure) {
        error = failure.what();
    }
    fs::current_path(before);
    return code;
}

struct FaultCase {
    Fault fault;
    int skip;
    const char* command;  // "-x" or "-p"
    const char* shows;    // the start of the error it ends with
};

void PrintTo(const FaultCase& c, std::ostream* out) {
    *out << c.command << ", " << karst::testing::FaultName(c.fault) << " at use " << c.skip + 1;
}

class EvdToolDiskFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(EvdToolDiskFault, EndsWithTheToolsErrorAndKeepsWhatWasThere) {
    const FaultCase c = GetParam();
    SCOPED_TRACE(karst::testing::FaultName(c.fault));
    ScratchDir dir;
    const Bytes archive = karst::samples::MakeEvdArchive({});
    dir.Write("st01.evd", archive);
    std::string error;
    ASSERT_EQ(RunIn(dir, {"-x"}, karst::RealDisk(), error), 0) << error;
    const std::vector<std::string> extracted = dir.Tree();

    FaultDisk disk(c.fault, c.skip);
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
                      FaultCase{Fault::kWrite, 1, "-x", "Couldn't write output file st01"},
                      FaultCase{Fault::kRename, 1, "-x", "Couldn't write output file st01.idx"},  // member files have no move
                      FaultCase{Fault::kOpenRead, 0, "-p", "Couldn't open index file st01.idx"},
                      FaultCase{Fault::kOpenRead, 2, "-p", "Couldn't open input file st01\\"},
                      FaultCase{Fault::kCreate, 0, "-p", "Couldn't write output file st01.evd"},
                      FaultCase{Fault::kWrite, 0, "-p", "Couldn't write output file st01.evd"},
                      FaultCase{Fault::kSync, 0, "-p", "Couldn't write output file st01.evd"},
                      FaultCase{Fault::kRename, 0, "-p", "Couldn't write output file st01.evd"}));

}  // namespace
