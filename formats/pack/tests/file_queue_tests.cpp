#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "karst/file_queue.hpp"

namespace pack = karst::pack;

namespace {

using Listings = std::map<std::string, std::vector<pack::ListedEntry>>;

pack::ListedEntry File(std::string name, std::uint64_t size = 1) { return {std::move(name), false, size}; }
pack::ListedEntry Folder(std::string name) { return {std::move(name), true, 0}; }

// Runs a whole scan over listings keyed by relative folder path; the folders listed,
// in order, go to `listed`.
std::vector<std::string> Scan(const Listings& listings, std::vector<std::string>* listed = nullptr) {
    pack::FileQueue queue;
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
    std::vector<std::string> listed;
    EXPECT_EQ(Scan(tree, &listed),
              (std::vector<std::string>{"a.tga", "b.dds", "sub1\\y.dds", "sub1\\x\\x.dds", "sub2\\s2.dds"}));
    EXPECT_EQ(listed, (std::vector<std::string>{"", "sub1", "sub1\\x", "sub2"}));

    // When a file of sub1 sorts before x, that file takes slot 0 and x waits behind sub2.
    tree["sub1"] = {File("s1.dds"), Folder("x")};
    EXPECT_EQ(Scan(tree), (std::vector<std::string>{"a.tga", "b.dds", "sub1\\s1.dds", "sub2\\s2.dds", "sub1\\x\\x.dds"}));
}

TEST(FileQueueOrder, NumberedNamesInNumericOrderOthersCaseInsensitive) {
    const std::vector<std::string> expected{"+first", "0000.dds", "0001.tga", "0999.dds", "1000.dds", "1001.dds",
                                            "9999.dds", "10000.bin", "10001.dds", "a.dds",     "abc",     "B.dds",
                                            "_x"};
    std::vector<pack::ListedEntry> listing;
    for (auto it = expected.rbegin(); it != expected.rend(); ++it) listing.push_back(File(*it));
    std::rotate(listing.begin(), listing.begin() + 5, listing.end());
    EXPECT_EQ(Scan({{"", listing}}), expected);

    // Equal numbers, and names equal but for case, still get a fixed order.
    EXPECT_TRUE(pack::ListingLess("0001.dds", "001.dds"));
    EXPECT_TRUE(pack::ListingLess("0003.dds", "0003.tga"));
    EXPECT_FALSE(pack::ListingLess("0003.DDS", "0003.dds") && pack::ListingLess("0003.dds", "0003.DDS"));
}

TEST(FileQueueOrder, DotNamesAreLeftOutEmptyFilesAreKept) {
    std::vector<std::string> listed;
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
        EXPECT_FALSE(queue.AddListing(listing));
        ASSERT_EQ(queue.Files().size(), 19999u);
        EXPECT_EQ(queue.Files()[12345].relativePath, "12345.bin");
        EXPECT_EQ(queue.Files()[12345].size, 12345u);
        EXPECT_FALSE(queue.NextFolder());
    }
    // The slot of the folder being listed is in use, so the 20000th file has none.
    listing.push_back(File("19999.bin"));
    pack::FileQueue queue;
    EXPECT_EQ(queue.AddListing(listing), "19999.bin");
    // Waiting folders count against the slots too.
    listing.resize(19998);
    listing.push_back(Folder("sub"));
    pack::FileQueue withFolder;
    EXPECT_FALSE(withFolder.AddListing(listing));
    EXPECT_EQ(withFolder.NextFolder(), "sub");
    EXPECT_FALSE(withFolder.AddListing({File("a")}));  // takes the slot F freed
    pack::FileQueue overfull;
    EXPECT_FALSE(overfull.AddListing(listing));
    EXPECT_EQ(overfull.AddListing({File("a"), File("b")}), "sub\\b");
}

