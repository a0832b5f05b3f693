// Every way the disk can fail under an output, in one table: which operation fails,
// what the caller is told, and what is on disk afterwards (always the old target and
// nothing else).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <string>
#include <vector>

#include "fault_disk.hpp"
#include "karstkit/archive_tool.hpp"
#include "karstkit/extraction.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/input_copy.hpp"
#include "karstkit/member_writer.hpp"
#include "karstkit/output.hpp"
#include "karstkit/paths.hpp"
#include "karstkit_test.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using karstkit::testing::Fault;
using karstkit::testing::FaultDisk;
using Bytes = std::vector<std::uint8_t>;

class DiskTest : public ::testing::Test {
protected:
    std::vector<std::string> Names() const { return scratch_.Tree(); }

    const karstkit::test::ScratchDir scratch_;
    const fs::path dir_ = scratch_.path();
};

Bytes Pattern(std::size_t size) {
    Bytes bytes(size);
    std::iota(bytes.begin(), bytes.end(), std::uint8_t{1});
    return bytes;
}

// Where a failure shows to the program that writes an output.
enum class Shows {
    kCreate,      // Create() gives nothing
    kWrite,       // a Write() fails and WriteFailed() says the output failed
    kCopyInput,   // a copy fails and WriteFailed() says the input failed
    kCommit,      // Commit() fails
    kNothing,     // the output is complete (the failure was not the output's)
};

struct FaultCase {
    Fault fault;
    int skip;
    Shows shows;
};

class OutputFault : public DiskTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(OutputFault, LeavesTheOldTargetAndNoTemporaryFile) {
    const FaultCase c = GetParam();
    const fs::path target = dir_ / "out.evd";
    const Bytes old{'o', 'l', 'd'};
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), target, old));
    const Bytes input = Pattern(3 * karstkit::kChunkSize + 17);  // several chunks: a late write can fail
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "in.bin", input));

    FaultDisk disk(c.fault, c.skip);
    Shows shown = Shows::kNothing;
    {
        auto out = karstkit::AtomicOutput::Create(disk, target, karstkit::Durability::kSynced);
        if (!out) {
            shown = Shows::kCreate;
        } else if (!out->Write(Bytes(100, 7)) || !out->CopyFrom(dir_ / "in.bin", input.size())) {
            shown = out->WriteFailed() ? Shows::kWrite : Shows::kCopyInput;
        } else if (!out->Commit()) {
            shown = Shows::kCommit;
        }
    }
    EXPECT_EQ(shown, c.shows) << karstkit::testing::FaultName(c.fault);
    EXPECT_EQ(disk.Failed(), c.fault != Fault::kNone);

    Bytes expected = old;
    if (c.shows == Shows::kNothing) {
        expected.assign(100, 7);
        expected.insert(expected.end(), input.begin(), input.end());
    }
    EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), target) == expected) << karstkit::testing::FaultName(c.fault);
    EXPECT_EQ(Names(), (std::vector<std::string>{"in.bin", "out.evd"})) << karstkit::testing::FaultName(c.fault);
}

INSTANTIATE_TEST_SUITE_P(Table, OutputFault,
                         ::testing::Values(FaultCase{Fault::kNone, 0, Shows::kNothing},
                                           FaultCase{Fault::kCreate, 0, Shows::kCreate},
                                           FaultCase{Fault::kOpenFolder, 0, Shows::kCreate},  // the target's folder
                                           FaultCase{Fault::kWrite, 0, Shows::kWrite},      // the first chunk
                                           FaultCase{Fault::kWrite, 2, Shows::kWrite},      // a later chunk
                                           FaultCase{Fault::kOpenRead, 0, Shows::kCopyInput},
                                           FaultCase{Fault::kRead, 1, Shows::kCopyInput},   // the input ends early
                                           FaultCase{Fault::kSync, 0, Shows::kCommit},
                                           FaultCase{Fault::kClose, 0, Shows::kCommit},
                                           FaultCase{Fault::kRename, 0, Shows::kCommit},
                                           // the copy inside the system stops half-way: read and written on
                                           FaultCase{Fault::kCopy, 0, Shows::kNothing}));

