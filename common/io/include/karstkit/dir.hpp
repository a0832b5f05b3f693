#pragma once

// Folder listings through the disk layer (Disk::List), as the programs ask for them.

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "karstkit/disk.hpp"

namespace karstkit {

// The regular files of `dir` whose names end in '.' and `letters`, in listing order.
std::vector<std::string> MatchingRegularFiles(Disk& disk, const fs::path& dir, std::string_view letters,
                                              std::error_code& error);

}  // namespace karstkit
