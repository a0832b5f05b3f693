#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <tuple>
#include <string>
#include <vector>

#include "fault_disk.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/package_files.hpp"
#include "karstkit_test.hpp"
#include "package_names.hpp"
#include "zip_builder.hpp"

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
using karstkit::test::BuildZip;
using karstkit::test::ToBytes;
using karstkit::test::ZipEntry;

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
    // A name beyond ASCII comes back as UTF-8 text, whatever the host's own names are.
    dir.Write(karstkit::test::Utf8Path("mod/members/\xC3\xA9t\xC3\xA9.bin"), Bytes{4});
    fs::create_directories(dir / "mod/empty/folder");
    // The package's name with a separator at its end, as a shell's completion gives it.
    const auto package = mod::OpenPackage(RealDisk(), (dir / "mod").string() + "/");
    EXPECT_EQ(package->Names(), (std::vector<std::string>{"manifest.txt", "members/a.bin", "members/st01/b.bin",
                                                          "members/st01/deeper/c.bin", "members/\xC3\xA9t\xC3\xA9.bin"}));
    EXPECT_EQ(package->Read("members/\xC3\xA9t\xC3\xA9.bin"), Bytes{4});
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

namespace {

// Every file of the package with its bytes, in the order of its names.
std::vector<std::pair<std::string, Bytes>> Contents(const mod::PackageFiles& package) {
    std::vector<std::pair<std::string, Bytes>> contents;
    for (const std::string& name : package.Names()) {
        EXPECT_EQ(package.SizeOf(name), package.Read(name).size()) << name;
        contents.emplace_back(name, package.Read(name));
    }
    return contents;
}

}  // namespace

TEST(PackageZip, GivesTheFolderItWasMadeFromWithOrWithoutThatFolderAtItsRoot) {
    const Bytes manifest = ToBytes("karstmod 1\r\n");
    const Bytes member(30000, 5);
    const std::vector<std::pair<std::string, Bytes>> expected{
        {"manifest.txt", manifest}, {"members/empty.bin", {}}, {"members/st01/m\xC3\xBC.bin", member}};
    struct Case {
        const char* name;
        const char* file;
        std::vector<ZipEntry> entries;
    };
    for (const Case& c : {
             Case{"the folder at the root, with folder entries",
                  "mod.zip",
                  {ZipEntry("mod/"), ZipEntry("mod/manifest.txt", manifest).Deflated(), ZipEntry("mod/members/"),
                   ZipEntry("mod/members/empty.bin"), ZipEntry("mod/members/st01/m\xC3\xBC.bin", member).Deflated().Utf8()}},
             Case{"its files at the root, stored",
                  "MOD.ZIP",
                  {ZipEntry("members/st01/m\xC3\xBC.bin", member).Utf8(), ZipEntry("manifest.txt", manifest),
                   ZipEntry("members/empty.bin")}},
         }) {
        ScratchDir dir;
        dir.Write(c.file, BuildZip(c.entries).bytes);
        EXPECT_EQ(Contents(*mod::OpenPackage(RealDisk(), dir / c.file)), expected) << c.name;
    }
    // Only a folder that holds every name is dropped.
    ScratchDir dir;
    dir.Write("two.zip", BuildZip({ZipEntry("a/x", Bytes{1}), ZipEntry("b/y", Bytes{2})}).bytes);
    EXPECT_EQ(mod::OpenPackage(RealDisk(), dir / "two.zip")->Names(), (std::vector<std::string>{"a/x", "b/y"}));
    dir.Write("empty.zip", BuildZip({}).bytes);
    EXPECT_TRUE(mod::OpenPackage(RealDisk(), dir / "empty.zip")->Names().empty());
}

TEST(PackageZip, RefusesWhatWouldLeaveThePackageOrClashBeforeAnyFileIsRead) {
    struct Case {
        const char* name;
        std::vector<ZipEntry> entries;
        const char* reason;
    };
    for (const Case& c : {
             Case{"a name that climbs out", {ZipEntry("m.txt"), ZipEntry("../../evil.bin")}, "climbs out"},
             Case{"a name that climbs out below the root folder", {ZipEntry("mod/../../evil.bin")}, "climbs out"},
             Case{"an absolute name", {ZipEntry("/etc/evil")}, "is absolute"},
             Case{"a drive", {ZipEntry("C:/evil")}, "Windows cannot"},
             Case{"a backslash", {ZipEntry("mod\\..\\evil")}, "holds a '\\'"},
             Case{"one name twice", {ZipEntry("a"), ZipEntry("b"), ZipEntry("a")}, "twice"},
             Case{"one name in two letter cases", {ZipEntry("mod/A.bin"), ZipEntry("mod/a.bin")}, "letter case"},
             Case{"a file where a folder entry is", {ZipEntry("x/"), ZipEntry("X")}, "file and a folder"},
             Case{"a link", {ZipEntry("m.txt"), ZipEntry("l", ToBytes("/etc/passwd")).UnixMode(0120777)}, "link"},
         }) {
        ScratchDir dir;
        dir.Write("p.zip", BuildZip(c.entries).bytes);
        const auto [kind, message] = Refusal([&] { mod::OpenPackage(RealDisk(), dir / "p.zip"); });
        EXPECT_EQ(kind, ErrorKind::kMalformed) << c.name;
        EXPECT_NE(message.find("Malformed mod package " + karstkit::ShownPath(dir / "p.zip") + " ("), std::string::npos)
            << c.name << ": " << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << c.name << ": " << message;
    }
}

