#pragma once

// What karst knows about one archive, read through a read-at callback so that only
// the tables (and, for a check, the regions that would change) are ever read: the
// members as the extracting program names and sizes them, and what extracting and
// repacking the archive with its program would change. Pure: the caller supplies the
// bytes, and the formats' own readers (the ones their programs call) take them apart.
// Malformed archives are refused as the extracting program would refuse them, with
// karstkit::Error whose message is the line the user sees ("Error: ...") and whose kind
// is never kReason.

#include <optional>
#include <string_view>

#include "view_types.hpp"

namespace karstkit::view {

// "EVD", "EVD (general edition)", "UDAS", "pack".
std::string_view FormatName(Format format);
// "evd", "evd-general", "udas", "pack": the JSON form.
std::string_view FormatKey(Format format);

// The format a file name announces (".evd", ".udas", ".pack", ".pack.yz2", any case);
// `general` reads EVD archives as the general edition does. nullopt for other names.
std::optional<Format> FormatOfName(std::string_view fileName, bool general);

// The members in table order. Reads the header, the member table and, per member,
// at most the bytes that decide its name or refuse it (a texture list's head and
// tables, a pack entry's record and first four data bytes).
Listing ReadListing(Format format, const Source& source);

// ---- Round trip ----

// What extracting the archive with its program and repacking the result at once
// would change. Reads the tables and only the regions whose bytes the repack does
// not carry over (gaps, fills, bytes past the members).
CheckResult CheckRoundTrip(Format format, const Source& source);

}  // namespace karstkit::view