TEST_F(DiskTest, MemberFilesFailLikeOutputsAndShareTheirFolders) {
    const fs::path member = dir_ / "st01" / "mesh" / "a.bin";
    {
        FaultDisk disk(Fault::kMakeFolder);
        karstkit::MemberWriter writer(disk);
        EXPECT_FALSE(writer.WriteFile(member, Bytes{1}));
    }
    {
        // A full disk on the second member: the first is complete, the second absent.
        FaultDisk disk(Fault::kWrite, 1);
        karstkit::MemberWriter writer(disk);
        ASSERT_TRUE(writer.WriteFile(member, Pattern(karstkit::kChunkSize)));
        ASSERT_TRUE(writer.Begin(dir_ / "st01" / "mesh" / "b.bin"));
        EXPECT_FALSE(writer.Out().Write(Pattern(karstkit::kChunkSize)));
        EXPECT_TRUE(writer.Out().WriteFailed());
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"st01", "st01/mesh", "st01/mesh/a.bin"}));
    EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), member) == Pattern(karstkit::kChunkSize));
}

// Files written whole, then moved (dummy textures): in a folder the writer made itself
// nothing is asked about a file's name before the file is complete; what stands there
// by then is still never replaced unseen.
TEST_F(DiskTest, MembersInAFolderTheWriterMadeMeetWhatAppearedThere) {
    const fs::path folder = dir_ / "st01";
    const fs::path outside = dir_ / "outside.bin";
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), outside, Bytes{'k', 'e', 'e', 'p'}));
    {
        karstkit::MemberWriter writer(karstkit::RealDisk(), {}, karstkit::Placement::kWholeThenMoved);
        ASSERT_TRUE(writer.WriteFile(folder / "a.bin", Bytes{1}));
        // The same name twice: the second replaces the first.
        ASSERT_TRUE(writer.WriteFile(folder / "a.bin", Bytes{2}));
        // A folder appears at the name: refused, and it stays.
        ASSERT_TRUE(writer.Begin(folder / "d.bin"));
        fs::create_directory(folder / "d.bin");
        EXPECT_TRUE(writer.Out().Write(Bytes{3}));
        EXPECT_FALSE(writer.Finish());
#ifndef _WIN32
        // A link appears at the name: the link goes, its target is not written.
        ASSERT_TRUE(writer.Begin(folder / "l.bin"));
        fs::create_symlink(outside, folder / "l.bin");
        EXPECT_TRUE(writer.Out().Write(Bytes{4}));
        EXPECT_TRUE(writer.Finish());
        EXPECT_FALSE(fs::is_symlink(folder / "l.bin"));
        EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), folder / "l.bin") == Bytes{4});
        fs::remove(folder / "l.bin");
#endif
    }
    {
        // The move fails: nothing takes the name and no temporary file stays.
        FaultDisk disk(Fault::kRename);
        karstkit::MemberWriter writer(disk, {}, karstkit::Placement::kWholeThenMoved);
        EXPECT_FALSE(writer.WriteFile(dir_ / "st02" / "b.bin", Bytes{5}));
    }
    EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), folder / "a.bin") == Bytes{2});
    EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), outside) == (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"outside.bin", "st01", "st01/a.bin", "st01/d.bin", "st02"}));
}

// An extraction's member files are written under their own names as they go: created
// exclusively, over an earlier file only once it is removed, so an old file is never cut
// short in place (a second name of it keeps its bytes) and a link is never written
// through; a folder or a read-only file at the name is refused and stays.
TEST_F(DiskTest, MemberFilesAreCreatedUnderTheirOwnNames) {
    const fs::path folder = dir_ / "st01";
    const auto read = [](const fs::path& path) { return karstkit::ReadWholeFile(karstkit::RealDisk(), path); };
    {
        karstkit::MemberWriter writer(karstkit::RealDisk());
        // A member named like another's temporary file once was: both stay.
        ASSERT_TRUE(writer.WriteFile(folder / ".x.tmp", Bytes{1}));
        ASSERT_TRUE(writer.WriteFile(folder / "x", Bytes{2}));
        // The same name twice in a folder the writer made: the second replaces the first.
        ASSERT_TRUE(writer.WriteFile(folder / "twice", Bytes{3}));
        ASSERT_TRUE(writer.WriteFile(folder / "twice", Bytes{4}));
        // While it is written, the file stands under its own name, and nothing else does.
        ASSERT_TRUE(writer.Begin(folder / "big"));
        ASSERT_TRUE(writer.Out().Write(Pattern(karstkit::kChunkSize)));
        EXPECT_EQ(fs::file_size(folder / "big"), karstkit::kChunkSize);
        ASSERT_TRUE(writer.Finish());
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"st01", "st01/.x.tmp", "st01/big", "st01/twice", "st01/x"}));
    EXPECT_TRUE(read(folder / ".x.tmp") == Bytes{1});
    EXPECT_TRUE(read(folder / "twice") == Bytes{4});

    // A second run, in the folder the first one made.
    fs::create_directory(folder / "dir");
    const fs::path outside = dir_ / "outside.bin";
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), outside, Bytes{'k', 'e', 'e', 'p'}));
#ifndef _WIN32
    fs::create_symlink(outside, folder / "link");
    fs::create_hard_link(folder / "x", dir_ / "x.backup");
    fs::permissions(folder / "twice", fs::perms::owner_read | fs::perms::owner_write);
