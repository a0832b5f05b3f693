// The round-trip property, long form: the input chooses a sample archive of one of the
// four formats and one to three edits of its extracted files; the archive is repacked
// (Packwright: created) and extracted afresh, and every edited file must come back as
// it was left under its own name (Packwright: entry N holds the file that stands for
// N), or the repack must refuse with a message. The same rounds as the short form in
// tests/roundtrip.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#include "round_trip.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit::roundtrip;
    Choices choices(std::span<const std::uint8_t>(data, size));
    const std::vector<Sample>& samples = Samples();
    const Round round = RunRound(samples[choices.Below(samples.size())], choices);
    if (round.violation) {
        std::fprintf(stderr, "%s\n", round.Describe().c_str());
        std::abort();
    }
    return 0;
}
