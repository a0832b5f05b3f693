#pragma once

// The general edition's view of an EVD archive: every member is opaque bytes, its
// name is the whole name field up to the zero terminator, and its length comes from
// the offsets by the tail-member rule. Members whose names end in BIN, TPL or EFF are
// tail members, expected after all other members' data.
//
// Everything here is pure: bytes or text in, structures, bytes or text out.
// Malformed input is refused with karstkit::Error whose message is a short reason; the
// program wraps it into its own message naming the file.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/evd_layout.hpp"
#include "karstkit/read_at.hpp"

namespace karstkit::evd_archive {

// True when the name's last three characters are BIN, TPL or EFF, in any case (no
// dot needed: "abin" is a tail member, "x.bi" is not).
bool IsTailName(std::string_view name);

// The name field's bytes up to its zero terminator; refuses a field without one.
std::string MemberName(const evd::NameField& field);

struct TableSlot {
    std::uint32_t dataOffset = 0;
    bool tail = false;
};

// Where each member's data end, by table position, for a file of `fileLength` bytes:
// - an ordinary member ends at the next ordinary member's data; after the last
//   ordinary member the tail data begin (the first tail member of the table, when it
//   stands before), otherwise the member ends at the next larger offset of any member
//   or at the end of the file;
// - a tail member ends at the first later member whose data start at or after its
//   own (an empty ordinary member that sits right at the start of the tail data does
//   not end it), otherwise at the end of the file.
// The ends are not checked against the offsets; the caller does that.
std::vector<std::uint64_t> MemberEnds(std::span<const TableSlot> slots, std::uint64_t fileLength);

struct Member {
    std::string name;  // as stored, '/' between folders
    std::uint32_t dataOffset = 0;
    std::uint32_t length = 0;  // derived; the stored DataSize plays no part

    bool operator==(const Member&) const = default;
};

struct Layout {
    std::vector<std::uint8_t> headerBlock;
    std::int32_t fileCount = 0;
    std::int32_t headerPaddingSize = 0;
    std::vector<Member> members;  // table order

    bool operator==(const Layout&) const = default;
};

// Reads the header block and member table of an archive file of `fileLength` bytes
// through `readAt` and derives every member's name and length. The first 80 bytes
// say how far the header block and the table reach; nothing more is read or
// allocated until they are checked against the file's length, and `headerChecked`,
// when given, is called then, before the table is read. Refuses names without a
// terminator and lengths that are negative or run past the end of the file. Names
// are not checked for safety. An error that `readAt` throws passes through.
Layout ReadLayout(std::uint64_t fileLength, const ReadAt& readAt, const std::function<void()>& headerChecked = {});
// The same for a whole archive file in memory.
Layout ReadLayout(std::span<const std::uint8_t> file);

// ---- Repack ----

// The name field for a member path: the part after its first '\', every '\' turned
// into '/', zero-filled to 48 bytes. Refuses a path without '\' and names longer
// than 47 bytes.
evd::NameField MemberNameField(std::string_view memberPath);

// Table positions in data order: ordinary members in index order, then tail members
// in index order.
std::vector<std::uint32_t> RepackPlacement(std::span<const std::string> memberPaths);

}  // namespace karstkit::evd_archive
