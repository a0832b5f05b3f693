// Any bytes as a texture pack, read as Packwright reads one: refused with a reason, or
// every entry's record and data lie inside the file, and its entry file name stays
// inside the output folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "karst/error.hpp"
#include "karst/pack_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace karst::pack;
    const std::span<const std::uint8_t> pack(data, size);
    try {
        const auto entries = ReadLayout(pack);
        std::uint32_t index = 0;
        for (const auto& entry : entries) {
            if (entry.DataOffset() + entry.size > size) std::abort();
            const auto name = EntryFileName("f", index++, pack.subspan(entry.DataOffset(), entry.size));
            if (name.rfind("f\\", 0) != 0 || name.find("..") != std::string::npos) std::abort();
        }
    } catch (const karst::Error& error) {
        if (!error.IsReason()) std::abort();  // a refusal is a reason the program words itself
    }
    return 0;
}
