// Hostile texture files: each is refused with the reason it deserves, by Describe (no
// header at all) or as the description's problem that Decode and Thumbnail throw, and
// no single allocation on the way exceeds what the file's own size allows.
//
// This program counts allocations: operator new (all but the aligned forms, which
// nothing here uses) is replaced below to keep the largest size asked for, which each
// case resets and reads.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/le.hpp"
#include "karstkit/texture_layout.hpp"
#include "karstkit/texture_thumbnail.hpp"
#include "texture_samples.hpp"

namespace {

std::atomic<std::size_t> largestAllocation{0};

}  // namespace

// The replacements pair malloc with free; an optimising compiler that inlines them
// into the library's code sees free() of what operator new returned, and warns.
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    std::size_t seen = largestAllocation.load();
    while (size > seen && !largestAllocation.compare_exchange_weak(seen, size)) {
    }
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
    if (void* p = operator new(size, std::nothrow)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace {

using Bytes = std::vector<std::uint8_t>;
using karstkit::samples::AppendDdsHeader;
using karstkit::samples::AppendTgaHeader;
using karstkit::samples::DdsFourCc;

Bytes Dds(std::uint32_t width, std::uint32_t height, const karstkit::samples::DdsPixelFormat& format, std::size_t data) {
    Bytes file;
    AppendDdsHeader(file, width, height, 0, 1, format);
    file.resize(file.size() + data, 0x5A);
    return file;
}

Bytes Dxt(const char (&fourCc)[5], std::uint32_t width, std::uint32_t height, std::size_t data) {
    return Dds(width, height, {0x4, DdsFourCc(fourCc)}, data);
}

Bytes Tga(std::uint8_t type, std::uint16_t width, std::uint16_t height, std::uint8_t depth, Bytes rest,
          std::uint16_t mapLength = 0) {
    Bytes file;
    AppendTgaHeader(file, type, mapLength, mapLength > 0 ? 24 : 0, width, height, depth, 0);
    file.insert(file.end(), rest.begin(), rest.end());
    return file;
}

Bytes With(Bytes file, std::size_t offset, std::uint32_t value) {
    karstkit::PutLe32(file, offset, value);
    return file;
}

// Where a refusal comes from.
enum class Stage {
    kHeader,       // Describe throws: there is no header to describe
    kDescription,  // the description's problem, which Decode and Thumbnail throw
    kDecoding,     // the header is sound; decoding finds the fault
};

struct HostileCase {
    std::string name;
    Bytes file;
    std::string reason;
    Stage stage = Stage::kDescription;
};

std::vector<HostileCase> Cases() {
    const Bytes goodDxt1 = karstkit::samples::MakeBlockDds(
        karstkit::samples::MakePicture(8, 8, 1, karstkit::samples::PictureAlpha::kOpaque), karstkit::samples::BlockFormat::kDxt1);
    // A run-length TGA whose raw packets want more bytes than the file has, though
    // enough for the densest packets.
    Bytes shortPackets(200, 0x7F);  // packets of 128 raw pixels
    // A colour-mapped TGA whose index 250 lies past a map of 216 colours.
    Bytes mapped(216 * 3, 0x40);
    mapped.insert(mapped.end(), {0, 1, 250, 3});
    return {
        {"zero bytes", {}, "not a DDS or TGA image", Stage::kHeader},
        {"other data", {'B', 'I', 'N', '!', 0, 0}, "not a DDS or TGA image", Stage::kHeader},
        {"cut DDS header", Bytes(goodDxt1.begin(), goodDxt1.begin() + 100), "truncated DDS header: 100 of 128 bytes", Stage::kHeader},
        {"DDS header size", With(goodDxt1, 4, 100), "DDS header size 100, not 124", Stage::kHeader},
        {"pixel format size", With(goodDxt1, 76, 0), "DDS pixel format size 0, not 32", Stage::kHeader},
        {"cut TGA header", {0, 0, 2, 0, 0}, "truncated TGA header: 5 of 18 bytes", Stage::kHeader},
        {"no width", Dxt("DXT1", 0, 16, 64), "no pixels: the image is 0 x 16"},
        {"absurd dimensions", Dxt("DXT5", 0xFFFFFFFF, 0xFFFFFFFF, 64), "dimensions too large: 4294967295 x 4294967295"},
        {"just above the cap", Dxt("DXT1", 16385, 16384, 64), "dimensions too large: 16385 x 16384"},
        {"DXT1 at the cap, 64 bytes", Dxt("DXT1", 16384, 16384, 64),
         "truncated data: the 16384 x 16384 image needs 134217728 bytes after the header, the file holds 64"},
        {"DXT5 one block short", Dxt("DXT5", 8, 8, 48),
         "truncated data: the 8 x 8 image needs 64 bytes after the header, the file holds 48"},
        {"uncompressed, tall", Dds(1, 100000, {0x40, 0, 32, 0xFF0000, 0xFF00, 0xFF, 0}, 400),
         "truncated data: the 1 x 100000 image needs 400000 bytes after the header, the file holds 400"},
        {"12-bit pixels", Dds(4, 4, {0x40, 0, 12, 0xF00, 0xF0, 0xF, 0}, 64), "unsupported format: uncompressed 12-bit"},
        {"masks with gaps", Dds(4, 4, {0x40, 0, 32, 0xFF00FF, 0xFF00, 0, 0}, 64),
         "unsupported format: uncompressed 32-bit with masks R 0xFF00FF G 0xFF00 B 0x0 A 0x0"},
        {"mask past the pixel", Dds(4, 4, {0x40, 0, 16, 0xFF0000, 0xFF00, 0xFF, 0}, 64),
         "unsupported format: uncompressed 16-bit with masks R 0xFF0000 G 0xFF00 B 0xFF A 0x0"},
        {"another FourCC", Dxt("ATI2", 4, 4, 16), "unsupported format: ATI2"},
        {"numbered FourCC", Dds(4, 4, {0x4, 113}, 128), "unsupported format: FourCC 0x00000071"},
        {"DX10 header", Dxt("DX10", 4, 4, 36), "unsupported format: DX10, DXGI format 1515870810"},
        {"no pixel format", Dds(4, 4, {0, 0, 32}, 64), "unsupported format: unknown (pixel format flags 0x0)"},
        {"TGA, absurd dimensions", Tga(2, 65535, 65535, 24, Bytes(100)), "dimensions too large: 65535 x 65535"},
        {"TGA, the bytes of a few rows", Tga(2, 16000, 16000, 24, Bytes(3000)),
         "truncated data: the 16000 x 16000 image needs 768000000 bytes after the header, the file holds 3000"},
        {"TGA run-length, too few bytes for any packets", Tga(10, 16000, 16000, 32, Bytes(3000)),
         "truncated data: the 16000 x 16000 image needs at least 10000000 bytes after the header, the file holds 3000"},
        {"TGA run-length packets that end early", Tga(10, 64, 64, 24, shortPackets),
         "truncated data: the run-length packets end before the image is complete", Stage::kDecoding},
        {"TGA 12-bit", Tga(2, 4, 4, 12, Bytes(64)), "unsupported format: TGA true-colour 12-bit"},
        {"TGA colour-mapped without a map", Tga(1, 4, 4, 8, Bytes(16)), "colour-mapped image without a colour map"},
        {"TGA colour map cut short", Tga(1, 2, 2, 8, Bytes(100), 216),
         "truncated data: the colour map needs 648 bytes, the file holds 100"},
        {"TGA colour index past the map", Tga(1, 2, 2, 8, mapped, 216), "colour index 250 outside the colour map",
         Stage::kDecoding},
    };
}

// Runs `use` and gives back the reason it threw, or "" (a failure) when it did not.
template <class Use>
std::string Refusal(Use&& use) {
    try {
        use();
    } catch (const karstkit::Error& error) {
        EXPECT_TRUE(error.IsReason()) << error.what();
        return error.what();
    }
    ADD_FAILURE() << "not refused";
    return "";
}

TEST(TextureHostile, RefusedWithTheReasonAndNoAllocationBeyondTheFile) {
    for (const auto& c : Cases()) {
        SCOPED_TRACE(c.name);
        largestAllocation = 0;
        if (c.stage == Stage::kHeader) {
            EXPECT_EQ(Refusal([&] { karstkit::texture::Describe(c.file); }), c.reason);
        } else {
            EXPECT_EQ(karstkit::texture::Describe(c.file).problem, c.stage == Stage::kDescription ? c.reason : "");
        }
        EXPECT_EQ(Refusal([&] { karstkit::texture::Decode(c.file); }), c.reason);
        EXPECT_EQ(Refusal([&] { karstkit::texture::Thumbnail(c.file); }), c.reason);
        // An image of 64 pixels per byte of the file (4 bytes each), and 64 KiB for
        // whatever the decoder needs besides.
        EXPECT_LE(largestAllocation.load(), 64 * 1024 + c.file.size() * karstkit::texture::kMaxPixelsPerByte * 4);
    }
}

}  // namespace