TEST(PackageZip, AFileThatDoesNotInflateIsRefusedByNameAndTheOthersStillRead) {
    ScratchDir dir;
    auto zip = BuildZip({ZipEntry("good.txt", ToBytes("good")), ZipEntry("bad.bin", Bytes(100, 1)).Deflated()});
    zip.bytes[zip.local[1] + 30 + 7 + 1] ^= 0xFF;  // in bad.bin's deflate stream
    dir.Write("p.zip", zip.bytes);
    const auto package = mod::OpenPackage(RealDisk(), dir / "p.zip");
    const auto [kind, message] = Refusal([&] { package->Read("bad.bin"); });
    EXPECT_EQ(kind, ErrorKind::kMalformed);
    EXPECT_NE(message.find("(\"bad.bin\": an entry "), std::string::npos) << message;
    EXPECT_EQ(package->Read("good.txt"), ToBytes("good"));
}

TEST(PackageZip, FailuresOfTheDiskAreToldAsSuch) {
    ScratchDir dir;
    dir.Write("p.zip", BuildZip({ZipEntry("manifest.txt", ToBytes("x"))}).bytes);
    using karstkit::testing::Fault;
    using karstkit::testing::FaultDisk;
    for (const auto& [fault, kind, text] : {std::tuple{Fault::kOpenRead, ErrorKind::kCannotOpen, "Couldn't open mod package"},
                                            std::tuple{Fault::kRead, ErrorKind::kCannotRead, "Couldn't read mod package"}}) {
        FaultDisk disk(fault);
        const auto [thrown, message] = Refusal([&] { mod::OpenPackage(disk, dir / "p.zip")->Read("manifest.txt"); });
        EXPECT_EQ(thrown, kind) << karstkit::testing::FaultName(fault);
        EXPECT_NE(message.find(text), std::string::npos) << message;
    }
}

#if !defined(_WIN32)
// Zips made by another writer than this toolkit's tests: Python's zipfile, where the
// machine has Python, in the ways it writes them (stored, deflated, zip64 fields, data
// descriptors when it writes to a stream it cannot seek), each read the same as the
// folder it was made from.
TEST(PackageZip, ReadsZipsThatPythonWritesAsTheFolderTheyWereMadeFrom) {
    if (std::system("python3 -c 'import zipfile, zlib' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    ScratchDir dir;
    dir.WriteText("mod/manifest.txt", "karstmod 1\r\n");
    dir.Write("mod/members/st01/a.bin", Bytes(70000, 9));
    dir.Write("mod/members/empty.bin", Bytes{});
    dir.Write(karstkit::test::Utf8Path("mod/members/\xE6\x97\xA5\xC3\xA9.bin"), Bytes{1, 2, 3});
    const std::string script = R"(
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
def files():
    for folder, _, names in os.walk(root):
        for name in sorted(names):
            path = os.path.join(folder, name)
            yield path, os.path.relpath(path, os.path.dirname(root))
for label, method, rooted in (("stored", zipfile.ZIP_STORED, True), ("deflated", zipfile.ZIP_DEFLATED, False)):
    with zipfile.ZipFile(os.path.join(out, label + ".zip"), "w", method) as z:
        for path, name in files():
            z.write(path, name if rooted else name.split("/", 1)[1])
with zipfile.ZipFile(os.path.join(out, "zip64.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    for path, name in files():
        with open(path, "rb") as f, z.open(name, "w", force_zip64=True) as w:
            w.write(f.read())
class Stream:
    def __init__(self, f): self.f = f
    def write(self, b): return self.f.write(b)
    def flush(self): self.f.flush()
with open(os.path.join(out, "streamed.zip"), "wb") as f:
    with zipfile.ZipFile(Stream(f), "w", zipfile.ZIP_DEFLATED) as z:
        for path, name in files():
            with open(path, "rb") as r:
                z.writestr(name, r.read())
)";
    dir.WriteText("make.py", script);
    ASSERT_EQ(std::system(("python3 '" + (dir / "make.py").string() + "' '" + (dir / "mod").string() + "' '" +
                           dir.path().string() + "'")
                              .c_str()),
              0);
    const auto expected = Contents(*mod::OpenPackage(RealDisk(), dir / "mod"));
    ASSERT_EQ(expected.size(), 4u);
    for (const char* zip : {"stored.zip", "deflated.zip", "zip64.zip", "streamed.zip"}) {
        EXPECT_EQ(Contents(*mod::OpenPackage(RealDisk(), dir / zip)), expected) << zip;
    }
}
#endif
