#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace karst {

// The only host-specific code of the toolkit lives behind these functions (host.cpp).

// Names are byte strings in archives and index files; these convert them to and from
// the host's path type (bytes on POSIX, the ANSI code page on Windows).
std::filesystem::path HostPathFromBytes(std::string_view bytes);
std::string BytesFromHostPath(const std::filesystem::path& path);

// Waits until one character has been read from standard input, or input ends.
void WaitForKey();

}  // namespace karst
