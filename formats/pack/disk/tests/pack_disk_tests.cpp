// The scan of an unpacked folder: what creation packs, in FileQueue order, and what
// keeps it from packing the folder, each at the place the scan met it.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "fault_disk.hpp"
#include "karstkit/pack_disk.hpp"
#include "karstkit_test.hpp"

namespace {

namespace fs = std::filesystem;
using karstkit::pack::FolderScan;
using karstkit::test::ScratchDir;

std::vector<std::string> Paths(const FolderScan& scan) {
    std::vector<std::string> paths;
    for (const auto& file : scan.files) paths.push_back(file.relativePath + ":" + std::to_string(file.size));
    return paths;
}

TEST(PackFolderScan, FilesComeInQueueOrderWithALinkToAFileAsItsTarget) {
    ScratchDir dir;
    dir.WriteText("f/0001.tga", "bb");
    dir.WriteText("f/sub/x.bin", "ccc");
    dir.WriteText("f/0000.dds", "a");
    dir.WriteText("f/.hidden", "dddd");
    dir.WriteText("target.dds", "eeeee");
    if (!karstkit::test::kWindows) fs::create_symlink("../target.dds", dir / "f" / "0002.dds");
    const FolderScan scan = karstkit::pack::ScanFolder(karstkit::RealDisk(), dir / "f");
    std::vector<std::string> expected{"0000.dds:1", "0001.tga:2"};
    if (!karstkit::test::kWindows) expected.push_back("0002.dds:5");
    expected.push_back("sub\\x.bin:3");
    EXPECT_EQ(Paths(scan), expected);
    EXPECT_TRUE(scan.notFiles.empty());
    EXPECT_FALSE(scan.unlisted);
    EXPECT_FALSE(scan.dropped);
}

// An entry that is no file is kept aside and the scan goes on; a folder that cannot be
// listed ends it, after what was met before.
TEST(PackFolderScan, AnEntryThatIsNoFileIsMetBeforeAFolderThatCannotBeListed) {
    if (karstkit::test::kWindows) GTEST_SKIP() << "links are made in the Linux build";
    ScratchDir dir;
    dir.WriteText("f/0000.dds", "a");
    dir.WriteText("f/sub/x.bin", "ccc");
    dir.WriteText("f/zz/y.bin", "ccc");
    fs::create_directory_symlink("..", dir / "f" / "up");
    fs::create_symlink("gone.dds", dir / "f" / "0001.dds");
    karstkit::testing::FaultDisk disk(karstkit::testing::Fault::kList, 1);  // the folder lists, its first subfolder does not
    const FolderScan scan = karstkit::pack::ScanFolder(disk, dir / "f");
    std::vector<std::string> notFiles = scan.notFiles;  // in the host's listing order
    std::sort(notFiles.begin(), notFiles.end());
    EXPECT_EQ(notFiles, (std::vector<std::string>{"0001.dds", "up"}));
    ASSERT_TRUE(scan.unlisted);
    EXPECT_EQ(*scan.unlisted, "sub");
    EXPECT_NE(scan.listingError, 0);
    EXPECT_EQ(Paths(scan), (std::vector<std::string>{"0000.dds:1"}));
}

}  // namespace