#endif
    {
        karstkit::MemberWriter writer(karstkit::RealDisk());
        EXPECT_TRUE(writer.WriteFile(folder / "x", Bytes{5, 5}));
        EXPECT_TRUE(writer.WriteFile(folder / "twice", Bytes{6}));
        EXPECT_TRUE(writer.WriteFile(folder / "link", Bytes{7}));
        EXPECT_FALSE(writer.WriteFile(folder / "dir", Bytes{8}));
        EXPECT_TRUE(writer.Link().empty());
    }
    EXPECT_TRUE(read(folder / "x") == (Bytes{5, 5}));
    EXPECT_TRUE(read(folder / "twice") == Bytes{6});
    EXPECT_TRUE(read(folder / "link") == Bytes{7});
    EXPECT_TRUE(fs::is_directory(folder / "dir"));
    EXPECT_TRUE(read(outside) == (Bytes{'k', 'e', 'e', 'p'}));
#ifndef _WIN32
    EXPECT_FALSE(fs::is_symlink(folder / "link"));
    EXPECT_TRUE(read(dir_ / "x.backup") == Bytes{2});
    EXPECT_EQ(fs::status(folder / "twice").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    if (::geteuid() != 0) {  // the superuser may overwrite anything
        fs::permissions(folder / "x", fs::perms::owner_read);
        karstkit::MemberWriter writer(karstkit::RealDisk());
        EXPECT_FALSE(writer.WriteFile(folder / "x", Bytes{9}));
        fs::permissions(folder / "x", fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_TRUE(read(folder / "x") == (Bytes{5, 5}));
    }
#endif
}

// An output moves over its old target in one step, cached or not: a move that fails
// leaves the old file under its name, never an empty name.
TEST_F(DiskTest, AFailedMoveLeavesTheOldFileWhateverTheDurability) {
    for (const auto durability : {karstkit::Durability::kCached, karstkit::Durability::kSynced}) {
        const fs::path target = dir_ / "st01" / "a.bin";
        karstkit::MemberWriter setup(karstkit::RealDisk());
        ASSERT_TRUE(setup.WriteFile(target, Bytes{'o', 'l', 'd'}));
        FaultDisk disk(Fault::kRename);
        auto out = karstkit::AtomicOutput::Create(disk, target, durability);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->Write(Bytes{'n', 'e', 'w'}));
        EXPECT_FALSE(out->Commit());
        out.reset();
        EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), target) == (Bytes{'o', 'l', 'd'}));
        EXPECT_EQ(Names(), (std::vector<std::string>{"st01", "st01/a.bin"}));
    }
}

// A repack input that grows after its size was taken, while it is copied: the bytes
// past the old size would be cut off, so the copy is refused as a changed input.
class GrowingDisk final : public karstkit::Disk {
public:
    std::unique_ptr<karstkit::ReadHandle> OpenRead(const fs::path& path) override {
        auto handle = karstkit::RealDisk().OpenRead(path);  // its size is taken here
        std::ofstream(path, std::ios::binary | std::ios::app) << "++";  // the same file grows
        return handle;
    }
    std::vector<karstkit::DirEntry> List(const fs::path& p, karstkit::Sizes sizes, std::error_code& error) override {
        return Real().List(p, sizes, error);
    }
    karstkit::OpenedFolder OpenFolder(const fs::path& p) override { return Real().OpenFolder(p); }
    karstkit::OpenedFolder MakeFolder(const std::shared_ptr<const karstkit::FolderHandle>& f, const fs::path& n) override {
        return Real().MakeFolder(f, n);
    }
    std::unique_ptr<karstkit::WriteHandle> CreateFresh(const karstkit::FolderHandle& f, const fs::path& n) override {
        return Real().CreateFresh(f, n);
    }
    karstkit::NewFile CreateInPlace(const karstkit::FolderHandle& f, const fs::path& n, karstkit::Expect expect) override {
        return Real().CreateInPlace(f, n, expect);
    }
    bool Rename(const karstkit::FolderHandle& f, const fs::path& from, const fs::path& to) override {
        return Real().Rename(f, from, to);
    }
    karstkit::Placed RenameNew(const karstkit::FolderHandle& f, const fs::path& from, const fs::path& to) override {
        return Real().RenameNew(f, from, to);
    }
    bool Remove(const karstkit::FolderHandle& f, const fs::path& n) override { return Real().Remove(f, n); }
    bool SyncFolder(const karstkit::FolderHandle& f) override { return Real().SyncFolder(f); }
    karstkit::Occupant Inspect(const karstkit::FolderHandle& f, const fs::path& n) override { return Real().Inspect(f, n); }
    karstkit::Occupant Inspect(const fs::path& p) override { return Real().Inspect(p); }
    std::optional<std::uint64_t> RegularFileSize(const fs::path& p) override { return Real().RegularFileSize(p); }
    karstkit::LockResult Lock(const fs::path& p) override { return Real().Lock(p); }

private:
    static karstkit::Disk& Real() { return karstkit::RealDisk(); }
};

