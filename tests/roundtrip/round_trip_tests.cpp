// The round-trip property, short form: rounds of edits over every sample archive, each
// repacked (Packwright: created) and extracted afresh, as the fuzz target fuzz_round_trip
// runs them for as long as it is given.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

#include "round_trip.hpp"

using namespace karstkit::roundtrip;

TEST(RoundTrip, EveryEditComesBackOrIsRefusedBeforeAnythingIsWritten) {
    constexpr int kRounds = 2000;
    const std::vector<Sample>& samples = Samples();
    Choices choices(std::uint64_t{27});
    std::map<Format, std::pair<int, int>> byFormat;  // taken, refused
    std::map<std::pair<Format, EditKind>, int> takenEdits;
    int failures = 0;
    for (int r = 0; r < kRounds; ++r) {
        const Round round = RunRound(samples[static_cast<std::size_t>(r) % samples.size()], choices);
        if (round.violation && ++failures <= 10) ADD_FAILURE() << "round " << r << ": " << round.Describe();
        auto& [taken, refused] = byFormat[round.sample->format];
        ++(round.refusal ? refused : taken);
        if (round.refusal) continue;
        for (const Edit& edit : round.edits) ++takenEdits[{round.sample->format, edit.kind}];
    }
    EXPECT_EQ(failures, 0);

    // Every format took most of its rounds and each of its edits at least once.
    std::string summary;
    for (const auto& [format, counts] : byFormat) {
        summary += std::string(FormatName(format)) + ": " + std::to_string(counts.first) + " taken, " +
                   std::to_string(counts.second) + " refused\n";
        EXPECT_GT(counts.first, counts.second) << FormatName(format);
    }
    std::printf("%d rounds over %zu samples\n%s", kRounds, samples.size(), summary.c_str());
    const std::map<Format, std::set<EditKind>> expected{
        {Format::kCutscene, {EditKind::kEmpty, EditKind::kGrow, EditKind::kShrink, EditKind::kReplace}},
        {Format::kGeneral, {EditKind::kEmpty, EditKind::kGrow, EditKind::kShrink, EditKind::kReplace}},
        {Format::kUdas, {EditKind::kEmpty, EditKind::kGrow, EditKind::kShrink, EditKind::kReplace}},
        {Format::kPack, {EditKind::kEmpty, EditKind::kGrow, EditKind::kShrink, EditKind::kReplace,
                         EditKind::kDeleteTexture, EditKind::kAddStray}},
    };
    for (const auto& [format, kinds] : expected) {
        for (const EditKind kind : kinds) {
            EXPECT_GT((takenEdits[{format, kind}]), 0) << FormatName(format) << ": " << EditName(kind);
        }
    }
}
