// Two archives of one stem in one folder (a.evd beside a.b.evd): their extractions
// would share one index file and one member folder, and a repack of that index would
// write a.evd from the other archive's files. Each archive tool extracts the one the
// repack writes back (a.evd), refuses the other before writing anything of it, and a
// following -p gives a.evd back unchanged.

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <tuple>

#include "archive_evd_samples.hpp"
#include "evd_samples.hpp"
#include "hostile_support.hpp"
#include "udas_samples.hpp"

namespace karstkit::hostile {
namespace {

struct StemTool {
    std::string label;
    Tool tool;
    std::string what;       // how its messages name an archive: "EVD file"
    std::string extension;  // of its archives, as a repack writes it
    std::function<Bytes(std::uint32_t seed)> make;
};

void PrintTo(const StemTool& tool, std::ostream* out) { *out << tool.label; }

// Archives of the sample options `Options`, a different one for each seed.
template <typename Options, typename Make>
std::function<Bytes(std::uint32_t)> Maker(Make make) {
    return [make](std::uint32_t seed) {
        Options options;
        options.members = 4 + seed;
        options.bytes = 3000;
        options.seed = seed;
        return make(options);
    };
}

std::vector<StemTool> Tools() {
    return {
        {"CutsceneTool", {EVD_TOOL_PATH, "\n ", "\n\n Press any key..."}, "EVD file", "evd",
         Maker<samples::EvdSampleOptions>(samples::MakeEvdArchive)},
        {"ArchiveTool", {EVD_ARCHIVE_TOOL_PATH, "\n", ""}, "EVD file", "evd",
         Maker<samples::ArchiveEvdOptions>(samples::MakeArchiveEvd)},
        {"UdasTool", {UDAS_TOOL_PATH, "\n", ""}, "UDAS file", "udas", Maker<samples::UdasSampleOptions>(samples::MakeUdasSample)},
    };
}

// The archive a repack writes back, and another archive of its stem.
struct Names {
    std::string label;
    std::string kept;      // "a" + extension
    std::string refused;   // "a.b" + extension
    bool windowsOnly;      // names of one stem only where letter case does not count
};

void PrintTo(const Names& names, std::ostream* out) { *out << names.label; }

std::vector<Names> Pairs() {
    return {{"LongerName", "a", "a.b", false}, {"StemInOtherLetters", "A", "a.b", true}};
}

class ArchivesOfOneStem : public testing::TestWithParam<std::tuple<StemTool, Names>> {};

TEST_P(ArchivesOfOneStem, TheSecondIsRefusedAndTheFirstRepacksToItself) {
    const auto& [stemTool, names] = GetParam();
    const Tool& tool = stemTool.tool;
    const std::string kept = names.kept + "." + stemTool.extension;
    const std::string refused = names.refused + "." + stemTool.extension;
    const Bytes keptBytes = stemTool.make(1);
    const Bytes refusedBytes = stemTool.make(2);

    // What extracting the first archive alone writes.
    const Arena alone;
    alone.Put(kept, keptBytes);
    ASSERT_NO_FATAL_FAILURE(RunGood(alone, tool, {"-x"}));
    auto expected = alone.WorkFiles();
    expected[refused] = std::string(refusedBytes.begin(), refusedBytes.end());

    const Arena arena;
    arena.Put(kept, keptBytes);
    arena.Put(refused, refusedBytes);
    const auto run = arena.Run(tool, {"-x"});
    if (names.windowsOnly && !test::kWindows) {
        // Two stems on Linux: both archives are extracted.
        EXPECT_EQ(run.exitCode, 0) << run.output;
        return;
    }
    EXPECT_EQ(run.exitCode, 1) << run.output;
    const std::string message =
        tool.lead + "Error: " + stemTool.what + " " + refused + " has the same stem as " + kept + ", which this run extracted";
    EXPECT_TRUE(run.output.ends_with(message + tool.ending)) << run.output;
    EXPECT_EQ(arena.WorkFiles(), expected) << "the first extraction is not what it writes alone, or the second wrote";

    ASSERT_NO_FATAL_FAILURE(RunGood(arena, tool, {"-p"}));
    const auto after = arena.WorkFiles();
    EXPECT_EQ(after.at(kept), std::string(keptBytes.begin(), keptBytes.end())) << "the repack did not give back " << kept;
    EXPECT_EQ(after.at(refused), expected.at(refused));
}

INSTANTIATE_TEST_SUITE_P(Tools, ArchivesOfOneStem, testing::Combine(testing::ValuesIn(Tools()), testing::ValuesIn(Pairs())),
                         [](const testing::TestParamInfo<std::tuple<StemTool, Names>>& info) {
                             return std::get<0>(info.param).label + std::get<1>(info.param).label;
                         });

}  // namespace
}  // namespace karstkit::hostile