TEST_F(DiskTest, ARepackInputThatGrowsWhileItIsCopiedIsAChangedInput) {
    const Bytes member = Pattern(karstkit::kChunkSize + 10);
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "in.bin", member));
    auto out = karstkit::AtomicOutput::Create(karstkit::RealDisk(), dir_ / "out.udas");
    ASSERT_TRUE(out);
    EXPECT_EQ(karstkit::CopyInput(karstkit::RealDisk(), *out, dir_ / "in.bin", member.size()), karstkit::CopyResult::kCopied);
    GrowingDisk growing;
    EXPECT_EQ(karstkit::CopyInput(growing, *out, dir_ / "in.bin", member.size()), karstkit::CopyResult::kSizeChanged);
    // One that shrank after its size was taken ends early: changed too, not unreadable.
    EXPECT_EQ(karstkit::CopyInput(karstkit::RealDisk(), *out, dir_ / "in.bin", member.size() + 100),
              karstkit::CopyResult::kSizeChanged);
    EXPECT_EQ(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "in.bin")->size(), member.size() + 2);
}

TEST_F(DiskTest, ALeftoverTemporaryFileIsReplacedByTheNextRun) {
    const fs::path target = dir_ / "a.udas";
    // What a run killed outright leaves: its temporary file, under the one name it can have.
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), karstkit::TempPathFor(target), Pattern(5000)));
    EXPECT_EQ(karstkit::TempPathFor(target).filename(), ".a.udas.tmp");
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), target, Bytes{1, 2}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.udas"}));
}

#ifndef _WIN32
TEST_F(DiskTest, ReplacingKeepsPermissionsRefusesReadOnlyAndNeverWritesThroughALink) {
    const fs::path target = dir_ / "a.evd";
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), target, Bytes{1}));
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), target, Bytes{2}));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_read | fs::perms::owner_write);

    if (::geteuid() != 0) {  // the superuser may overwrite anything
        fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        EXPECT_FALSE(karstkit::AtomicOutput::Create(karstkit::RealDisk(), target).has_value());
        EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), target) == Bytes{2});
    } else {  // only the superuser may give a file to someone else
        ASSERT_EQ(::chown(target.c_str(), 65534, 65534), 0);
        ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), target, Bytes{4}));
        struct stat replaced {};
        ASSERT_EQ(::stat(target.c_str(), &replaced), 0);
        EXPECT_EQ(replaced.st_uid, 65534u);
        EXPECT_EQ(replaced.st_gid, 65534u);
        EXPECT_EQ(replaced.st_mode & 0777, 0600u);
    }

    // The link goes with nothing taken from the file it points to: a link to a
    // set-user-id program must not turn the new file into one.
    const fs::path elsewhere = dir_ / "elsewhere.bin";
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), elsewhere, Bytes{9}));
    const auto program = fs::perms::set_uid | fs::perms::owner_all;
    fs::permissions(elsewhere, program);
    fs::create_symlink(elsewhere, dir_ / "member.bin");
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "member.bin", Bytes{3}));
    EXPECT_FALSE(fs::is_symlink(dir_ / "member.bin"));
    EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), elsewhere) == Bytes{9});
    EXPECT_EQ(fs::status(elsewhere).permissions(), program);
    EXPECT_EQ(fs::status(dir_ / "member.bin").permissions() & (fs::perms::set_uid | fs::perms::owner_exec),
              fs::perms::none);
}
#endif

