#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fault_disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/package_files.hpp"
#include "karstkit_test.hpp"
#include "package_names.hpp"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
namespace mod = karstkit::mod;
using karstkit::Error;
using karstkit::ErrorKind;
using karstkit::RealDisk;
using karstkit::test::Bytes;
using karstkit::test::ScratchDir;
using karstkit::test::ToBytes;

namespace {

// The kind and message of the error `run` throws; kOther and "" when none.
template <class Run>
std::pair<ErrorKind, std::string> Refusal(Run&& run) {
    try {
        run();
    } catch (const Error& error) {
        return {error.Kind(), error.what()};
    }
    return {ErrorKind::kOther, ""};
}

}  // namespace

TEST(PackageNames, EachNameIsOneBothWindowsAndPosixFoldersTake) {
    for (const char* name : {"manifest.txt", "members/st01/m\xC3\xBC.bin", "a b/.hidden", "x.y.z", "COM0", "a..b"}) {
        EXPECT_NO_THROW(mod::CheckPackageName(name)) << name;
    }
    struct Case {
        std::string name;
        const char* reason;
    };
    const std::string longPart(256, 'a');
    std::string deep;
    for (int i = 0; i < 65; ++i) deep += "d/";
    for (const Case& c : {Case{"", "an empty file name"},
                          Case{"/etc/passwd", "is absolute"},
                          Case{"..", "climbs out"},
                          Case{"members/../../x", "climbs out"},
                          Case{"a//b", "empty or \".\" folder"},
                          Case{"./a", "empty or \".\" folder"},
                          Case{"a/", "empty or \".\" folder"},
                          Case{"a\\..\\b", "holds a '\\'"},
                          Case{"C:/x", "Windows cannot"},
                          Case{"members/con.bin", "Windows cannot"},
                          Case{"name. ", "Windows cannot"},
                          Case{"a?b", "Windows cannot"},
                          Case{std::string("a\x01"
                                           "b"),
                               "control character"},
                          Case{"caf\xE9", "not UTF-8"},
                          Case{longPart, "too long for a folder"},
                          Case{deep + "x", "too many folders deep"}}) {
        const auto [kind, message] = Refusal([&] { mod::CheckPackageName(c.name); });
        EXPECT_EQ(kind, ErrorKind::kReason) << c.name;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
    // Messages show control bytes and bytes outside UTF-8 escaped.
    EXPECT_EQ(mod::QuotedName("a\x01\xC3\xA9"), "\"a\\x01\xC3\xA9\"");
    EXPECT_EQ(mod::QuotedName("caf\xE9"), "\"caf\\xE9\"");
}

TEST(PackageNames, TwoNamesAreNeverOneFileOrAFileAndAFolder) {
    std::vector<std::string> fine{"b", "a/x", "A/y", "ab"};
    mod::SortAndCheckDistinct(fine);
    EXPECT_EQ(fine, (std::vector<std::string>{"A/y", "a/x", "ab", "b"}));
    struct Case {
        std::vector<std::string> names;
        const char* reason;
    };
    for (const Case& c : {Case{{"a", "a"}, "twice"},
                          Case{{"Manifest.txt", "manifest.TXT"}, "another letter case"},
                          Case{{"a", "a/b"}, "both a file and a folder"},
                          Case{{"m/A", "M/a/b"}, "both a file and a folder"}}) {
        std::vector<std::string> names = c.names;
        const auto [kind, message] = Refusal([&] { mod::SortAndCheckDistinct(names); });
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.names.front() << ": " << message;
    }
}

TEST(PackageFolder, ListsEveryFileBelowItSortedAndReadsThem) {
    ScratchDir dir;
    dir.WriteText("mod/manifest.txt", "karstmod 1\r\n");
    dir.Write("mod/members/st01/b.bin", Bytes{1, 2, 3});
    dir.Write("mod/members/a.bin", Bytes{});
    dir.Write("mod/members/st01/deeper/c.bin", Bytes(1000, 7));
    fs::create_directories(dir / "mod/empty/folder");
    // The package's name with a separator at its end, as a shell's completion gives it.
    const auto package = mod::OpenPackage(RealDisk(), (dir / "mod").string() + "/");
    EXPECT_EQ(package->Names(), (std::vector<std::string>{"manifest.txt", "members/a.bin", "members/st01/b.bin",
                                                          "members/st01/deeper/c.bin"}));
    EXPECT_EQ(package->SizeOf("members/st01/deeper/c.bin"), 1000u);
    EXPECT_EQ(package->Read("members/st01/b.bin"), (Bytes{1, 2, 3}));
    EXPECT_EQ(package->Read("members/a.bin"), Bytes{});
    EXPECT_EQ(package->Read("manifest.txt"), ToBytes("karstmod 1\r\n"));
    for (const char* absent : {"members", "members/st01/B.bin", "nothing"}) {
        EXPECT_EQ(Refusal([&] { package->Read(absent); }).first, ErrorKind::kMalformed) << absent;
        EXPECT_EQ(Refusal([&] { package->SizeOf(absent); }).first, ErrorKind::kMalformed) << absent;
    }
}

TEST(PackageFolder, AFileThatChangedSinceItWasListedIsNotReadAsIfWhole) {
    ScratchDir dir;
    dir.Write("mod/grows.bin", Bytes{1, 2});
    dir.Write("mod/shrinks.bin", Bytes{1, 2});
    const auto package = mod::OpenPackage(RealDisk(), dir / "mod");
    dir.Write("mod/grows.bin", Bytes{1, 2, 3});
    dir.Write("mod/shrinks.bin", Bytes{1});
    EXPECT_EQ(Refusal([&] { package->Read("grows.bin"); }),
              std::pair(ErrorKind::kChanged, "Mod package " + karstkit::ShownPath(dir / "mod") +
                                                 " changed while it was read (its file \"grows.bin\")"));
    EXPECT_EQ(Refusal([&] { package->Read("shrinks.bin"); }),
              std::pair(ErrorKind::kCannotRead,
                        "Couldn't read \"shrinks.bin\" from mod package " + karstkit::ShownPath(dir / "mod")));
}

TEST(PackageFolder, RefusesWhatCannotBeUnpackedAsIsElsewhere) {
    struct Case {
        const char* name;
        std::vector<const char*> files;
        const char* reason;
    };
    for (const Case& c : {Case{"one name in two letter cases", {"mod/a.bin", "mod/A.bin"}, "another letter case"},
                          Case{"a file and a folder in two letter cases", {"mod/m/x", "mod/M"}, "file and a folder"},
                          Case{"a name Windows cannot take", {"mod/aux.bin"}, "Windows cannot"},
                          Case{"a backslash", {"mod/a\\b"}, "holds a '\\'"}}) {
        if (karstkit::test::kWindows) break;  // Windows itself cannot hold these folders
        ScratchDir dir;
        for (const char* file : c.files) dir.Write(file, Bytes{1});
        const auto [kind, message] = Refusal([&] { mod::OpenPackage(RealDisk(), dir / "mod"); });
        EXPECT_EQ(kind, ErrorKind::kMalformed) << c.name;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
}

#if !defined(_WIN32)
TEST(PackageFolder, RefusesLinksAndSpecialFilesAnywhereInIt) {
    struct Case {
        const char* name;
        void (*make)(const fs::path& mod);
    };
    for (const Case& c : {Case{"a link to a file outside",
                               [](const fs::path& mod) { fs::create_symlink("/etc/passwd", mod / "members/x.bin"); }},
                          Case{"a link to a folder",
                               [](const fs::path& mod) { fs::create_directory_symlink("/etc", mod / "members/etc"); }},
                          Case{"a dangling link", [](const fs::path& mod) { fs::create_symlink("nowhere", mod / "x"); }},
                          Case{"a named pipe", [](const fs::path& mod) { ::mkfifo((mod / "members/p").c_str(), 0600); }}}) {
        ScratchDir dir;
        dir.WriteText("mod/manifest.txt", "x");
        dir.WriteText("mod/members/a.bin", "x");
        c.make(dir / "mod");
        const auto [kind, message] = Refusal([&] { mod::OpenPackage(RealDisk(), dir / "mod"); });
        EXPECT_EQ(kind, ErrorKind::kMalformed) << c.name;
        EXPECT_NE(message.find("a link or a special file"), std::string::npos) << c.name << ": " << message;
    }
    // The package named on the command line may itself be reached through a link.
    ScratchDir dir;
    dir.WriteText("mod/manifest.txt", "x");
    fs::create_directory_symlink(dir / "mod", dir / "link");
    EXPECT_EQ(mod::OpenPackage(RealDisk(), dir / "link")->Names(), std::vector<std::string>{"manifest.txt"});
}
#endif

TEST(PackageFolder, FailuresOfTheDiskAreToldAsSuch) {
    ScratchDir dir;
    dir.WriteText("mod/manifest.txt", "x");
    dir.WriteText("mod/members/a.bin", "x");
    using karstkit::testing::Fault;
    using karstkit::testing::FaultDisk;
    struct Case {
        Fault fault;
        int skip;
        ErrorKind kind;
        const char* message;
    };
    // The package's own listing failing leaves nothing to tell it from a missing one.
    for (const Case& c : {Case{Fault::kList, 0, ErrorKind::kCannotOpen, "Couldn't open mod package"},
                          Case{Fault::kList, 1, ErrorKind::kCannotRead, "Couldn't read \"members\" from mod package"},
                          Case{Fault::kOpenRead, 0, ErrorKind::kCannotRead, "Couldn't read \"manifest.txt\" from mod package"},
                          Case{Fault::kRead, 0, ErrorKind::kCannotRead, "Couldn't read \"manifest.txt\" from mod package"}}) {
        FaultDisk disk(c.fault, c.skip);
        const auto [kind, message] = Refusal([&] { mod::OpenPackage(disk, dir / "mod")->Read("manifest.txt"); });
        EXPECT_EQ(kind, c.kind) << karstkit::testing::FaultName(c.fault) << " " << c.skip;
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(Package, NeitherAFolderNorAZipIsNotOpened) {
    ScratchDir dir;
    dir.WriteText("mod.txt", "x");
    for (const char* name : {"mod.txt", "missing"}) {
        const auto [kind, message] = Refusal([&] { mod::OpenPackage(RealDisk(), dir / name); });
        EXPECT_EQ(kind, ErrorKind::kCannotOpen) << name;
        EXPECT_NE(message.find("not a folder or a .zip file"), std::string::npos) << message;
    }
}
