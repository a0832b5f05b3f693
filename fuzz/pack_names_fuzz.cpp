// Any text as a folder name, relative path, file name or pack path: the pack id, the
// entry type, the entry number, the output folder and the listing order never fault,
// and the order is a strict weak ordering (irreflexive and asymmetric on the pairs tried).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "karst/file_queue.hpp"
#include "karst/pack_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karst::pack;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)PackIdFromName(text);
    const std::uint32_t type = EntryTypeFor(text);
    if (type > 2) std::abort();
    const auto folder = OutputFolderFor(text);
    if (folder.size() > text.size()) std::abort();
    const auto number = EntryNumberOf(text);
    if (number && (number->empty() || number->size() > text.size())) std::abort();
    const std::size_t half = size / 2;
    const std::string_view a = text.substr(0, half), b = text.substr(half);
    if (ListingLess(a, a) || (ListingLess(a, b) && ListingLess(b, a))) std::abort();
    return 0;
}