TEST(EntryNumbers, OnlyTheNamesExtractionWritesStandForANumber) {
    struct Case { const char* name; const char* number; };
    for (const auto& c : {Case{"0003.dds", "3"}, Case{"0003.TGA", "3"}, Case{"3.bin", "3"}, Case{"00003.Dds", "3"},
                          Case{"0000.tga", "0"}, Case{"0.bin", "0"}, Case{"10000.bin", "10000"},
                          Case{"123456789012345678901234567890.dds", "123456789012345678901234567890"},
                          Case{"0003.dds.bak", nullptr}, Case{"0003.png", nullptr}, Case{"0003.", nullptr},
                          Case{"0003", nullptr}, Case{".0003.dds", nullptr}, Case{"a.dds", nullptr},
                          Case{"03a.dds", nullptr}, Case{"-3.dds", nullptr}, Case{"3 .dds", nullptr},
                          Case{"", nullptr}}) {
        const auto number = pack::EntryNumberOf(c.name);
        EXPECT_EQ(number.value_or("(none)"), c.number ? c.number : "(none)") << c.name;
    }
}

TEST(EntryNumbers, AClashIsTwoOfTheFolderOwnFilesOfOneNumberInListingOrder) {
    struct Case { std::vector<pack::ListedEntry> listing; std::optional<std::vector<std::string>> clash; };
    const std::vector<Case> cases{
        {{File("0001.dds"), File("0000.dds"), File("0002.tga")}, std::nullopt},
        {{File("0001.tga"), File("0000.dds"), File("0001.dds")}, {{"0001.dds", "0001.tga", "1"}}},
        {{File("0003.TGA"), File("0003.dds")}, {{"0003.dds", "0003.TGA", "3"}}},
        {{File("1.bin"), File("0000.dds"), File("0001.dds")}, {{"0001.dds", "1.bin", "1"}}},
        // The first clash in listing order; a third file of the number is not named.
        {{File("0007.bin"), File("0007.tga"), File("0007.dds"), File("0002.dds"), File("2.tga")},
         {{"0002.dds", "2.tga", "2"}}},
        // Names that stand for no number, folders and dot-names do not clash.
        {{File("0003.dds"), File("0003.dds.bak"), File("0003.png"), File("0003"), Folder("0003.tga"),
          File(".0003.tga"), File("notes.txt")},
         std::nullopt},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string names;
        for (const auto& entry : c.listing) names += entry.name + " ";
        const auto clash = pack::FindNumberClash(c.listing);
        ASSERT_EQ(clash.has_value(), c.clash.has_value()) << names;
        if (clash) {
            EXPECT_EQ((std::vector<std::string>{clash->first, clash->second, clash->number}), *c.clash) << names;
        }
    }
}

TEST(EntryNumbers, AnEntryFileReplacesTheOtherFilesOfItsNumber) {
    const pack::NumberedFiles earlier(
        {"0003.tga", "0001.dds", "3.bin", "0003.dds", "0003.dds.bak", "0000.tga", "0001.DDS", "0010.dds", "notes.txt"});
    EXPECT_EQ(earlier.Others(3, "0003.dds"), (std::vector<std::string>{"0003.tga", "3.bin"}));
    EXPECT_EQ(earlier.Others(3, "0004.dds"), (std::vector<std::string>{"0003.dds", "0003.tga", "3.bin"}));
    EXPECT_EQ(earlier.Others(0, "0000.dds"), std::vector<std::string>{"0000.tga"});
    // A name equal but for letter case is left: where names ignore case it is the very file written.
    EXPECT_EQ(earlier.Others(1, "0001.dds"), std::vector<std::string>{});
    EXPECT_EQ(earlier.Others(10, "0010.dds"), std::vector<std::string>{});
    EXPECT_EQ(earlier.Others(2, "0002.dds"), std::vector<std::string>{});
    EXPECT_EQ(pack::NumberedFiles().Others(0, "0000.dds"), std::vector<std::string>{});
}
