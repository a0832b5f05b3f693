#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace karstkit {

// Names on this host: how the byte strings of archives, index files and command lines
// become the host's paths and back (host.cpp).

// Names are byte strings in archives and index files; these convert them to and from
// the host's path type. On POSIX a name is its bytes. On Windows the bytes are text in
// the active code page, as the C runtime's narrow functions take them, so archives and
// index files keep the bytes they always held. A listed name with a character the code
// page lacks comes back with '?' for it, which no Windows file name may hold: opening
// or creating it fails rather than reaching another file. HostPathFromBytes throws
// karstkit::Error for bytes that are not text in the code page.
std::filesystem::path HostPathFromBytes(std::string_view bytes);
std::string BytesFromHostPath(const std::filesystem::path& path);

// The program's arguments (without its own name) as narrow names by the same rule. On
// Windows they are taken from the wide command line; an argument the code page cannot
// represent throws karstkit::Error naming it.
std::vector<std::string> HostArguments(int argc, char** argv);

// The host path for a safe relative path (paths.hpp: '\' or '/' between folders);
// nullopt when the path is not safe.
std::optional<std::filesystem::path> ToHostPath(std::string_view path);

// The text of a host path component as stored in names and index files.
std::string NameBytes(const std::filesystem::path& component);

// A host path as the toolkit shows it in messages: its bytes, '\' between folders.
std::string ShownPath(const std::filesystem::path& path);

// The path without separators at its end: "packs/" is the folder "packs".
std::filesystem::path WithoutTrailingSeparators(std::filesystem::path path);

// The host path for a name given on the command line or built from one: the user's
// own choice, so it may be absolute or climb out, but every '\' separates folders too.
std::filesystem::path ArgumentPath(std::string_view argument);

}  // namespace karstkit