#ifndef _WIN32
// Below its root, a member writer makes every folder itself and writes through no link,
// however deep; the root and what lies above it are the user's own choice.
TEST_F(DiskTest, AMemberWriterRefusesALinkInPlaceOfAnyFolderBelowItsRoot) {
    const fs::path outside = dir_ / "outside";
    fs::create_directory(outside);
    fs::create_directories(dir_ / "work" / "st01" / "mesh");
    fs::create_directory_symlink(outside, dir_ / "work" / "linked");
    fs::create_directory_symlink(outside, dir_ / "work" / "st01" / "mesh" / "sub");
    fs::create_directory_symlink(dir_ / "work", dir_ / "root");
    struct Case {
        fs::path root;
        fs::path file;
        fs::path link;  // what the writer names; empty: written
    };
    const fs::path work = dir_ / "work";
    for (const auto& c : {Case{work, work / "linked" / "a.bin", work / "linked"},
                          Case{work, work / "linked" / "new" / "a.bin", work / "linked"},
                          Case{work, work / "st01" / "mesh" / "sub" / "a.bin", work / "st01" / "mesh" / "sub"},
                          Case{work / "linked", work / "linked" / "a.bin", {}},       // the root itself
                          Case{dir_ / "root", dir_ / "root" / "st01" / "b.bin", {}}}) {  // above the root
        karstkit::MemberWriter writer(karstkit::RealDisk(), c.root);
        EXPECT_EQ(writer.WriteFile(c.file, Bytes{1}), c.link.empty()) << c.file;
        EXPECT_EQ(writer.Link(), c.link) << c.file;
    }
    std::vector<std::string> inOutside;
    for (const auto& entry : fs::recursive_directory_iterator(outside)) inOutside.push_back(entry.path().string());
    EXPECT_EQ(inOutside, std::vector<std::string>{(outside / "a.bin").string()});  // the root's own case only
    EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), work / "st01" / "b.bin") == Bytes{1});
}
#endif

#ifndef _WIN32
// A folder swapped for a link right after the writer opened it (as a user's script or
// another program could, between the check and the writes): every file still goes into
// the folder that was opened, whatever its name now, and nothing reaches the link's
// target. Member files, files written whole (their temporary file and its move),
// removals and the extraction's marker alike.
TEST_F(DiskTest, AFolderSwappedForALinkAfterItWasOpenedRedirectsNoWrite) {
    const fs::path work = dir_ / "work";
    const fs::path outside = dir_ / "outside";
    fs::create_directories(work / "st01" / "mesh");
    fs::create_directories(outside);
    const Bytes keep{'k', 'e', 'e', 'p'};
    for (const fs::path& folder : {work / "st01" / "mesh", outside}) {
        ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), folder / "old.bin", keep));
        ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), folder / "b.bin", keep));
    }
    const auto outsideBefore = [&] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(outside)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> untouched = outsideBefore();
    for (const auto placement : {karstkit::Placement::kInPlace, karstkit::Placement::kWholeThenMoved}) {
        const fs::path mesh = work / "st01" / "mesh";
        const fs::path moved = work / "st01" / "mesh.real";
        FaultDisk disk(Fault::kNone);
        bool swapped = false;
        disk.After(Fault::kMakeFolder, [&](const fs::path& name) {
            if (name != "mesh" || swapped) return;
            fs::rename(mesh, moved);
            fs::create_directory_symlink(outside, mesh);
            swapped = true;
        });
        {
            karstkit::MemberWriter writer(disk, work, placement);
            ASSERT_TRUE(writer.MakeFolder(mesh));
            ASSERT_TRUE(swapped);
            karstkit::ExtractionMarker marker(writer, mesh / ".unfinished");
            ASSERT_TRUE(marker.Begin());
            EXPECT_TRUE(writer.WriteFile(mesh / "a.bin", Bytes{1, 2, 3}));
            EXPECT_TRUE(writer.WriteFile(mesh / "b.bin", Bytes{4}));  // over an earlier file
            EXPECT_TRUE(writer.Remove(mesh / "old.bin"));
            EXPECT_TRUE(fs::exists(moved / ".unfinished"));
            ASSERT_TRUE(marker.Finish());
        }
        EXPECT_EQ(outsideBefore(), untouched) << static_cast<int>(placement);
        EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), outside / "b.bin") == keep);
        EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), moved / "a.bin") == (Bytes{1, 2, 3}));
        EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), moved / "b.bin") == Bytes{4});
        EXPECT_FALSE(fs::exists(moved / "old.bin"));
        EXPECT_FALSE(fs::exists(moved / ".unfinished"));
        // The same folder back for the next round.
        fs::remove(mesh);
        fs::rename(moved, mesh);
        ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), mesh / "old.bin", keep));
    }
}

