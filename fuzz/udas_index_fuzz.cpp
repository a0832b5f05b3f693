// Any text as a UDAS index: refused with karst::Error, or read into paths whose header
// and directory can be built (or refused for size) without a fault, and whose index
// text, as an extraction writes it, reads back the same.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "karst/error.hpp"
#include "karst/udas_index.hpp"
#include "karst/udas_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karst::udas;
    try {
        const auto index = ParseIndex(std::string_view(reinterpret_cast<const char*>(data), size));
        const auto again = ParseIndex(IndexText(index.soundFlag, index.paths));
        if (again.soundFlag != index.soundFlag || again.paths != index.paths) std::abort();
        std::vector<FileToPack> files;
        for (const auto& path : index.paths) files.push_back({path.size(), ExtensionEntryForPath(path)});
        (void)BuildHeaderAndDirectory(index.soundFlag, files);
    } catch (const karst::Error&) {
    }
    return 0;
}
