#pragma once

// The rules every name of a mod package keeps, from a folder or a zip alike
// (package_files.hpp): checked one name at a time, then all of them together.

#include <string>
#include <string_view>
#include <vector>

namespace karstkit::mod {

// At most this many folders deep, and this many bytes in a name or in one of its
// components (the most a POSIX folder takes in one entry).
inline constexpr std::size_t kMaxPackageDepth = 64;
inline constexpr std::size_t kMaxPackageNameBytes = 4096;
inline constexpr std::size_t kMaxPackageComponentBytes = 255;

// The name as a message shows it: its UTF-8 text, with every control byte and every
// byte outside UTF-8 as \xNN, in double quotes.
std::string QuotedName(std::string_view name);

// Throws a reason (karstkit::Error, kind kReason) when `name` breaks a rule of its own.
void CheckPackageName(std::string_view name);

// Sorts the names of the files and throws a reason when two of them are one file, or a
// file and a folder (one above a file, or one of `folders`), under ASCII letter case.
// Each name was checked by CheckPackageName.
void SortAndCheckDistinct(std::vector<std::string>& names, const std::vector<std::string>& folders = {});

}  // namespace karstkit::mod
