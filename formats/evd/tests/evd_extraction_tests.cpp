// Which files of an extraction would meet: the one decision both EVD programs and
// karst take, under both hosts' rules for letter case.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/evd_extraction.hpp"

namespace {

using karstkit::NameCase;
using karstkit::evd::Collision;
using karstkit::evd::FirstPathCollision;
using karstkit::evd::PathCollision;

// The index file and the header file of the stem s, then the members `members`.
std::vector<std::string> Outputs(const std::vector<std::string>& members) {
    // Position 0 is the index file and position 1 the header file, so member k sits at position k
    // + 2. The Expected numbers are positions in this list, and 2 is passed as firstMember.
    std::vector<std::string> paths{"s.idx", "s\\s.hdr"};
    for (const auto& member : members) paths.push_back("s\\" + member);
    return paths;
}

// The pair FirstPathCollision should return, given as positions in the Outputs list.
struct Expected {
    std::size_t earlier;
    std::size_t later;
    Collision how;
};

// An empty expectation means that every path can be written under that rule.
struct Case {
    const char* label;
    std::vector<std::string> members;
    std::optional<Expected> exact;     // on Linux
    std::optional<Expected> anyCase;   // on Windows
};

// As an example, take "the earliest later file wins" under exact case. The folder s\x of position
// 2 is the path at position 5, which gives {2, 5, kEarlierInLater}. When case is ignored, s\b and
// s\B share a key, so {3, 4, kSameFile} wins because its later position is smaller.
TEST(ExtractionFiles, FirstTwoThatCannotBothBeWritten) {
    using enum Collision;
    const std::vector<Case> cases{
        {"distinct members", {"a.bin", "d\\a.bin", "D\\b.bin", "ab"}, std::nullopt, std::nullopt},
        {"a member on the header file", {"a.bin", "s.hdr"}, Expected{1, 3, kSameFile}, Expected{1, 3, kSameFile}},
        {"a member on the header file in other letters", {"S.HDR"}, std::nullopt, Expected{1, 2, kSameFile}},
        {"twins in letter case", {"a.bin", "b.bin", "A.BIN"}, std::nullopt, Expected{2, 4, kSameFile}},
        {"twins in a folder's letter case", {"d\\x.bin", "D\\X.bin"}, std::nullopt, Expected{2, 3, kSameFile}},
        // The same name twice is one member file written twice, as it always was.
        {"exact duplicates", {"a.bin", "b.bin", "a.bin"}, std::nullopt, std::nullopt},
        {"'/' and '\\' are one separator", {"d/a.bin", "d\\a.bin"}, std::nullopt, std::nullopt},
        {"a duplicate and then a twin", {"a.bin", "a.bin", "A.bin"}, std::nullopt, Expected{2, 4, kSameFile}},
        {"a member inside a member's file", {"a", "a\\b"}, Expected{2, 3, kLaterInEarlier},
         Expected{2, 3, kLaterInEarlier}},
        {"a member where a member needs a folder", {"a\\b\\c", "a\\b"}, Expected{2, 3, kEarlierInLater},
         Expected{2, 3, kEarlierInLater}},
        {"a folder in other letters", {"A", "a\\b"}, std::nullopt, Expected{2, 3, kLaterInEarlier}},
        {"a member inside the header file", {"s.hdr\\x"}, Expected{1, 2, kLaterInEarlier},
         Expected{1, 2, kLaterInEarlier}},
        // Only whole folder names count.
        {"a name that begins like another", {"a", "ab\\c", "a.b"}, std::nullopt, std::nullopt},
        // The pair whose later file comes first, then the earliest partner of that file.
        {"the earliest later file wins", {"x\\y", "b", "B", "x"}, Expected{2, 5, kEarlierInLater},
         Expected{3, 4, kSameFile}},
        {"the earliest partner of it", {"a\\c", "a\\b", "a"}, Expected{2, 4, kEarlierInLater},
         Expected{2, 4, kEarlierInLater}},
    };
    for (const auto& c : cases) {
        const auto paths = Outputs(c.members);
        // Each case runs under both rules, each paired with its own expectation.
        for (const auto& [rule, expected] : {std::pair{NameCase::kExact, c.exact}, std::pair{NameCase::kIgnoreAsciiCase, c.anyCase}}) {
            SCOPED_TRACE(std::string(c.label) + (rule == NameCase::kExact ? ", exact case" : ", any case"));
            const std::optional<PathCollision> found = FirstPathCollision(paths, 2, rule);
            // ASSERT rather than EXPECT, so that the dereferences below run only when both
            // optionals hold a value.
            ASSERT_EQ(found.has_value(), expected.has_value());
            if (!found) continue;
            EXPECT_EQ(found->earlier, expected->earlier);
            EXPECT_EQ(found->later, expected->later);
            EXPECT_EQ(found->how, expected->how);
        }
    }
    // An empty list with firstMember 0 yields no collision.
    EXPECT_FALSE(FirstPathCollision({}, 0, NameCase::kExact).has_value());
}

// The archive is named st01.b.evd while its stem is st01. Member names appear as stored, with '/',
// while the header file is shown with '\'.
TEST(ExtractionFiles, TheRefusalNamesTheMemberAndWhatItMeets) {
    struct Message {
        std::vector<std::string> names;
        NameCase rule;
        const char* text;
        const char* member;  // the error's subject: the member refused
    };
    const std::vector<Message> messages{
        {{"a.bin", "st01.hdr"}, NameCase::kExact,
         "Member st01.hdr in EVD file st01.b.evd would be written to the same file as the header file st01\\st01.hdr",
         "st01.hdr"},
        {{"mesh/a.bin", "MESH/A.BIN"}, NameCase::kIgnoreAsciiCase,
         "Member MESH/A.BIN in EVD file st01.b.evd would be written to the same file as member mesh/a.bin",
         "MESH/A.BIN"},
        {{"a.b", "a.b/c"}, NameCase::kExact,
         "Member a.b/c in EVD file st01.b.evd would need a folder where member a.b is a file", "a.b/c"},
        {{"st01.hdr/x"}, NameCase::kExact,
         "Member st01.hdr/x in EVD file st01.b.evd would need a folder where the header file st01\\st01.hdr is a file",
         "st01.hdr/x"},
        {{"a/b", "a"}, NameCase::kExact, "Member a in EVD file st01.b.evd would be a file where member a/b needs a folder",
         "a"},
    };
    for (const auto& m : messages) {
        const auto refusal = karstkit::evd::CollisionRefusal("st01.b.evd", "st01", m.names, m.rule);
        // The expected text is streamed into the failure, so a missing refusal shows which message
        // it was.
        ASSERT_TRUE(refusal.has_value()) << m.text;
        EXPECT_STREQ(refusal->what(), m.text);
        EXPECT_EQ(refusal->Kind(), karstkit::ErrorKind::kSameFile);
        EXPECT_EQ(refusal->Subject(), m.member);
    }
    // Byte-identical duplicates are one member file written twice, so even when case is ignored
    // nothing is refused.
    const std::vector<std::string> twice{"a.bin", "a.bin"};
    EXPECT_FALSE(karstkit::evd::CollisionRefusal("st01.evd", "st01", twice, NameCase::kIgnoreAsciiCase).has_value());
}

}  // namespace
