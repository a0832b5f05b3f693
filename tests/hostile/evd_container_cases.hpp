#pragma once

// The hostile EVD archives that both EVD programs refuse alike, word for word: a
// container whose counts, header length or offsets do not fit the file, member names
// that leave the working folder, links where the member folders go, and a member that
// would be the header file. One table, run by the hostile tests of Karstvale_EVD_Tool
// and of Karstvale_EVD_Archive_Tool, each against its own edition's sample.

#include <string>
#include <vector>

#include "hostile_support.hpp"

namespace karstkit::hostile {

// EVD archives laid out by karstkit::test::LaidOutEvdArchive: members of the names
// given, each holding a few bytes.
Bytes EvdArchiveOf(const std::vector<std::string>& names);

// The shared rows (extraction, -x); `sample` is a well-formed archive of the program's
// own edition, which the rows on the count and the header length damage.
std::vector<Case> EvdContainerCases(const Bytes& sample);

}  // namespace karstkit::hostile
