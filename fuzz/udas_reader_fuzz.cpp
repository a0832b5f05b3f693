// Any bytes as a UDAS archive: refused with karst::Error, or every member and the sound
// block lie inside the file, in order.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "karst/error.hpp"
#include "karst/read_at.hpp"
#include "karst/udas_layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karst::udas;
    try {
        const UdasLayout layout = ReadLayout(size, karst::ReadAtBytes(std::span<const std::uint8_t>(data, size)));
        if (layout.offsets.size() != layout.MemberCount() + 1) std::abort();
        for (std::size_t i = 0; i < layout.MemberCount(); ++i) {
            if (layout.offsets[i] > layout.offsets[i + 1]) std::abort();
            (void)ExtensionText(layout.extensions[i]);
        }
        if (layout.MemberCount() > 0 && layout.MemberStart(0) > size) std::abort();
        if (layout.SoundBlockStart() + layout.soundBlockSize > size) std::abort();
    } catch (const karst::Error&) {
    }
    return 0;
}
