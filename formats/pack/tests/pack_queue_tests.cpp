/*
 * Tests FileQueue, which walks a folder tree one listing at a time and collects files to pack in a
 * fixed order, and the entry-number checks run over that order. Scan drives a queue the way a
 * caller does: NextFolder names the folder to list, AddListing takes its entries and returns the
 * first name that does not fit, and Files gives the collected paths. EntryNumberOf reads the
 * number a name stands for. FindMisnumbering names the first file whose place disagrees with its
 * number, and NumberedFiles finds other files already holding a number.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "karstkit/pack_queue.hpp"
#include "karstkit_test.hpp"

namespace pack = karstkit::pack;

namespace {

using Listings = std::map<std::string, std::vector<pack::ListedEntry>>;

// Files default to size 1; folders carry the folder flag and size 0.
pack::ListedEntry File(std::string name, std::uint64_t size = 1) { return {std::move(name), false, size}; }
pack::ListedEntry Folder(std::string name) { return {std::move(name), true, 0}; }

// Runs a whole scan over listings keyed by relative folder path; the folders listed,
// in order, go to `listed`.
std::vector<std::string> Scan(const Listings& listings, std::vector<std::string>* listed = nullptr) {
    pack::FileQueue queue;
    // The root is named by the empty path. A folder missing from listings is listed as empty, and
    // every listing is expected to fit.
    while (const auto folder = queue.NextFolder()) {
        if (listed) listed->push_back(*folder);
        const auto it = listings.find(*folder);
        EXPECT_FALSE(queue.AddListing(it == listings.end() ? std::vector<pack::ListedEntry>{} : it->second));
    }
    std::vector<std::string> paths;
    for (const auto& file : queue.Files()) paths.push_back(file.relativePath);
    return paths;
}

}  // namespace

TEST(FileQueueOrder, FreedSlotsDecideWhichFolderIsListedNext) {
    // sub1\x takes slot 0, which F freed, so it is listed before sub2: F's files, then
    // sub1's, then sub1\x's, then sub2's.
    Listings tree{{"", {File("b.dds"), Folder("sub2"), Folder("sub1"), File("a.tga")}},
                  {"sub1", {File("y.dds"), Folder("x")}},
                  {"sub1\\x", {File("x.dds")}},
                  {"sub2", {File("s2.dds")}}};
    // The root listing is out of order (b before a, sub2 before sub1), so the orders checked here
    // come from the queue's own sorting.
    std::vector<std::string> listed;
    EXPECT_EQ(Scan(tree, &listed),
              (std::vector<std::string>{"a.tga", "b.dds", "sub1\\y.dds", "sub1\\x\\x.dds", "sub2\\s2.dds"}));
    EXPECT_EQ(listed, (std::vector<std::string>{"", "sub1", "sub1\\x", "sub2"}));

    // When a file of sub1 sorts before x, that file takes slot 0 and x waits behind sub2.
    tree["sub1"] = {File("s1.dds"), Folder("x")};
    EXPECT_EQ(Scan(tree), (std::vector<std::string>{"a.tga", "b.dds", "sub1\\s1.dds", "sub2\\s2.dds", "sub1\\x\\x.dds"}));
}

TEST(FileQueueOrder, NumberedNamesInNumericOrderOthersCaseInsensitive) {
    // Numbered names compare by value, so 9999.dds precedes 10000.bin although character order
    // would put it after. "+first" comes before the digits, letter names ignore case, and _x
    // follows every letter name.
    const std::vector<std::string> expected{"+first", "0000.dds", "0001.tga", "0999.dds", "1000.dds", "1001.dds",
                                            "9999.dds", "10000.bin", "10001.dds", "a.dds",     "abc",     "B.dds",
                                            "_x"};
    std::vector<pack::ListedEntry> listing;
    // Reversing and then rotating by five makes the input neither the expected order nor its
    // reverse.
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) listing.push_back(File(*it));
    std::rotate(listing.begin(), listing.begin() + 5, listing.end());
    EXPECT_EQ(Scan({{"", listing}}), expected);

    // Equal numbers, and names equal but for case, still get a fixed order.
    EXPECT_TRUE(pack::ListingLess("0001.dds", "001.dds"));
    EXPECT_TRUE(pack::ListingLess("0003.dds", "0003.tga"));
    // This asserts only that the two case variants are not each less than the other, the asymmetry
    // sorting needs.
    EXPECT_FALSE(pack::ListingLess("0003.DDS", "0003.dds") && pack::ListingLess("0003.dds", "0003.DDS"));
}

TEST(FileQueueOrder, DotNamesAreLeftOutEmptyFilesAreKept) {
    std::vector<std::string> listed;
    // .hidden and .git are skipped, so .git is never listed and its config never queued. The empty
    // 0001.bin stays.
    const Listings tree{{"", {File(".hidden"), Folder(".git"), File("0001.bin", 0), File("0000.dds", 5)}},
                        {".git", {File("config")}}};
    EXPECT_EQ(Scan(tree, &listed), (std::vector<std::string>{"0000.dds", "0001.bin"}));
    EXPECT_EQ(listed, std::vector<std::string>{""});
}

TEST(FileQueueOrder, KeepsSizesAndReportsTheFirstEntryThatDoesNotFit) {
    std::vector<pack::ListedEntry> listing;
    for (int i = 0; i < 19999; ++i) listing.push_back(File(std::to_string(i) + ".bin", static_cast<std::uint64_t>(i)));
    {
        pack::FileQueue queue;
        // A fresh queue takes the root listing without NextFolder being called first, and has no
        // folder left to list afterwards.
        EXPECT_FALSE(queue.AddListing(listing));
        ASSERT_EQ(queue.Files().size(), 19999u);
        EXPECT_EQ(queue.Files()[12345].relativePath, "12345.bin");
        EXPECT_EQ(queue.Files()[12345].size, 12345u);
        EXPECT_FALSE(queue.NextFolder());
    }
    // The slot of the folder being listed is in use, so the 20000th file has none.
    listing.push_back(File("19999.bin"));
    pack::FileQueue queue;
    // The return names the first file refused, not the last one in the listing.
    EXPECT_EQ(queue.AddListing(listing), "19999.bin");
    // Waiting folders count against the slots too.
    listing.resize(19998);
    listing.push_back(Folder("sub"));
    pack::FileQueue withFolder;
    // 19998 files, the waiting sub and the root being listed fill the slots exactly, so this still
    // fits.
    EXPECT_FALSE(withFolder.AddListing(listing));
    EXPECT_EQ(withFolder.NextFolder(), "sub");
    EXPECT_FALSE(withFolder.AddListing({File("a")}));  // takes the slot F freed
    pack::FileQueue overfull;
    EXPECT_FALSE(overfull.AddListing(listing));
    // The second listing is taken as sub's even without NextFolder. "a" fits in the slot sub
    // freed, and "b" is refused and reported by its path under sub.
    EXPECT_EQ(overfull.AddListing({File("a"), File("b")}), "sub\\b");
}

TEST(EntryNumbers, OnlyTheNamesExtractionWritesStandForANumber) {
    struct Case { const char* name; const char* number; };
    // A run of digits followed by .dds, .tga or .bin in any letter case stands for that number.
    // Leading zeros are dropped and the number is kept as text, so 30 digits do not overflow.
    // Backups, other extensions, a leading dot, a sign, a space or letters give no number.
    for (const auto& c : {Case{"0003.dds", "3"}, Case{"0003.TGA", "3"}, Case{"3.bin", "3"}, Case{"00003.Dds", "3"},
                          Case{"0000.tga", "0"}, Case{"0.bin", "0"}, Case{"10000.bin", "10000"},
                          Case{"123456789012345678901234567890.dds", "123456789012345678901234567890"},
                          Case{"0003.dds.bak", nullptr}, Case{"0003.png", nullptr}, Case{"0003.", nullptr},
                          Case{"0003", nullptr}, Case{".0003.dds", nullptr}, Case{"a.dds", nullptr},
                          Case{"03a.dds", nullptr}, Case{"-3.dds", nullptr}, Case{"3 .dds", nullptr},
                          Case{"", nullptr}}) {
        const auto number = pack::EntryNumberOf(c.name);
        // value_or maps "no number" to "(none)", so both outcomes compare as strings and a failure
        // shows the name.
        EXPECT_EQ(number.value_or("(none)"), c.number ? c.number : "(none)") << c.name;
    }
}

TEST(EntryNumbers, TheFirstFileNotPackedAsItsNumberIsNamed) {
    using Kind = pack::Misnumbering::Kind;
    struct Expected { Kind kind; std::string file; std::string other; std::uint32_t number; };
    struct Case { std::vector<std::string> names; std::optional<Expected> expected; };
    const std::vector<std::string> four{"0000.dds", "0001.tga", "0002.dds", "0003.bin"};
    // Extra names go before the four in the vector, but the queue sorts them, so their place
    // depends on ListingLess and not on this order.
    const auto with = [&four](std::vector<std::string> more) {
        more.insert(more.end(), four.begin(), four.end());
        return more;
    };
    // In these cases, file is the name at fault. For kStray, other is the numbered file it pushes
    // out of place: "0002 - Copy.dds" sorts before 0002.dds (space before dot), so it takes place
    // 2. For kGap, number is the missing one and file sits at its place. For kClash, file sorts
    // after other.
    const std::vector<Case> cases{
        {four, std::nullopt},
        {{}, std::nullopt},
        // Names of no number after every numbered one, and every file of a sub-folder, go last.
        {with({"notes.txt", "_x", "0003.bin.bak", "sub/0001.dds", "0003.bin~"}), std::nullopt},
        {{"notes.txt", "+x", "0001.dds.bak"}, std::nullopt},
        // Copies and backups that sort among the numbered files: Explorer, file managers, editors.
        {with({"0002 - Copy.dds"}), Expected{Kind::kStray, "0002 - Copy.dds", "0002.dds", 2}},
        {with({"0002 (copy).dds"}), Expected{Kind::kStray, "0002 (copy).dds", "0002.dds", 2}},
        {with({"0002.dds.bak"}), Expected{Kind::kStray, "0002.dds.bak", "0003.bin", 3}},
        {with({"0002.dds~"}), Expected{Kind::kStray, "0002.dds~", "0003.bin", 3}},
        {with({"+first.dds"}), Expected{Kind::kStray, "+first.dds", "0000.dds", 0}},
        // A missing number, also the first.
        {{"0000.dds", "0001.tga", "0003.bin"}, Expected{Kind::kGap, "0003.bin", "", 2}},
        {{"0001.tga", "0002.dds"}, Expected{Kind::kGap, "0001.tga", "", 0}},
        {{"0000.dds", "123456789012345678901234567890.dds"},
         Expected{Kind::kGap, "123456789012345678901234567890.dds", "", 1}},
        // Two files of one number, in listing order.
        {with({"0001.dds"}), Expected{Kind::kClash, "0001.tga", "0001.dds", 1}},
        {with({"0003.TGA"}), Expected{Kind::kClash, "0003.TGA", "0003.bin", 3}},
        {with({"1.bin"}), Expected{Kind::kClash, "1.bin", "0001.tga", 1}},
        {with({"0.bin"}), Expected{Kind::kClash, "0000.dds", "0.bin", 0}},
        // The first place that goes wrong is the one named.
        {{"0000.dds", "0000.dds.bak", "0001.dds", "0001.tga", "0003.dds"},
         Expected{Kind::kStray, "0000.dds.bak", "0001.dds", 1}},
    };
    for (const auto& c : cases) {
        Listings tree;
        // A name with a slash becomes a file in a sub-folder of the root. The root also lists that
        // folder, so the folder is queued and scanned.
        for (const auto& name : c.names) {
            const auto slash = name.find('/');
            if (slash == std::string::npos) {
                tree[""].push_back(File(name));
            } else {
                tree[""].push_back(Folder(name.substr(0, slash)));
                tree[name.substr(0, slash)].push_back(File(name.substr(slash + 1)));
            }
        }
        // tree[*folder] inserts an empty listing for a folder not in tree, so every queued folder
        // is listed.
        pack::FileQueue queue;
        while (const auto folder = queue.NextFolder()) ASSERT_FALSE(queue.AddListing(tree[*folder]));
        const auto found = pack::FindMisnumbering(queue.Files());
        const std::string names = ::testing::PrintToString(c.names);
        ASSERT_EQ(found.has_value(), c.expected.has_value()) << names;
        if (!found) continue;
        EXPECT_EQ(found->kind, c.expected->kind) << names;
        EXPECT_EQ(found->file, c.expected->file) << names;
        EXPECT_EQ(found->other, c.expected->other) << names;
        EXPECT_EQ(found->number, c.expected->number) << names;
    }
}

// Everyday edits of an extracted folder, at random: a folder is refused exactly when a
// file that stands for no number, or none at all, stands where a number's file belongs
// before the last numbered file; otherwise every numbered file N is packed as entry N.
// What a refusal names is so.
TEST(EntryNumbers, RefusedExactlyWhenANumberedFileWouldMove) {
    // The seed is fixed, so every run sees the same folders and the bounds at the end stay stable.
    std::mt19937 random(27);
    const std::vector<std::string> extensions{"dds", "tga", "bin", "DDS", "Tga"};
    const auto pick = [&random](std::size_t count) {
        return static_cast<std::size_t>(std::uniform_int_distribution<std::size_t>(0, count - 1)(random));
    };
    std::size_t refused = 0;
    std::array<std::size_t, 3> kinds{};  // refusals of each kind
    constexpr int kRuns = 2000;
    for (int run = 0; run < kRuns; ++run) {
        // Each folder starts with 1 to 14 files numbered from 0000, each with a lower-case dds,
        // tga or bin extension.
        const std::size_t count = 1 + pick(14);
        std::vector<std::string> names;
        for (std::size_t i = 0; i < count; ++i) {
            names.push_back(karstkit::test::FourDigits(static_cast<std::uint32_t>(i)) + "." + extensions[pick(3)]);
        }
        std::vector<std::string> edits;
        for (std::size_t e = pick(3); e > 0; --e) {
            const std::size_t at = pick(names.size());
            const std::string base = names[at].substr(0, names[at].find('.'));
            const std::string extension = names[at].substr(names[at].find('.') + 1);
            // The edits: remove a file (a gap); add a copy, backup or ~ file; add the same number
            // under another or differently cased extension, or as 03.bin with two zeros dropped (a
            // clash); add names that sort after or before all numbers; or rename a file to .png so
            // it stands for no number.
            switch (pick(9)) {
                case 0: names.erase(names.begin() + static_cast<std::ptrdiff_t>(at)); break;
                case 1: names.push_back(base + " - Copy." + extension); break;
                case 2: names.push_back(names[at] + ".bak"); break;
                case 3: names.push_back(names[at] + "~"); break;
                case 4: names.push_back(base + "." + extensions[pick(extensions.size())]); break;
                case 5: names.push_back(base.substr(2) + ".bin"); break;
                case 6: names.push_back("notes.txt"); break;
                case 7: names.push_back("+x.dds"); break;
                case 8: names[at] = base + ".png"; break;
            }
            // An erase can empty the folder; refilling it leaves the next edit's pick over
            // names.size() a file to choose.
            if (names.empty()) names.push_back("0000.dds");
        }
        // A folder cannot hold two files of one name, so duplicates made by edits, such as a
        // second notes.txt, are dropped.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        std::vector<pack::ListedEntry> listing;
        for (const auto& name : names) listing.push_back(File(name));
        pack::FileQueue queue;
        ASSERT_FALSE(queue.AddListing(listing));
        const auto& files = queue.Files();
        const auto numberAt = [&files](std::size_t place) { return pack::EntryNumberOf(files[place].relativePath); };
        // end is one past the last place holding a numbered file; every place after it holds a
        // name of no number.
        std::size_t end = 0;  // past the last numbered file
        for (std::size_t i = 0; i < files.size(); ++i) end = numberAt(i) ? i + 1 : end;
        bool misplaced = false;
        // numberAt gives nullopt for a name of no number, which never equals a number's text, so
        // such a name before end counts as misplaced.
        for (std::size_t i = 0; i < end; ++i) misplaced = misplaced || numberAt(i) != std::to_string(i);
        const auto found = pack::FindMisnumbering(files);
        const std::string shown = ::testing::PrintToString(names);
        ASSERT_EQ(found.has_value(), misplaced) << shown;
        if (!found) {
            // When nothing is found, every numbered file must sit at the place equal to its
            // number.
            for (std::size_t i = 0; i < files.size(); ++i) EXPECT_TRUE(!numberAt(i) || numberAt(i) == std::to_string(i));
            continue;
        }
        ++refused;
        ++kinds[static_cast<std::size_t>(found->kind)];
        const std::string number = std::to_string(found->number);
        // stands(name) is true when name is a queued file that stands for the refusal's number.
        const auto stands = [&](const std::string& name) {
            return std::any_of(files.begin(), files.end(), [&](const auto& file) {
                return file.relativePath == name && pack::EntryNumberOf(name) == number;
            });
        };
        switch (found->kind) {
            case pack::Misnumbering::Kind::kClash:
                EXPECT_TRUE(stands(found->file) && stands(found->other) && found->file != found->other) << shown;
                break;
            case pack::Misnumbering::Kind::kGap:
                // For a gap, file is the name sitting at the missing number's place, and no queued
                // file carries that number.
                EXPECT_EQ(files[found->number].relativePath, found->file) << shown;
                EXPECT_TRUE(std::none_of(files.begin(), files.end(),
                                         [&](const auto& file) { return pack::EntryNumberOf(file.relativePath) == number; }))
                    << shown;
                break;
            case pack::Misnumbering::Kind::kStray:
                EXPECT_EQ(files[found->number].relativePath, found->file) << shown;
                EXPECT_FALSE(pack::EntryNumberOf(found->file)) << shown;
                EXPECT_TRUE(stands(found->other)) << shown;
                break;
        }
    }
    // Folders of both outcomes, and refusals of every kind, were tried often.
    EXPECT_GT(refused, kRuns / 5u);
    EXPECT_LT(refused, kRuns * 4u / 5u);
    // Each of the three kinds must make up more than 40 of the 2000 runs.
    for (const std::size_t count : kinds) EXPECT_GT(count, kRuns / 50u);
}

TEST(EntryNumbers, AnEntryFileReplacesTheOtherFilesOfItsNumber) {
    // These names are already in the folder, in no particular order. Others returns the names of a
    // number other than the one about to be written, and leaves out names of no number such as
    // 0003.dds.bak.
    const pack::NumberedFiles earlier(
        {"0003.tga", "0001.dds", "3.bin", "0003.dds", "0003.dds.bak", "0000.tga", "0001.DDS", "0010.dds", "notes.txt"});
    using karstkit::NameCase;
    for (const auto rule : {NameCase::kExact, NameCase::kIgnoreAsciiCase}) {
        // Results come out in the queue's name order (0003.tga before 3.bin), not in the input
        // order.
        EXPECT_EQ(earlier.Others(3, "0003.dds", rule), (std::vector<std::string>{"0003.tga", "3.bin"}));
        // When the written name is not among them, every file of number 3 is returned, 0003.dds
        // included.
        EXPECT_EQ(earlier.Others(3, "0004.dds", rule), (std::vector<std::string>{"0003.dds", "0003.tga", "3.bin"}));
        EXPECT_EQ(earlier.Others(0, "0000.dds", rule), std::vector<std::string>{"0000.tga"});
        // 0010.dds is the only file of 10 and is the one being written, so nothing is returned.
        EXPECT_EQ(earlier.Others(10, "0010.dds", rule), std::vector<std::string>{});
        EXPECT_EQ(earlier.Others(2, "0002.dds", rule), std::vector<std::string>{});
        // A default NumberedFiles holds no names, so no number has others.
        EXPECT_EQ(pack::NumberedFiles().Others(0, "0000.dds", rule), std::vector<std::string>{});
    }
    // A name equal but for letter case is another file where names are told apart by
    // case, and the very file written where they are not.
    EXPECT_EQ(earlier.Others(1, "0001.dds", NameCase::kExact), std::vector<std::string>{"0001.DDS"});
    EXPECT_EQ(earlier.Others(1, "0001.dds", NameCase::kIgnoreAsciiCase), std::vector<std::string>{});
}