// Many folders: those held open beyond the writer's limit are closed, and opened again
// from the folder above when a file goes into them again, a link in their place then
// refused as at first.
TEST_F(DiskTest, AMemberWriterHoldsFewFoldersOpenAndOpensThemAgainSafely) {
    {
        // A system that allows a process few open files: the folders held open make room.
        const pid_t pid = fork();
        if (pid == 0) {
            {
                // Once without a limit first: the undefined-behaviour sanitizer needs a
                // pipe to check a type it meets for the first time.
                karstkit::MemberWriter first(karstkit::RealDisk(), dir_);
                if (!first.WriteFile(dir_ / "st02" / "first" / "a.bin", Bytes{4})) _exit(4);
            }
            const rlimit few{24, 24};
            if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(2);
            karstkit::MemberWriter limited(karstkit::RealDisk(), dir_);
            for (int i = 0; i < 60; ++i) {
                if (!limited.WriteFile(dir_ / "st02" / std::to_string(i) / "a.bin", Bytes{4})) _exit(3);
            }
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "st02" / "59" / "a.bin") == Bytes{4});
    }
    const fs::path outside = dir_ / "outside";
    fs::create_directories(outside);
    karstkit::MemberWriter writer(karstkit::RealDisk(), dir_);
    const std::size_t count = karstkit::MemberWriter::kOpenFolders + 3;
    for (std::size_t i = 0; i < count; ++i) {
        ASSERT_TRUE(writer.WriteFile(dir_ / "st01" / std::to_string(i) / "a.bin", Bytes{1})) << i;
    }
    // Folder 0 was closed long ago; in its place now stands a link.
    fs::rename(dir_ / "st01" / "0", dir_ / "zero");
    fs::create_directory_symlink(outside, dir_ / "st01" / "0");
    EXPECT_FALSE(writer.WriteFile(dir_ / "st01" / "0" / "b.bin", Bytes{2}));
    EXPECT_EQ(writer.Link(), dir_ / "st01" / "0");
    EXPECT_TRUE(fs::is_empty(outside));
    // The last one is still open: written into where it now stands.
    const std::string last = std::to_string(count - 1);
    fs::rename(dir_ / "st01" / last, dir_ / "last");
    EXPECT_TRUE(writer.WriteFile(dir_ / "st01" / last / "b.bin", Bytes{3}));
    EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "last" / "b.bin") == Bytes{3});

}
#endif

#ifdef _WIN32
// Windows names files by path: a folder the writer holds open, and every folder it was
// opened from, cannot be moved away or removed meanwhile, so no link or junction can
// take its place.
TEST_F(DiskTest, AFolderHeldOpenCannotBeMovedAwayOrRemoved) {
    karstkit::MemberWriter writer(karstkit::RealDisk(), dir_);
    ASSERT_TRUE(writer.MakeFolder(dir_ / "st01" / "mesh"));
    for (const fs::path& folder : {dir_ / "st01" / "mesh", dir_ / "st01"}) {
        std::error_code error;
        fs::rename(folder, dir_ / "moved", error);
        EXPECT_TRUE(error) << folder << " was moved away";
    }
    EXPECT_FALSE(RemoveDirectoryW((dir_ / "st01" / "mesh").c_str())) << "the empty open folder was removed";
    EXPECT_TRUE(writer.WriteFile(dir_ / "st01" / "mesh" / "a.bin", Bytes{1}));
    EXPECT_EQ(Names(), (std::vector<std::string>{"st01", "st01/mesh", "st01/mesh/a.bin"}));
}
#endif

TEST_F(DiskTest, ArchiveInputReadsTheSameInOrderOutOfOrderAndAcrossChunks) {
    const Bytes all = Pattern(2 * karstkit::kChunkSize + 1000);
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "a.bin", all));
    auto file = karstkit::InputFile::Open(karstkit::RealDisk(), dir_ / "a.bin");
    ASSERT_TRUE(file);
    karstkit::ArchiveInput input(std::move(*file));
    struct Piece { std::uint64_t offset; std::size_t size; };
    for (const auto& p : {Piece{0, 10}, Piece{10, karstkit::kChunkSize}, Piece{5, 20}, Piece{2 * karstkit::kChunkSize, 1000},
                          Piece{karstkit::kChunkSize - 3, 6}, Piece{100, karstkit::kChunkSize + 7},
                          // Three runs of members taken in turn, then one read spanning two windows.
                          Piece{1000, 100}, Piece{300000, 100}, Piece{500000, 100}, Piece{1100, 100},
                          Piece{300100, 100}, Piece{500100, 100}, Piece{1200, 50}, Piece{300200, 7},
                          Piece{1150, 300000}}) {
        Bytes got(p.size);
        ASSERT_TRUE(input.ReadAt(p.offset, got)) << p.offset;
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + static_cast<std::ptrdiff_t>(p.offset))) << p.offset;
    }
    Bytes past(2);
    EXPECT_FALSE(input.ReadAt(all.size() - 1, past));  // one byte is left, not two
}

