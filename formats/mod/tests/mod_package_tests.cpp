// Mod packages: the manifest reads back as written and refuses what is not one; the
// member changes between two extractions, put into the first, rebuild the second.

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "karstkit/mod_package.hpp"
#include "karstkit/mod_state.hpp"
#include "pack_samples.hpp"
#include "udas_samples.hpp"

using namespace karstkit;
using namespace karstkit::mod;

namespace {

// A distinct hash per number, built from n and its complement, so H(1) and H(2) differ in both
// halves.
Hash H(std::uint64_t n) { return {n, ~n}; }

// One archive with a member replaced, one added (no expected hash) and one removed (no new hash,
// no data), plus one added loose file that shares the first member's data file and hash.
Package SamplePackage() {
    Package package;
    package.name = "Green hats & more";
    ArchiveChanges archive{"sound/Stage01.udas", Format::kUdas, {}};
    archive.members.push_back({"Stage01\\0001.bin", H(1), H(2), 7, "member-0001.bin"});
    archive.members.push_back({"Stage01\\new file.bin", std::nullopt, H(3), 0, "member-0002.bin"});
    archive.members.push_back({"Stage01\\0002.bin", H(4), std::nullopt, 0, ""});
    package.archives.push_back(archive);
    package.files.push_back({"readme for players.txt", std::nullopt, H(2), 7, "member-0001.bin"});
    return package;
}

}  // namespace

TEST(Manifest, ReadsBackAsWrittenInCrLfLines) {
    const Package package = SamplePackage();
    const std::string text = ManifestText(package);
    // The version line comes first, then the name, then each archive's format and path, all CR LF
    // ended.
    EXPECT_TRUE(text.starts_with("karstmod package 1\r\nname Green hats & more\r\narchive udas sound/Stage01.udas\r\n"));
    // Every line the writer puts out carries content, so there is never a blank line.
    EXPECT_EQ(text.find("\r\n\r\n"), std::string::npos);
    const Package back = ParseManifest(text);
    EXPECT_EQ(ManifestText(back), text);
    ASSERT_EQ(back.archives.size(), 1u);
    EXPECT_EQ(back.archives[0].members[1].path, "Stage01\\new file.bin");
    EXPECT_FALSE(back.archives[0].members[1].expected);
    // A change with no new hash reads back as a removal.
    EXPECT_TRUE(back.archives[0].members[2].Removes());
    // A byte order mark that Notepad puts first, and LF line ends, are read as well.
    std::string edited = "\xEF\xBB\xBF" + text;
    // Removing every CR turns CR LF into LF; the parse must still write back the original text.
    std::erase(edited, '\r');
    EXPECT_EQ(ManifestText(ParseManifest(edited)), text);
}

TEST(Manifest, RefusesWhatIsNotAPackageWithItsLine) {
    const std::string head = "karstmod package 1\r\nname m\r\n";
    const std::string hash = HashText(H(9));
    // A put line with no expected hash, a new hash, size 3 and a data file; each case appends the
    // member path after the trailing space.
    const std::string put = "put - " + hash + " 3 member-0001.bin ";
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "line 0: not a karstmod package"},
        {"karstmod package 2\r\nname m\r\n", "line 1: a package of another version (karstmod package 2)"},
        {"karstmod package 1\r\n", "line 1: no name line"},
        {head + "archive udas ../x.udas\r\n", "line 3: \"../x.udas\" is not a path inside the folder"},
        {head + "archive udas /abs/x.udas\r\n", "is not a path inside the folder"},
        {head + "archive udas C:/x.udas\r\n", "line 3: \"C:/x.udas\" is not a"},
        {head + "archive udas a\\x.udas\r\n", "is not a path inside the folder"},
        {head + "archive udas x.evd\r\n", "\"x.evd\" is not the name of a udas archive"},
        {head + "archive zip x.udas\r\n", "\"zip\" is not a format"},
        {head + "archive udas x.udas\r\narchive udas X.UDAS\r\n", "line 4: \"X.UDAS\" is named twice"},
        {head + put + "a\r\n", "line 3: a change before its archive"},
        {head + "archive udas x.udas\r\n" + put + "x\\..\\..\\evil\r\n", "is not a path inside the folder"},
        {head + "archive udas x.udas\r\n" + put + "x\\CON\r\n", "is not a name Windows takes"},
        {head + "archive udas x.udas\r\nput - " + hash + " 3 ../../etc/passwd x\\a\r\n", "is not a data file name"},
        {head + "archive udas x.udas\r\nput - " + hash + " 99999999999999999999 member-0001.bin x\\a\r\n",
         "is not a size"},
        {head + "archive udas x.udas\r\nput - zz 3 member-0001.bin x\\a\r\n", "\"zz\" is not a hash"},
        {head + "archive udas x.udas\r\ndelete - x\\a\r\n", "a deletion names no hash"},
        {head + "archive udas x.udas\r\n" + put + "x\\a\r\n" + put + "X\\A\r\n", "line 5: \"X\\A\" is named twice"},
        {head + "archive udas x.udas\r\n" + put + "x\\a\r\nput - " + hash + " 4 member-0001.bin x\\b\r\n",
         "\"member-0001.bin\" holds two contents"},
        {head + "files\r\n" + put + ".karstmod/state.txt\r\n", "is karstmod's own folder"},
        {head + "files\r\n" + put + "a", "line 4: the line has no line end"},
        {head + "files\r\narchive udas x.udas\r\n", "an archive after the files"},
        {head + "name\x01\r\n", "line 3: the line holds a control character"},
        {head + "archive udas x.udas\r\n" + std::string(9000, 'a') + "\r\n", "line 4: the line is too long"},
        {head + "archive udas x.udas\r\nmove x\\a\r\n", "\"move\" is not a change"},
    };
    // Every case must throw a kMalformed Error whose message holds the expected piece; a parse
    // that succeeds fails the test.
    for (const auto& c : cases) {
        try {
            ParseManifest(c.text);
            ADD_FAILURE() << "taken: " << c.text.substr(0, 200);
        } catch (const Error& error) {
            EXPECT_EQ(error.Kind(), ErrorKind::kMalformed);
            EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what() << " / " << c.reason;
        }
    }
}

