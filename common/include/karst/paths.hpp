#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace karst {

namespace fs = std::filesystem;

// Paths in index files and built names use '\' between folders. On disk every '\'
// (and every '/') is a folder separator.
//
// A path is safe when it stays inside the folder it is relative to: not empty, not
// absolute, no drive prefix, no empty component, no "." or ".." component, no
// control characters.
bool IsSafeRelativePath(std::string_view path);

// The host path for a safe relative path; nullopt when the path is not safe.
std::optional<fs::path> ToHostPath(std::string_view path);

// A member path as built for index files and messages: `folder`, '\', then the member
// name with every '/' turned into '\'.
std::string MemberPathText(std::string_view folder, std::string_view memberName);

// The text of a host path component as stored in names and index files.
std::string NameBytes(const fs::path& component);

// The host path for a name given on the command line or built from one: the user's
// own choice, so it may be absolute or climb out, but every '\' separates folders too.
fs::path ArgumentPath(std::string_view argument);

}  // namespace karst