// Runs the rest of a test in `folder` (every test runs in a process of its own).
class InFolder {
public:
    explicit InFolder(const fs::path& folder) : old_(fs::current_path()) { fs::current_path(folder); }
    ~InFolder() { fs::current_path(old_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

private:
    fs::path old_;
};

// A member copied out of an archive that fails is absent (only a run killed outright
// leaves one cut short, under the extraction's marker), and a failure names what
// failed: the archive's own message for a read, the member for a write. A large member
// is copied inside the system; where that is refused, also half-way, the copy goes on
// by reading and writing.
TEST_F(DiskTest, AnExtractedMemberIsCompleteOrAbsent) {
    const std::size_t size = karstkit::kChunkSize + 2 * karstkit::kKernelCopyMinimum + 5;  // over two reads
    const Bytes archive = Pattern(size + 2000);
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "a.evd", archive));
    const InFolder inScratch(dir_);  // member paths are relative to the working folder
    const karstkit::Error readFailed(karstkit::ErrorKind::kCannotRead, "a.evd", "Couldn't read EVD file a.evd");
    struct Case {
        Fault fault;
        int skip;
        std::string message;
    };
    for (const auto& c : {Case{Fault::kRead, 0, "Couldn't read EVD file a.evd"},
                          Case{Fault::kRead, 1, "Couldn't read EVD file a.evd"},  // in the middle of the member
                          Case{Fault::kWrite, 0, "Couldn't write output file st01\\a.bin"},
                          Case{Fault::kCreate, 0, "Couldn't write output file st01\\a.bin"},
                          Case{Fault::kCopy, 0, ""}, Case{Fault::kNone, 0, ""}}) {
        FaultDisk disk(c.fault, c.skip);
        auto file = karstkit::InputFile::Open(disk, dir_ / "a.evd");
        ASSERT_TRUE(file);
        karstkit::ArchiveInput input(std::move(*file));
        std::string message;
        try {
            karstkit::MemberWriter writer(disk);
            karstkit::ExtractFile(writer, input, {.path = "st01\\a.bin", .offset = 1000, .copied = size}, readFailed);
        } catch (const karstkit::Error& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message) << karstkit::testing::FaultName(c.fault);
        EXPECT_EQ(disk.Failed(), c.fault != Fault::kNone) << karstkit::testing::FaultName(c.fault);
        const auto member = karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "st01" / "a.bin");
        if (c.message.empty()) {
            EXPECT_TRUE(member && *member == Bytes(archive.begin() + 1000, archive.begin() + 1000 + size))
                << karstkit::testing::FaultName(c.fault);
        } else {
            EXPECT_FALSE(member) << karstkit::testing::FaultName(c.fault);
        }
        fs::remove(dir_ / "st01" / "a.bin");
    }
    EXPECT_EQ(Names(), (std::vector<std::string>{"a.evd", "st01"}));
}

