// Any text as an index of the general edition: refused with karst::Error, or read with
// every member path giving a name that fits its field and a placement of every line.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "karst/error.hpp"
#include "karst/evd.hpp"
#include "karst/evd_archive.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karst::evd_archive;
    try {
        const auto index = ParseIndex(std::string_view(reinterpret_cast<const char*>(data), size));
        for (const auto& path : index.memberPaths) (void)MemberNameField(path);
        if (!karst::evd::IsPermutation(RepackPlacement(index.memberPaths), index.memberPaths.size())) std::abort();
    } catch (const karst::Error&) {
    }
    return 0;
}