TEST(Hashes, AreXxh3With128BitsInHex) {
    // XXH3-128 of no bytes, as xxhsum -H2 prints it.
    EXPECT_EQ(HashText(HashOf({})), "99aa06d3014798d86001c324468d497f");
    EXPECT_EQ(ParseHash(HashText(H(77))), H(77));
    // One hex digit short of 32 is refused.
    EXPECT_FALSE(ParseHash("99aa06d3014798d86001c324468d497"));
    // The data file number is padded to four digits.
    EXPECT_EQ(DataName(12), "member-0012.bin");
    EXPECT_TRUE(IsDataName("member-0012.bin"));
    EXPECT_FALSE(IsDataName("member-.bin"));
}

// The changes between two extractions, put into the first, give the second's archive
// back byte for byte; what the changes expect is checked against the archive's members.
TEST(MemberChanges, RebuildTheModdedArchive) {
    const std::string name = "Stage01.udas";
    // Six members; member 1 becomes 50 bytes of 0x41 and member 4 is emptied, so exactly two
    // members differ.
    const Bytes original = samples::MakeUdasSample({.members = 6, .bytes = 3000, .soundFlag = 0});
    auto first = members::Extract(Format::kUdas, name, original);
    members::Folder edited = first.files;
    edited.at(first.members[1]).assign(50, 0x41);
    edited.at(first.members[4]).clear();
    const Bytes modded = members::Rebuild(Format::kUdas, first, edited).bytes;
    const auto second = members::Extract(Format::kUdas, name, modded);

    // The emptied member shows as the second change, with size 0.
    std::vector<Change> changes = MemberChanges(first, second);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].path, first.members[1]);
    EXPECT_EQ(changes[0].expected, HashOf(first.files.at(first.members[1])));
    EXPECT_EQ(changes[1].size, 0u);
    EXPECT_FALSE(IndexChange(first, second));

    std::map<std::string, Bytes> data;
    // Data names are numbered from 1 in change order, each mapped to the member's bytes in the
    // modded archive.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        changes[i].data = DataName(i + 1);
        data[changes[i].data] = second.files.at(changes[i].path);
    }
    const DataSource source = [&](const std::string& file) { return data.at(file); };
    const ArchiveChanges archive{"sound/Stage01.udas", Format::kUdas, changes};
    // The layer carries archive changes and no file change; source serves data files from the map.
    const Layer layer{"m", &archive, nullptr, source};
    // Stacking onto the original gives the modded archive byte for byte.
    EXPECT_EQ(StackFile(archive.path, original, std::span(&layer, 1)), modded);
    // On the modded archive the changed members are as the mod wants them already;
    // on another, the first member the mod replaces is refused with both hashes.
    EXPECT_EQ(StackFile(archive.path, modded, std::span(&layer, 1)), modded);
    Bytes other = original;
    members::Folder otherFiles = first.files;
    otherFiles.at(first.members[1]).assign(3, 0x42);
    // other differs from the original only in member 1, now 3 bytes of 0x42, so the first change's
    // expected hash does not match.
    other = members::Rebuild(Format::kUdas, first, otherFiles).bytes;
    try {
        StackFile(archive.path, other, std::span(&layer, 1));
        ADD_FAILURE() << "taken";
    } catch (const Error& error) {
        EXPECT_EQ(std::string(error.what()), "member " + first.members[1] + " of sound/Stage01.udas is not the one the mod "
                                                 "replaces (expected " + HashText(*changes[0].expected) + ", found " +
                                                 HashText(HashOf(Bytes(3, 0x42))) + ")");
    }
    // PutChanges edits first itself; rebuilding it afterwards gives the modded bytes.
    PutChanges(first, changes, source);
    EXPECT_EQ(members::Rebuild(Format::kUdas, first, first.files).bytes, modded);

    // A data file of other bytes than the manifest gives is refused.
    data.at(changes[0].data).pop_back();
    EXPECT_THROW(PutChanges(first, changes, source), Error);
}

