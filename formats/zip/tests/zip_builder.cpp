/*
 * Builds zip archives byte by byte for tests, following the PKWARE layout: each entry's local
 * header, data and optional data descriptor are written straight into the result, while its
 * central directory header is gathered in a separate buffer and appended after the last entry. The
 * end of central directory record comes last, after an optional zip64 end record and locator.
 * Because the offset of every header is recorded as it is written, tests can patch single fields
 * with Patch16 and Patch32 and still have a zip that is sound in every other respect.
 */
#include "zip_builder.hpp"

#include <zlib.h>

#include <stdexcept>

#include "karstkit/le.hpp"

namespace karstkit::test {

namespace {

// Takes a 32-bit value so that callers can pass computed sizes without a cast; only the low 16
// bits are written, low byte first.
void Put16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) { AppendLe32(out, value); }
// Low word first, so the 8 bytes are little-endian as a whole.
void Put64(std::vector<std::uint8_t>& out, std::uint64_t value) {
    Put32(out, static_cast<std::uint32_t>(value));
    Put32(out, static_cast<std::uint32_t>(value >> 32));
}
void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}
void Append(std::vector<std::uint8_t>& out, const std::string& text) { out.insert(out.end(), text.begin(), text.end()); }

// zlib's crc32 with an initial value of 0 gives the standard zip CRC-32 of the buffer.
std::uint32_t Crc(const std::vector<std::uint8_t>& bytes) {
    return static_cast<std::uint32_t>(::crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

}  // namespace

std::vector<std::uint8_t> Deflate(const std::vector<std::uint8_t>& bytes) {
    z_stream stream{};
    // Negative window bits make zlib write raw deflate data with no zlib header or trailer, which
    // is the form zip method 8 expects; level 6 and memory level 8 are zlib's usual defaults.
    if (deflateInit2(&stream, 6, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflate");
    // deflateBound is an upper limit on the output size, so a single Z_FINISH call has room to
    // finish the whole stream.
    std::vector<std::uint8_t> out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = const_cast<Bytef*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Shrinks the buffer to what was really written.
    out.resize(stream.total_out);
    // The stream is released before the result is checked, so it is freed on the throwing path as
    // well.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

void Patch16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value) {
    // The at() call throws std::out_of_range when the field's last byte lies past the end, and it
    // does so before anything is written.
    bytes.at(offset + 1);
    bytes[offset] = static_cast<std::uint8_t>(value);
    bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Patch32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value) {
    // Same bounds check as in Patch16, here on the field's fourth byte and before PutLe32 writes.
    bytes.at(offset + 3);
    PutLe32(bytes, offset, value);
}

BuiltZip BuildZip(const std::vector<ZipEntry>& entries, const std::string& comment, bool zip64End) {
    BuiltZip zip;
    std::vector<std::uint8_t> central;
    for (const ZipEntry& entry : entries) {
        // The bytes actually stored: deflated when asked, otherwise the entry's bytes as they are.
        // data.size() is therefore the compressed size and entry.bytes.size() the uncompressed
        // size.
        const std::vector<std::uint8_t> data = entry.deflate ? Deflate(entry.bytes) : entry.bytes;
        // The CRC always covers the uncompressed bytes, whichever method is used.
        const std::uint32_t crc = Crc(entry.bytes);
        const std::uint16_t flags = static_cast<std::uint16_t>((entry.utf8 ? 1u << 11 : 0u) | (entry.descriptor ? 1u << 3 : 0u));
        const std::uint16_t method = entry.deflate ? 8 : 0;
        std::vector<std::uint8_t> unicode;
        if (entry.unicodePath) {
            // Info-ZIP Unicode Path field: tag, then a length of 5 + the path size (one version
            // byte plus a 4-byte CRC of the stored name), followed by the UTF-8 path. The same
            // field goes into both headers.
            Put16(unicode, 0x7075);
            Put16(unicode, static_cast<std::uint32_t>(5 + entry.unicodePath->size()));
            unicode.push_back(1);
            Put32(unicode, static_cast<std::uint32_t>(
                               ::crc32(0, reinterpret_cast<const Bytef*>(entry.name.data()), static_cast<uInt>(entry.name.size()))));
            Append(unicode, *entry.unicodePath);
        }
        // Taken before any byte of the header is written, so it is the offset that the central
        // header and the zip64 field point to.
        const std::size_t offset = zip.bytes.size();
        zip.local.push_back(offset);

        // Local header.
        std::vector<std::uint8_t> localExtra;
        // Zip64 field in the local header: tag 1 with 16 bytes, uncompressed size first and
        // compressed size second. Both are zero when a descriptor carries them instead.
        if (entry.zip64) {
            Put16(localExtra, 1);
            Put16(localExtra, 16);
            Put64(localExtra, entry.descriptor ? 0 : entry.bytes.size());
            Put64(localExtra, entry.descriptor ? 0 : data.size());
        }
        Append(localExtra, unicode);
        std::vector<std::uint8_t>& out = zip.bytes;
        Put32(out, 0x04034B50);
        // Version needed: 4.5 for zip64, 2.0 otherwise.
        Put16(out, entry.zip64 ? 45 : 20);
        Put16(out, flags);
        Put16(out, method);
        // Modification time 0 and date 0x21. Fixing them makes every build of the same entries
        // give the same bytes.
        Put16(out, 0);
        Put16(out, 0x21);
        Put32(out, entry.descriptor ? 0 : crc);
        // With zip64 set, 0xFFFFFFFF tells the reader to take the size from the zip64 field. With
        // a descriptor and no zip64, the size is left at zero.
        Put32(out, entry.zip64 ? 0xFFFFFFFF : entry.descriptor ? 0 : static_cast<std::uint32_t>(data.size()));
        Put32(out, entry.zip64 ? 0xFFFFFFFF : entry.descriptor ? 0 : static_cast<std::uint32_t>(entry.bytes.size()));
        Put16(out, static_cast<std::uint32_t>(entry.name.size()));
        Put16(out, static_cast<std::uint32_t>(localExtra.size()));
        Append(out, entry.name);
        Append(out, localExtra);
        Append(out, data);
        // The descriptor holds the CRC and sizes after the data. Its signature is optional, and
        // its sizes take 8 bytes each for a zip64 entry and 4 bytes each otherwise.
        if (entry.descriptor) {
            if (entry.descriptorSignature) Put32(out, 0x08074B50);
            Put32(out, crc);
            if (entry.zip64) {
                Put64(out, data.size());
                Put64(out, entry.bytes.size());
            } else {
                Put32(out, static_cast<std::uint32_t>(data.size()));
                Put32(out, static_cast<std::uint32_t>(entry.bytes.size()));
            }
        }

        // Central directory header.
        std::vector<std::uint8_t> centralExtra;
        // The central zip64 field is 24 bytes long: uncompressed size, compressed size, then the
        // local header offset. This matches the three 0xFFFFFFFF fields below.
        if (entry.zip64) {
            Put16(centralExtra, 1);
            Put16(centralExtra, 24);
            Put64(centralExtra, entry.bytes.size());
            Put64(centralExtra, data.size());
            Put64(centralExtra, offset);
        }
        Append(centralExtra, unicode);
        // Recorded relative to the central buffer for now; the loop after the entries shifts it to
        // an absolute offset.
        zip.central.push_back(central.size());
        Put32(central, 0x02014B50);
        // Version made by: a high byte of 3 marks Unix when a mode is given, and the low byte
        // repeats the version needed.
        Put16(central, (entry.unixMode ? 3u << 8 : 0u) | (entry.zip64 ? 45 : 20));
        Put16(central, entry.zip64 ? 45 : 20);
        Put16(central, flags);
        Put16(central, method);
        Put16(central, 0);
        Put16(central, 0x21);
        Put32(central, crc);
        Put32(central, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(data.size()));
        Put32(central, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(entry.bytes.size()));
        Put16(central, static_cast<std::uint32_t>(entry.name.size()));
        Put16(central, static_cast<std::uint32_t>(centralExtra.size()));
        // Comment length, disk number start and internal attributes, all zero.
        Put16(central, 0);
        Put16(central, 0);
        Put16(central, 0);
        // External attributes. A Unix mode goes in the high 16 bits; otherwise the MS-DOS
        // directory attribute (0x10) is used for names ending in '/', and the archive attribute
        // (0x20) for all others.
        Put32(central, entry.unixMode ? *entry.unixMode << 16 : (entry.name.ends_with('/') ? 0x10u : 0x20u));
        Put32(central, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
        Append(central, entry.name);
        Append(central, centralExtra);
    }
    const std::size_t centralOffset = zip.bytes.size();
    // The central directory starts where the last entry ends, so adding that offset turns each
    // buffer-relative position into a file offset.
    for (std::size_t& at : zip.central) at += centralOffset;
    Append(zip.bytes, central);
    // The zip64 end record's size field is 44, which counts the bytes after the signature and the
    // size field themselves. The locator that follows names disk 0, the record's offset and a
    // total of 1 disk.
    if (zip64End) {
        const std::size_t record = zip.bytes.size();
        Put32(zip.bytes, 0x06064B50);
        Put64(zip.bytes, 44);
        Put16(zip.bytes, 45);
        Put16(zip.bytes, 45);
        Put32(zip.bytes, 0);
        Put32(zip.bytes, 0);
        Put64(zip.bytes, entries.size());
        Put64(zip.bytes, entries.size());
        Put64(zip.bytes, central.size());
        Put64(zip.bytes, centralOffset);
        Put32(zip.bytes, 0x07064B50);
        Put32(zip.bytes, 0);
        Put64(zip.bytes, record);
        Put32(zip.bytes, 1);
    }
    // Records where the end record starts, so tests can patch its fields at fixed offsets from
    // here.
    zip.end = zip.bytes.size();
    Put32(zip.bytes, 0x06054B50);
    Put16(zip.bytes, 0);
    Put16(zip.bytes, 0);
    // When the zip64 end record is written, the counts, size and offset are set to their all-ones
    // values so the reader must take them from the zip64 record.
    Put16(zip.bytes, zip64End ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    Put16(zip.bytes, zip64End ? 0xFFFF : static_cast<std::uint32_t>(entries.size()));
    Put32(zip.bytes, zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(central.size()));
    Put32(zip.bytes, zip64End ? 0xFFFFFFFF : static_cast<std::uint32_t>(centralOffset));
    Put16(zip.bytes, static_cast<std::uint32_t>(comment.size()));
    Append(zip.bytes, comment);
    return zip;
}

}  // namespace karstkit::test
