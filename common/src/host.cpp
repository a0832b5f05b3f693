#include "karst/host.hpp"

#include <cstdio>

namespace karst {

std::filesystem::path HostPathFromBytes(std::string_view bytes) {
    // On POSIX a path is its bytes; on Windows the narrow string is taken in the
    // process's ANSI code page, as the game's own file names are.
    return std::filesystem::path(std::string(bytes));
}

std::string BytesFromHostPath(const std::filesystem::path& path) { return path.string(); }

void WaitForKey() {
    std::fflush(stdout);
    (void)std::getchar();
}

}  // namespace karst
