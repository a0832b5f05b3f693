#pragma once

// The six commands of karst. Each prints its result (text, or one JSON document) to
// standard output and returns the exit code: 0 nothing to report, 1 differences (diff),
// an archive that would change (check) or a run that would fail (plan), 2 an error, whose "Error: ..." line goes
// to standard error. Nothing here creates, changes or removes a file, except the page
// (or pages) that sheet writes, each through an AtomicOutput.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "karstkit/console.hpp"
#include "karstkit/disk.hpp"
#include "karstkit/paths.hpp"

namespace karstkit::cli {

struct Options {
    bool json = false;
    bool general = false;  // read .evd archives as the general edition does
};

int List(Disk& disk, const std::vector<std::string>& archives, const Options& options);
// Find and Plan tell on `console` when they find nothing to show.
int Find(Disk& disk, const Console& console, const std::string& name, const std::string& folder, bool folderGiven,
         const Options& options);
// Plan gives 1 when the run it previews would end with an error.
int Plan(Disk& disk, const Console& console, const std::string& models, const std::string* packs,
         const Options& options);
int Diff(Disk& disk, const std::string& a, const std::string& b, const Options& options);
int Check(Disk& disk, const std::vector<std::string>& archives, const Options& options);
// `output`: the page to write (nullptr with --json alone); `cutscenes`: the folder of
// cutscene archives whose texture lists name the textures, or nullptr.
int Sheet(Disk& disk, const std::vector<std::string>& inputs, const std::string* output,
          const std::string* cutscenes, const Options& options);

// Matches a file name against NAME: exactly, or as a glob when NAME holds '*' or '?'
// ('*' any run of bytes, '?' one byte), in exact letter case or under `rule`.
bool NameMatches(std::string_view pattern, std::string_view name, NameCase rule = NameCase::kExact);

// The content hash that diff prints: xxHash's XXH3, 64 bits, as 16 hexadecimal
// digits; the same bytes give the same hash however they are split into Add calls.
class ContentHash {
public:
    ContentHash();
    ContentHash(const ContentHash&) = delete;
    ContentHash& operator=(const ContentHash&) = delete;
    ~ContentHash();
    void Add(std::span<const std::uint8_t> bytes);
    std::string Hex() const;

private:
    struct State;  // the hash's running state (diff.cpp)
    std::unique_ptr<State> state_;
};

}  // namespace karstkit::cli
