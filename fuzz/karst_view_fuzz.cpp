// Any bytes as an archive of one format (KARSTKIT_FUZZ_FORMAT), as karst lists and checks
// it: refused with karst's own message (never a reader's bare reason), or every member
// lies inside the file and every place that a round trip would change lies inside the
// archive or the rebuilt one.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "archive_view.hpp"
#include "karstkit/error.hpp"
#include "karstkit/read_at.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit::view;
    const std::span<const std::uint8_t> bytes(data, size);
    const Source source{"000000a0.pack", size, karstkit::ReadAtBytes(bytes), ""};
    const Format format = Format::KARSTKIT_FUZZ_FORMAT;
    try {
        const Listing listing = ReadListing(format, source);
        for (const auto& member : listing.members) {
            if (member.offset > size || member.size > size - member.offset) std::abort();
        }
    } catch (const karstkit::Error& error) {
        if (error.IsReason()) std::abort();
        return 0;
    }
    try {
        const CheckResult result = CheckRoundTrip(format, source);
        const std::uint64_t end = std::max<std::uint64_t>(size, result.rebuiltSize);
        for (const auto& finding : result.findings) {
            if (finding.changed > finding.length) std::abort();
            if (finding.offset > end) std::abort();
        }
    } catch (const karstkit::Error& error) {
        if (error.IsReason()) std::abort();
    }
    return 0;
}
