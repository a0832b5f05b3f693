#pragma once

// What output.cpp and member_writer.cpp share: text with the host's line ends, and
// the hidden names beside a file.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace karstkit {

// `text` with every "\n" made the host's line end.
std::string HostLineEnds(std::string_view text);

std::span<const std::uint8_t> BytesOf(std::string_view text);

// ".NAME<suffix>" beside `path`.
std::filesystem::path HiddenBeside(const std::filesystem::path& path, std::string_view suffix);

}  // namespace karstkit
