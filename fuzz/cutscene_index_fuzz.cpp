// Any text as a cutscene index: refused with karst::Error, or read with every name
// short enough for its field and a placement order that is a permutation.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "karst/cutscene_index.hpp"
#include "karst/error.hpp"
#include "karst/cutscene.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    try {
        const auto index = karst::cutscene::ParseIndex(std::string_view(reinterpret_cast<const char*>(data), size));
        if (!karst::evd::IsPermutation(index.Placement(), index.lines.size())) std::abort();
        for (const auto& line : index.lines) {
            (void)karst::cutscene::CutsceneNameField(line.name, line.nameTailByte);
        }
    } catch (const karst::Error&) {
    }
    return 0;
}