TEST(Overlaps, TellMembersChangedAlikeFromOnesChangedDifferently) {
    Package a = SamplePackage();
    Package b = SamplePackage();
    b.archives[0].path = "SOUND/stage01.udas";  // one archive under letter case
    // b's 0001.bin now aims at other bytes than a's, so that overlap is not alike.
    b.archives[0].members[0].hash = H(8);
    // b drops its removal of 0002.bin, leaving the replaced and the added member as the two
    // overlaps.
    b.archives[0].members.pop_back();
    b.files.clear();
    const auto overlaps = Overlaps(a, b);
    ASSERT_EQ(overlaps.size(), 2u);
    EXPECT_EQ(overlaps[0].path, "Stage01\\0001.bin");
    EXPECT_FALSE(overlaps[0].alike);
    EXPECT_TRUE(overlaps[1].alike);
    // A package against itself overlaps on its three members and its loose file.
    EXPECT_EQ(Overlaps(a, a).size(), 4u);
}

TEST(StateAndJournal, ReadBackAsWrittenAndRefuseDamage) {
    State state;
    state.next = 7;
    state.mods = {{"mod-1", "Green hats"}, {"mod-4", "Blue coats"}};
    // Each file is path, kept, written and size; the second has no kept name and no hash, written
    // back as "-".
    state.touched = {{"st01.evd", "original-2", H(5), 12}, {"extra/new file.txt", std::nullopt, std::nullopt, 0}};
    const std::string text = StateText(state);
    EXPECT_EQ(StateText(ParseState(text)), text);
    // The parsed state finds a mod by its name, not its id.
    EXPECT_EQ(ParseState(text).FindMod("Blue coats")->id, "mod-4");

    Journal journal;
    journal.committed = true;
    journal.prepared = {"mod-4.manifest.txt", "state-next.txt"};
    // Each step is path, keepFirst, result and kept name; the absent step needs none since it
    // neither keeps first nor restores.
    journal.steps = {{"st01.evd", true, Step::Result::kNew, "original-2"},
                     {"extra/new file.txt", false, Step::Result::kAbsent, std::nullopt},
                     {"sound/Stage01.udas", false, Step::Result::kOriginal, "original-3"}};
    journal.dropped = {"mod-1.manifest.txt"};
    const std::string journalText = JournalText(journal);
    EXPECT_EQ(JournalText(ParseJournal(journalText)), journalText);

    // Each text breaks one rule: a mod id of "-", a next that is no number, a path leaving the
    // folder, a kept name with a folder, a drop of "-", an original step with no kept name, and an
    // unknown phase.
    for (const std::string bad : {"karstmod state 1\r\nnext 1\r\nmod - name\r\n",
                                  "karstmod state 1\r\nnext x\r\n",
                                  "karstmod state 1\r\nnext 1\r\nfile - - 0 ../up.evd\r\n",
                                  "karstmod state 1\r\nnext 1\r\nfile ../x - 0 a.evd\r\n",
                                  "karstmod journal 1\r\ncommit\r\ndrop -\r\n",
                                  "karstmod journal 1\r\ncommit\r\nstep original stay - a.evd\r\n",
                                  "karstmod journal 1\r\nmaybe\r\n"}) {
        // The first line decides which parser gets the text.
        const bool journalText = bad.starts_with("karstmod journal");
        EXPECT_THROW(journalText ? (void)ParseJournal(bad) : (void)ParseState(bad), Error) << bad;
    }
}