// An extraction writes its folders, its marker, its header, its members and then its
// index, and removes the marker last: a run stopped at any output leaves the marker
// and no index, and the hooks come between the steps in that order.
TEST_F(DiskTest, AnExtractionWritesItsIndexLastUnderItsMarker) {
    const Bytes archive = Pattern(64);
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "st01.evd", archive));
    const InFolder inScratch(dir_);
    const Bytes header{9, 8, 7};
    karstkit::Extraction extraction{.archiveName = "st01.evd",
                                    .folder = "st01",
                                    .indexPath = "st01.idx",
                                    .markerPath = ".st01.idx.unfinished",
                                    .indexText = "FileCount = 2\n",
                                    .header = karstkit::ExtractedFile{.path = "st01\\st01.hdr", .content = header},
                                    .members = {{.path = "st01\\a\\x.bin", .offset = 10, .copied = 5, .zeros = 2},
                                                {.path = "st01\\b.bin", .offset = 40, .copied = 3}},
                                    .counted = 1};
    const std::vector<std::string> folders{"st01", "st01/a"};
    const std::vector<std::string> all{"st01/a/x.bin", "st01/b.bin", "st01/st01.hdr", "st01.idx"};
    struct Case {
        int skip;             // the creation that fails: the marker's, the header's, a member's, the index's
        std::string message;  // empty: the extraction completes
        std::size_t written;  // how many of `all` in the order written (header, members, index) stand
        std::string events;
    };
    for (const auto& c : {Case{0, "Couldn't write output file st01.idx", 0, ""},
                          Case{1, "Couldn't write output file st01\\st01.hdr", 0, ""},
                          Case{2, "Couldn't write output file st01\\a\\x.bin", 1, "header before0 "},
                          Case{3, "Couldn't write output file st01\\b.bin", 2,
                               "header before0 stored0 counted before1 "},
                          Case{4, "Couldn't write output file st01.idx", 3,
                               "header before0 stored0 counted before1 stored1 members "},
                          Case{-1, "", 4, "header before0 stored0 counted before1 stored1 members "}}) {
        FaultDisk disk(c.skip < 0 ? Fault::kNone : Fault::kCreate, c.skip);
        auto file = karstkit::InputFile::Open(disk, "st01.evd");
        ASSERT_TRUE(file);
        karstkit::ArchiveInput input(std::move(*file));
        std::string events;
        const karstkit::ExtractionHooks hooks{
            .headerStored = [&] { events += "header "; },
            .beforeMember = [&](std::size_t i) { events += "before" + std::to_string(i) + " "; },
            .memberStored = [&](std::size_t i) { events += "stored" + std::to_string(i) + " "; },
            .countedStored = [&] { events += "counted "; },
            .membersStored = [&] { events += "members "; },
        };
        const karstkit::Error readFailed(karstkit::ErrorKind::kCannotRead, "st01.evd", "Couldn't read st01.evd");
        std::string message;
        try {
            karstkit::WriteExtraction(disk, karstkit::Console::Silent(), input, extraction, hooks,
                                      {.readFailed = readFailed});
        } catch (const karstkit::Error& error) {
            message = error.what();
        }
        EXPECT_EQ(message, c.message) << c.skip;
        EXPECT_EQ(events, c.events) << c.skip;
        // In the order written: the header, the members, the index (which goes last).
        const std::vector<std::string> order{"st01/st01.hdr", "st01/a/x.bin", "st01/b.bin", "st01.idx"};
        std::vector<std::string> expected{"st01.evd"};
        expected.insert(expected.end(), folders.begin(), folders.end());
        expected.insert(expected.end(), order.begin(), order.begin() + static_cast<std::ptrdiff_t>(c.written));
        // The marker stands from its creation on until the index is in place.
        if (c.skip > 0) expected.push_back(".st01.idx.unfinished");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(), expected) << c.skip;
        if (c.message.empty()) {
            EXPECT_EQ(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "st01" / "a" / "x.bin"),
                      (Bytes{11, 12, 13, 14, 15, 0, 0}));
            EXPECT_EQ(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "st01" / "st01.hdr"), header);
        }
        for (const auto& name : all) fs::remove(dir_ / name);
        fs::remove(dir_ / ".st01.idx.unfinished");
    }
}

TEST_F(DiskTest, AnExtractionMarkerStaysUntilTheExtractionFinishes) {
    const fs::path marker = karstkit::UnfinishedMarkerFor(dir_ / "st01.idx");
    EXPECT_EQ(marker.filename(), ".st01.idx.unfinished");
    // The plans name it as text ('\' between folders): the same file on the host.
    for (const std::string index : {"st01.idx", "a\\b.idx"}) {
        EXPECT_EQ(karstkit::ToHostPath(karstkit::UnfinishedMarkerPath(index)), karstkit::UnfinishedMarkerFor(*karstkit::ToHostPath(index)))
            << index;
    }
    karstkit::MemberWriter writer(karstkit::RealDisk());
    karstkit::ExtractionMarker extraction(writer, marker);
    ASSERT_TRUE(extraction.Begin());
    EXPECT_TRUE(karstkit::ExtractionMarker::Present(karstkit::RealDisk(), marker));
    ASSERT_TRUE(extraction.Finish());
    EXPECT_FALSE(karstkit::ExtractionMarker::Present(karstkit::RealDisk(), marker));
    EXPECT_TRUE(Names().empty());
}

}  // namespace
