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
// control characters. On Windows, also no component that Windows gives a meaning of
// its own (see below); on Linux such names are ordinary files and stay allowed.
bool IsSafeRelativePath(std::string_view path);

// True when Windows would not take `component` as the plain file name it reads as: a
// reserved device name (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, in either
// case, with or without an extension), a name ending in '.' or ' ', or one holding
// any of < > : " | ? *.
bool IsWindowsSpecialName(std::string_view component);

// How the host tells two file names apart: byte for byte (Linux), or with the ASCII
// letters of either case taken as one (Windows, whose folders hold `a.bin` and `A.BIN`
// as one file).
enum class NameCase { kExact, kIgnoreAsciiCase };
NameCase HostNameCase();
// True when `a` and `b` are one name under `rule`.
bool SameName(std::string_view a, std::string_view b, NameCase rule);

// The host path for a safe relative path; nullopt when the path is not safe.
std::optional<fs::path> ToHostPath(std::string_view path);

// A member path as built for index files and messages: `folder`, '\', then the member
// name with every '/' turned into '\'.
std::string MemberPathText(std::string_view folder, std::string_view memberName);

// The last component of a path written with '\' or '/' between folders (the whole
// path when it has neither).
std::string_view LastComponent(std::string_view path);

// The text of a host path component as stored in names and index files.
std::string NameBytes(const fs::path& component);

// A host path as the toolkit shows it in messages: its bytes, '\' between folders.
std::string ShownPath(const fs::path& path);

// The path without separators at its end: "packs/" is the folder "packs".
fs::path WithoutTrailingSeparators(fs::path path);

// The host path for a name given on the command line or built from one: the user's
// own choice, so it may be absolute or climb out, but every '\' separates folders too.
fs::path ArgumentPath(std::string_view argument);

}  // namespace karst
