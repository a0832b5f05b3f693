#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace karst {

// The only host-specific code of the toolkit lives behind these functions (host.cpp).

// Names are byte strings in archives and index files; these convert them to and from
// the host's path type. On POSIX a name is its bytes. On Windows the bytes are text in
// the active code page, as the C runtime's narrow functions take them, so archives and
// index files keep the bytes they always held. A listed name with a character the code
// page lacks comes back with '?' for it, which no Windows file name may hold: opening
// or creating it fails rather than reaching another file. HostPathFromBytes throws
// karst::Error for bytes that are not text in the code page.
std::filesystem::path HostPathFromBytes(std::string_view bytes);
std::string BytesFromHostPath(const std::filesystem::path& path);

// The program's arguments (without its own name) as narrow names by the same rule. On
// Windows they are taken from the wide command line; an argument the code page cannot
// represent throws karst::Error naming it.
std::vector<std::string> HostArguments(int argc, char** argv);

// Waits until one character has been read from standard input, or input ends.
void WaitForKey();

}  // namespace karst
