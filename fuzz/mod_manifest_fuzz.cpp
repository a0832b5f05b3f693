// Any text as a mod package's manifest (and as karstmod's state and journal): refused
// as malformed, or read into a package whose every path stays inside its folder and
// whose manifest text reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "karstkit/error.hpp"
#include "karstkit/mod_package.hpp"
#include "karstkit/mod_state.hpp"
#include "karstkit/paths.hpp"

namespace {

template <typename Parse, typename Text>
void ReadsBack(std::string_view text, Parse parse, Text write) {
    using namespace karstkit;
    try {
        const auto first = write(parse(text));
        if (write(parse(first)) != first) std::abort();
    } catch (const Error& error) {
        if (error.Kind() != ErrorKind::kMalformed) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karstkit;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::optional<mod::Package> package;
    try {
        package = mod::ParseManifest(text);
    } catch (const Error& error) {
        if (error.Kind() != ErrorKind::kMalformed) std::abort();
    }
    if (package) {
        for (const auto& archive : package->archives) {
            if (!IsSafeRelativePath(archive.path)) std::abort();
            for (const auto& change : archive.members) {
                if (!IsSafeRelativePath(change.path) || (!change.Removes() && !mod::IsDataName(change.data))) std::abort();
            }
        }
        for (const auto& change : package->files) {
            if (!IsSafeRelativePath(change.path)) std::abort();
        }
        const std::string written = mod::ManifestText(*package);
        if (mod::ManifestText(mod::ParseManifest(written)) != written) std::abort();
    }
    ReadsBack(text, mod::ParseState, mod::StateText);
    ReadsBack(text, mod::ParseJournal, mod::JournalText);
    return 0;
}
