#pragma once

// Writes small zips for the tests: stored or deflated entries, folders, UTF-8 names,
// data descriptors, zip64 fields and records, a comment; and tells where each header
// lies, so that a test can spoil one field of an otherwise sound zip.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace karstkit::test {

struct ZipEntry {
    ZipEntry(std::string entryName, std::vector<std::uint8_t> entryBytes = {})
        : name(std::move(entryName)), bytes(std::move(entryBytes)) {}
    ZipEntry Deflated() const { return With([](ZipEntry& e) { e.deflate = true; }); }
    ZipEntry Utf8() const { return With([](ZipEntry& e) { e.utf8 = true; }); }
    ZipEntry Zip64() const { return With([](ZipEntry& e) { e.zip64 = true; }); }
    ZipEntry Descriptor(bool signature = true) const {
        return With([&](ZipEntry& e) { e.descriptor = true, e.descriptorSignature = signature; });
    }
    ZipEntry UnicodePath(std::string path) const { return With([&](ZipEntry& e) { e.unicodePath = path; }); }
    ZipEntry UnixMode(std::uint32_t mode) const { return With([&](ZipEntry& e) { e.unixMode = mode; }); }

    std::string name;  // as stored; a folder's ends in '/'
    std::vector<std::uint8_t> bytes;
    bool deflate = false;
    bool utf8 = false;           // flag bit 11
    bool zip64 = false;          // sizes and offset in a zip64 field
    bool descriptor = false;     // CRC and sizes after the data (flag bit 3), local header zeros
    bool descriptorSignature = true;
    std::optional<std::string> unicodePath;  // a 0x7075 field with this UTF-8 name
    std::optional<std::uint32_t> unixMode;   // made on Unix with this mode

private:
    template <class Change>
    ZipEntry With(Change&& change) const {
        ZipEntry entry = *this;
        change(entry);
        return entry;
    }
};

struct BuiltZip {
    std::vector<std::uint8_t> bytes;
    std::vector<std::size_t> local;    // each entry's local header
    std::vector<std::size_t> central;  // each entry's central directory header
    std::size_t end = 0;               // the end of central directory record
};

// The zip of `entries`, in order; `zip64End` writes the zip64 end record and locator,
// with every field of the end record that they replace set to its "see zip64" value.
BuiltZip BuildZip(const std::vector<ZipEntry>& entries, const std::string& comment = {}, bool zip64End = false);

// Raw deflate data of `bytes`, as zip's method 8 stores them.
std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& bytes);

// Little-endian fields written over `bytes` at `offset`.
void Patch16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void Patch32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

}  // namespace karstkit::test
