/*
 * Google Test cases for the shared helpers: extension matching, how the archive tool picks its
 * mode, names and stems, how errors are wrapped, safe paths, UTF-8 checks, the index text scanner,
 * banner and number formatting, and atomic file output. FilesTest gives each file test its own
 * empty temporary folder and removes it afterwards. The copy test reads its input from both the
 * host's disk and a MemoryDisk, so both readers must report the same results.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "karstkit/archive_tool.hpp"
#include "karstkit/dir.hpp"
#include "karstkit/error.hpp"
#include "karstkit/host.hpp"
#include "karstkit/input.hpp"
#include "karstkit/output.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "memory_disk.hpp"

namespace fs = std::filesystem;

// Only the last four characters count, compared without case. ".evd" alone matches; "evd" and
// "xevd" lack the dot, and "cut01.evd.bak" ends otherwise.
TEST(ExtensionMatch, LastFourCharactersOnlyInEitherCase) {
    struct Case { const char* name; bool match; };
    for (const auto& c : {Case{"cut01.evd", true}, Case{"CUT01.EVD", true}, Case{"a.EvD", true},
                          Case{".evd", true}, Case{"cut01.evd.bak", false}, Case{"evd", false},
                          Case{"xevd", false}, Case{"a.ev", false}}) {
        EXPECT_EQ(karstkit::HasDotExtension(c.name, "EVD"), c.match) << c.name;
    }
    // The wanted extension may itself be in any case, and a name equal to it but without a dot
    // does not match.
    EXPECT_TRUE(karstkit::HasDotExtension("b.uDaS", "udas"));
    EXPECT_FALSE(karstkit::HasDotExtension("udas", "udas"));
}

TEST(ArchiveToolCommandLine, OneArgumentNeedsTheDashMoreLetTheSecondCharacterDecide) {
    // A first argument that asks for help or the version is answered whatever follows.
    using karstkit::Mode;
    struct Case { std::vector<std::string> args; Mode mode; };
    // Alone, a first argument needs a leading '-' and a known letter, in either case. With more
    // arguments only its second character decides, so "ap" repacks and "-q" or "-" give kNothing
    // rather than usage. Help is "--help", "/?" or "-h" and wins whatever follows, but a first
    // "-x" stays extract even with "--help" after it.
    for (const auto& c : {Case{{}, Mode::kUsage}, Case{{"-x"}, Mode::kExtract}, Case{{"-P"}, Mode::kRepack},
                          Case{{"-xyz"}, Mode::kExtract}, Case{{"x"}, Mode::kUsage}, Case{{"/x"}, Mode::kUsage},
                          Case{{"-"}, Mode::kUsage}, Case{{"-q"}, Mode::kUsage}, Case{{""}, Mode::kUsage},
                          Case{{"-X", "models"}, Mode::kExtract}, Case{{"ap", "b"}, Mode::kRepack},
                          Case{{"-q", "b"}, Mode::kNothing}, Case{{"-", "b"}, Mode::kNothing},
                          Case{{"--help"}, Mode::kHelp}, Case{{"/?", "-x"}, Mode::kHelp}, Case{{"-h"}, Mode::kHelp},
                          Case{{"--version"}, Mode::kVersion}, Case{{"-x", "--help"}, Mode::kExtract}}) {
        EXPECT_EQ(karstkit::DecideMode(c.args), c.mode) << ::testing::PrintToString(c.args);
    }
}

TEST(ArchiveToolNames, StemRepackedNameAndNameKey) {
    // Stem cuts at the first dot, so "st01.old.evd" gives "st01"; a name without a dot is its own
    // stem.
    EXPECT_EQ(karstkit::Stem("st01.old.evd"), "st01");
    EXPECT_EQ(karstkit::Stem("noext"), "noext");
    // RepackedName puts the new extension after the stem, so "st01.IDX" gives "st01.evd"; for "ab"
    // the test expects "evd" alone.
    EXPECT_EQ(karstkit::RepackedName("st01.IDX", "evd"), "st01.evd");
    EXPECT_EQ(karstkit::RepackedName("ab", "evd"), "evd");
    EXPECT_EQ(karstkit::NameKey("St01.Evd", karstkit::NameCase::kIgnoreAsciiCase), "ST01.EVD");
    EXPECT_EQ(karstkit::NameKey("St01.Evd", karstkit::NameCase::kExact), "St01.Evd");
}

// a.evd and a.b.evd would write one index and one folder: the run extracts the one a
// repack writes back first and refuses the other.
TEST(ArchiveToolNames, ArchivesOfOneStemInOneRun) {
    using karstkit::NameCase;
    using Names = std::vector<std::string>;
    // `listed` is the folder's order and `order` the expected extraction order. `shared` holds the
    // indexes into `order` of the first two names with one stem, or nothing.
    struct Case {
        Names listed;
        NameCase rule;
        Names order;
        std::optional<std::pair<std::size_t, std::size_t>> shared;
    };
    // In the last case, with case ignored, a.EVD counts as stem a's own name. It moves ahead of
    // A.b.evd, and the two share the stem.
    for (const auto& c : {
             // Three different stems under exact case: the order is kept and nothing is shared.
             Case{{"x.evd", "y.b.evd", "z.EVD"}, NameCase::kExact, {"x.evd", "y.b.evd", "z.EVD"}, std::nullopt},
             Case{{"a.evd", "c.evd", "a.b.evd"}, NameCase::kExact, {"a.evd", "c.evd", "a.b.evd"}, std::pair{0, 2}},
             // Listed first (as Windows lists them), a.b.evd would leave a.idx for -p to
             // write over a.evd: a.evd takes its place.
             Case{{"a.b.evd", "c.evd", "a.evd"}, NameCase::kExact, {"a.evd", "c.evd", "a.b.evd"}, std::pair{0, 2}},
             Case{{"a.b.evd", "a.c.evd"}, NameCase::kExact, {"a.b.evd", "a.c.evd"}, std::pair{0, 1}},
             // On Linux a.EVD is not what a repack writes (a.evd), and A is another stem.
             Case{{"a.b.evd", "a.EVD"}, NameCase::kExact, {"a.b.evd", "a.EVD"}, std::pair{0, 1}},
             Case{{"A.b.evd", "a.evd"}, NameCase::kExact, {"A.b.evd", "a.evd"}, std::nullopt},
             Case{{"A.b.evd", "a.EVD"}, NameCase::kIgnoreAsciiCase, {"a.EVD", "A.b.evd"}, std::pair{0, 1}},
         }) {
        SCOPED_TRACE(::testing::PrintToString(c.listed));
        const Names order = karstkit::ExtractionOrder(c.listed, "evd", c.rule);
        EXPECT_EQ(order, c.order);
        // FirstSharedStem is checked on the reordered list, so its indexes refer to `order`, not
        // `listed`.
        const auto shared = karstkit::FirstSharedStem(order, c.rule);
        ASSERT_EQ(shared.has_value(), c.shared.has_value());
        if (!shared) continue;
        EXPECT_EQ(shared->earlier, c.shared->first);
        EXPECT_EQ(shared->later, c.shared->second);
    }
    // SameStem takes the later file as its subject and gives the kSameFile kind.
    const karstkit::Error error = karstkit::SameStem("UDAS file", "a.b.udas", "a.udas");
    EXPECT_STREQ(error.what(), "UDAS file a.b.udas has the same stem as a.udas, which this run extracted");
    EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kSameFile);
    EXPECT_EQ(error.Subject(), "a.b.udas");
}

TEST(Errors, OnlyAReasonIsTurnedIntoTheProgramsMessage) {
    // refuse wraps a reason into the malformed-file error, as a reader would.
    const auto refuse = [](const karstkit::Error& reason) {
        return karstkit::MalformedFile("EVD file", "a.evd", reason);
    };
    try {
        // A plain Error without a kind is a reason: it comes out wrapped as kMalformed, with the
        // file as subject.
        karstkit::ReadOrRefuse([]() -> int { throw karstkit::Error("the file count is negative"); }, refuse);
        ADD_FAILURE() << "no error";
    } catch (const karstkit::Error& error) {
        EXPECT_STREQ(error.what(), "Malformed EVD file a.evd (the file count is negative)");
        EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kMalformed);
        EXPECT_EQ(error.Subject(), "a.evd");
    }
    try {
        // An Error that already has a kind passes through unwrapped and keeps its message and
        // kind.
        karstkit::ReadOrRefuse(
            []() -> int { throw karstkit::Error(karstkit::ErrorKind::kCannotRead, "a.evd", "Couldn't read EVD file a.evd"); },
            refuse);
        ADD_FAILURE() << "no error";
    } catch (const karstkit::Error& error) {
        EXPECT_STREQ(error.what(), "Couldn't read EVD file a.evd");
        EXPECT_EQ(error.Kind(), karstkit::ErrorKind::kCannotRead);
    }
    // When nothing throws, the reader's value is returned as is.
    EXPECT_EQ(karstkit::ReadOrRefuse([] { return 7; }, refuse), 7);
}

TEST(SafePaths, RefusesEverythingThatLeavesTheFolder) {
    struct Case { const char* path; bool safe; };
    // Both separators split components. Refused are the empty path, absolute and drive forms,
    // doubled and trailing separators, "." and "..", and a control byte.
    for (const auto& c : {Case{"st01\\mesh\\em10.BIN", true}, Case{"a/b.dat", true}, Case{"x", true},
                          Case{"", false}, Case{"\\abs", false}, Case{"/abs", false}, Case{"C:\\x", false},
                          Case{"c:x", false}, Case{"a\\\\b", false}, Case{"a//b", false}, Case{"a\\", false},
                          Case{"..\\x", false}, Case{"a\\..\\..\\x", false}, Case{"a\\.\\b", false},
                          Case{"a\\b\x01", false}}) {
        EXPECT_EQ(karstkit::IsSafeRelativePath(c.path), c.safe) << c.path;
    }
    // The safe path is split at each separator into host components.
    EXPECT_EQ(karstkit::ToHostPath("st01\\mesh\\em10.BIN"), fs::path("st01") / "mesh" / "em10.BIN");
    EXPECT_FALSE(karstkit::ToHostPath("..\\x").has_value());
    // Arguments are the user's own: kept as given, but '\' separates folders.
    EXPECT_EQ(karstkit::ArgumentPath("..\\packs\\000000a0"), fs::path("../packs/000000a0"));
}

TEST(SafePaths, AStemIsOneSafeComponent) {
    struct Case { const char* stem; bool usable; };
    // A usable stem is one safe component: not empty, no separator of either kind, not "..", and
    // no ':'.
    for (const auto& c : {Case{"Stage01", true}, Case{"st01 b", true}, Case{"", false}, Case{"a\\b", false},
                          Case{"a/b", false}, Case{"x\\", false}, Case{"..", false}, Case{"a:b", false}}) {
        EXPECT_EQ(karstkit::IsUsableStem(c.stem), c.usable) << c.stem;
    }
}

TEST(SafePaths, NamesWindowsGivesAMeaningOfItsOwnAreRefusedThereOnly) {
#if defined(_WIN32)
    // IsWindowsSpecialName flags these names on every platform, but IsSafeRelativePath refuses
    // them inside a path only on Windows.
    constexpr bool kWindows = true;
#else
    constexpr bool kWindows = false;
#endif
    // Reserved device names with or without an extension, names ending in a dot or a space, and
    // the characters < > " | ? *.
    for (const char* name : {"CON", "con", "nul.txt", "Aux.BIN", "PRN", "COM1", "com9.dat", "LPT1", "lpt5.x.y",
                             "aux .bin", "a.", "a ", "a<b", "a>b", "a\"b", "a|b", "a?b", "a*b"}) {
        EXPECT_TRUE(karstkit::IsWindowsSpecialName(name)) << name;
        EXPECT_EQ(karstkit::IsSafeRelativePath(std::string("st01\\") + name + "\\x.bin"), !kWindows) << name;
    }
    // Near misses, such as a device name inside a longer word, COM0, COM10 and bare LPT; these
    // pass as paths on every platform.
    for (const char* name : {"CONSOLE", "auxiliary.bin", "COM0", "COM10", "LPT", "a.b", ".hidden", "nul_x", "e\xE9"}) {
        EXPECT_FALSE(karstkit::IsWindowsSpecialName(name)) << name;
        EXPECT_TRUE(karstkit::IsSafeRelativePath(name)) << name;
    }
}

TEST(Text, Utf8IsTakenOnlyWellFormed) {
    for (const char* text : {"", "plain", "\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC", "\xED\x9F\xBF", "\xF0\x90\x80\x80",
                             "\xF4\x8F\xBF\xBF"}) {
        EXPECT_TRUE(karstkit::IsUtf8(text)) << text;
    }
    // A stray continuation, a cut sequence, overlong forms, a surrogate, past U+10FFFF,
    // and bytes that never start a sequence.
    for (const char* text : {"\x80", "a\xC3", "\xE2\x82", "\xC0\xAF", "\xC1\xBF", "\xE0\x80\xAF", "\xF0\x80\x80\xAF",
                             "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF", "\xC3\x28"}) {
        EXPECT_FALSE(karstkit::IsUtf8(text)) << text;
    }
}

TEST(TextScanner, ReadsIndexLinesWhateverTheWhiteSpace) {
    // Index text with CRLF line ends, a blank line, no spaces around one '=' and an indented line.
    // The literals below spell the layout with single spaces and '\n'.
    karstkit::TextScanner scan("FileCount = 2\r\n\r\nHeaderFile=st01\\st01.hdr\n  File_1_FFFFFF80 = a.BIN");
    ASSERT_TRUE(scan.Literal("FileCount = "));
    EXPECT_EQ(scan.Unsigned(), 2u);
    // A failed Optional leaves the line break in place for the next Literal.
    EXPECT_FALSE(scan.Optional('d'));
    // The '\n' matches "\r\n\r\n" and the spaces match none around '=', so white space in a
    // literal matches any amount at that spot.
    ASSERT_TRUE(scan.Literal("\nHeaderFile = "));
    // Word reads up to the next white space, backslashes included.
    EXPECT_EQ(scan.Word(), "st01\\st01.hdr");
    ASSERT_TRUE(scan.Literal("\nFile_"));
    EXPECT_EQ(scan.Signed(), 1);
    ASSERT_TRUE(scan.Literal("_"));
    // Hex takes its digits without a prefix here; 0xFFFFFF80 still fits in 32 bits.
    EXPECT_EQ(scan.Hex(), 0xFFFFFF80u);
    ASSERT_TRUE(scan.Literal(" = "));
    EXPECT_EQ(scan.Word(), "a.BIN");
    EXPECT_TRUE(scan.AtEnd());
    // At the end, Word gives no value rather than an empty one.
    EXPECT_FALSE(scan.Word().has_value());
}

TEST(TextScanner, PassesOverAByteOrderMarkOnlyAtTheStart) {
    // The mark is passed over only as the first bytes of the text; after "FileCount = " it makes
    // Unsigned fail.
    karstkit::TextScanner saved("\xEF\xBB\xBF" "FileCount = 2");
    EXPECT_TRUE(saved.Literal("FileCount = "));
    EXPECT_EQ(saved.Unsigned(), 2u);
    karstkit::TextScanner inside("FileCount = \xEF\xBB\xBF" "2");
    EXPECT_TRUE(inside.Literal("FileCount = "));
    EXPECT_FALSE(inside.Unsigned().has_value());
}

TEST(TextScanner, RefusesNumbersThatDoNotFit) {
    // Unsigned and Signed are 32-bit. 4294967296 is 2^32, one past the unsigned range; 2147483648
    // is one past INT32_MAX, while -2147483648 fits.
    EXPECT_FALSE(karstkit::TextScanner("4294967296").Unsigned().has_value());
    EXPECT_FALSE(karstkit::TextScanner("-5").Unsigned().has_value());
    EXPECT_FALSE(karstkit::TextScanner("2147483648").Signed().has_value());
    EXPECT_EQ(karstkit::TextScanner("-2147483648").Signed(), INT32_MIN);
    // 100000000 in hex is 2^32, too large for 32 bits; an "0x" prefix is accepted.
    EXPECT_FALSE(karstkit::TextScanner("100000000").Hex().has_value());
    EXPECT_EQ(karstkit::TextScanner("0x41").Hex(), 0x41u);
    EXPECT_FALSE(karstkit::TextScanner("x").Signed().has_value());
    // A literal longer than the remaining text fails.
    EXPECT_FALSE(karstkit::TextScanner("File").Literal("FileCount"));
}

TEST(Banner, BoxLinesAreSeventyEightCharactersWide) {
    // Title, Credit and Date are expected below the box, after a blank line.
    const std::string text = karstkit::BannerText({"Line one", "Second line", "Title", "Credit", "Date"});
    const std::string stars(76, '*');
    // Two spaces and 76 stars make 78 columns; rfind at position 0 checks that the text starts
    // with a newline and that rule.
    EXPECT_EQ(text.rfind("\n  " + stars, 0), 0u);
    const auto first = text.find("\n  *", 3);
    ASSERT_NE(first, std::string::npos);
    // Two spaces, '*', 33 spaces, the 8 letters of "Line one", 33 spaces and '*' make 78 columns,
    // with the line centered; 79 counts the newline in front.
    EXPECT_EQ(text.substr(first, 79), "\n  *" + std::string(33, ' ') + "Line one" + std::string(33, ' ') + "*");
    EXPECT_NE(text.find("*\n  " + stars + "\n\n  Title\n  Credit\n  Date"), std::string::npos);
}

TEST(Text, NumbersAppendedAsTheFormatsPrintThem) {
    // Zero, the step from four digits to five at 9999 and 10000, the largest 32-bit value and the
    // largest 64-bit value.
    for (const std::uint64_t value : {std::uint64_t{0}, std::uint64_t{7}, std::uint64_t{42}, std::uint64_t{9999},
                                      std::uint64_t{10000}, std::uint64_t{4294967295u}, ~std::uint64_t{0}}) {
        for (const int digits : {1, 4, 6}) {
            std::string text = "x";
            // AppendDecimal pads with zeros up to `digits` and never cuts: 42 with 4 gives "0042",
            // and 10000 with 4 keeps all five digits.
            karstkit::AppendDecimal(text, value, digits);
            EXPECT_EQ(text, karstkit::Sprintf("x%0*llu", digits, static_cast<unsigned long long>(value)));
        }
        std::string hex;
        // AppendHex takes the low 32 bits, in upper case, with no padding.
        karstkit::AppendHex(hex, static_cast<std::uint32_t>(value));
        EXPECT_EQ(hex, karstkit::Sprintf("%X", static_cast<unsigned>(value)));
    }
    // Longer than the one-pass buffer.
    const std::string longText(1000, 'a');
    EXPECT_EQ(karstkit::Sprintf("%s-%d", longText.c_str(), 5), longText + "-5");
}

class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The random seed and the test name make the folder distinct per test; remove_all clears
        // whatever an earlier run left there.
        dir_ = fs::temp_directory_path() / ("karst_common_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(FilesTest, AtomicOutputReplacesTheTargetOnlyOnCommit) {
    const auto target = dir_ / "out.bin";
    const std::vector<std::uint8_t> old{1, 2, 3};
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), target, old));
    {
        // Destroying this output without Commit is the abandoned case checked below.
        auto out = karstkit::AtomicOutput::Create(karstkit::RealDisk(), target);
        ASSERT_TRUE(out);
        ASSERT_TRUE(out->WriteZeros(5000));
    }  // abandoned: the old file stays and no temporary is left
    EXPECT_EQ(karstkit::ReadWholeFile(karstkit::RealDisk(), target), old);
    // A single entry in the folder shows the temporary file was removed too.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "src.bin", std::vector<std::uint8_t>{9, 8}));
    auto out = karstkit::AtomicOutput::Create(karstkit::RealDisk(), target);
    ASSERT_TRUE(out);
    // The failed copy adds no bytes: the committed file is exactly 9, 8, 7.
    EXPECT_FALSE(out->CopyFrom(dir_ / "src.bin", 3));  // size changed since it was measured
    ASSERT_TRUE(out->CopyFrom(dir_ / "src.bin", 2));
    ASSERT_TRUE(out->Write(std::vector<std::uint8_t>{7}));
    // Commit replaces the old 1, 2, 3.
    ASSERT_TRUE(out->Commit());
    EXPECT_EQ(karstkit::ReadWholeFile(karstkit::RealDisk(), target), (std::vector<std::uint8_t>{9, 8, 7}));
}

// A copy of a whole input finds the input's end in the read of its last bytes; what
// it says matches a plain look for one more byte, for an input of the size it was
// opened with, one that grew and one cut short, on the disk and in memory.
TEST_F(FilesTest, ACopyFindsTheInputsEndAsItReadsItsLastBytes) {
    struct Case {
        std::size_t listed;   // the size the input was opened with
        std::size_t actual;   // the bytes it holds
        bool copied;
        bool atEnd;
    };
    // In {5, 6} the input grew after it was measured: the copy of 5 works but more bytes remain.
    // In {5, 4} it was cut short and the copy fails. The last three cases test sizes at and around
    // one kChunkSize.
    const Case cases[] = {{0, 0, true, true}, {5, 5, true, true}, {5, 6, true, false}, {5, 4, false, false},
                          {karstkit::kChunkSize - 1, karstkit::kChunkSize - 1, true, true},
                          {karstkit::kChunkSize, karstkit::kChunkSize, true, true},
                          {karstkit::kChunkSize + 3, karstkit::kChunkSize + 4, true, false}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes(c.actual);
        // i * 7 cut to a byte gives neighbouring positions different values, so a shifted or
        // missing byte changes the output.
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
        ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "in.bin", bytes));
        karstkit::testing::MemoryDisk memory;
        memory.Put(dir_ / "in.bin", bytes);
        // The output always goes to the host's disk; only the input's disk varies.
        for (karstkit::Disk* disk : {&karstkit::RealDisk(), static_cast<karstkit::Disk*>(&memory)}) {
            auto out = karstkit::AtomicOutput::Create(karstkit::RealDisk(), dir_ / "out.bin");
            ASSERT_TRUE(out);
            auto in = karstkit::InputFile::OpenListed(*disk, dir_ / "in.bin", c.listed);
            ASSERT_TRUE(in);
            const bool copied = out->CopyFrom(*in, c.listed);
            EXPECT_EQ(copied, c.copied) << c.listed << " of " << c.actual;
            // A failed copy is not committed, so the next disk starts over.
            if (!copied) continue;
            EXPECT_EQ(in->AtEnd(), c.atEnd) << c.listed << " of " << c.actual;
            ASSERT_TRUE(out->Commit());
            // Only the listed prefix is expected: for the input of 6 bytes, the output holds 5.
            bytes.resize(c.listed);
            EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "out.bin") == bytes);
        }
    }
}

TEST_F(FilesTest, ListingKeepsOnlyMatchingRegularFiles) {
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "a.evd", {}));
    ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "b.evd.bak", {}));
    fs::create_directory(dir_ / "c.EVD");
    std::error_code error;
    // The extension matches without case, yet c.EVD is a folder and b.evd.bak ends otherwise, so
    // only a.evd is left and the error stays clear.
    EXPECT_EQ(karstkit::MatchingRegularFiles(karstkit::RealDisk(), dir_, "EVD", error), std::vector<std::string>{"a.evd"});
    EXPECT_FALSE(error);
    // A missing folder sets the error; ReadWholeFile gives no value for a missing file or for a
    // folder.
    karstkit::RealDisk().List(dir_ / "missing", karstkit::Sizes::kNotWanted, error);
    EXPECT_TRUE(error);
    EXPECT_FALSE(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "missing").has_value());
    EXPECT_FALSE(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "c.EVD").has_value());
}

TEST_F(FilesTest, AtomicOutputKeepsTheOrderOfSmallLargeAndCopiedPieces) {
    // Pieces below, across and above the output's internal chunk, in one stream.
    std::vector<std::uint8_t> expected;
    auto out = karstkit::AtomicOutput::Create(karstkit::RealDisk(), dir_ / "mixed.bin");
    ASSERT_TRUE(out);
    std::uint8_t value = 1;
    // Sizes 3, 204800, 102400, 1, 716800 and 5. The odd ones are copied from a file and the even
    // ones written. After each come size % 7 zeros: 3, 1, 4, 1, 0 and 5.
    for (const std::size_t size : {std::size_t{3}, std::size_t{200} << 10, std::size_t{100} << 10, std::size_t{1},
                                   std::size_t{700} << 10, std::size_t{5}}) {
        std::vector<std::uint8_t> piece(size);
        // value is 8-bit and wraps after 255, so the count runs on across pieces.
        for (auto& b : piece) b = value++;
        if (size % 2 == 0) {
            ASSERT_TRUE(out->Write(piece));
        } else {
            ASSERT_TRUE(karstkit::WriteWholeFile(karstkit::RealDisk(), dir_ / "piece.bin", piece));
            ASSERT_TRUE(out->CopyFrom(dir_ / "piece.bin", size));
        }
        expected.insert(expected.end(), piece.begin(), piece.end());
        // For the 716800-byte piece this is WriteZeros(0), which must also succeed.
        ASSERT_TRUE(out->WriteZeros(size % 7));
        expected.resize(expected.size() + size % 7, 0);
    }
    ASSERT_TRUE(out->Commit());
    EXPECT_TRUE(karstkit::ReadWholeFile(karstkit::RealDisk(), dir_ / "mixed.bin") == expected);
}
