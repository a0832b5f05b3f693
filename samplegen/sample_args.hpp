#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <span>
#include <string>

namespace karstkit::samples {

// "--key value" pairs of the sample generator's command line.
class SampleArgs {
public:
    // Throws karstkit::Error on a word that is not "--key value".
    static SampleArgs Parse(std::span<const std::string> words);
    std::uint64_t Number(const std::string& key, std::uint64_t fallback) const;
    std::string Text(const std::string& key, const std::string& fallback) const;

private:
    std::map<std::string, std::string> values_;
};

// Each format's command: writes its samples below `out` and returns the exit code.
int EvdMain(const std::filesystem::path& out, const SampleArgs& args);
int ArchiveEvdMain(const std::filesystem::path& out, const SampleArgs& args);
int UdasMain(const std::filesystem::path& out, const SampleArgs& args);
int PackMain(const std::filesystem::path& out, const SampleArgs& args);
int GameMain(const std::filesystem::path& out, const SampleArgs& args);
int TexturesMain(const std::filesystem::path& out, const SampleArgs& args);
int TexturePackMain(const std::filesystem::path& out, const SampleArgs& args);

}  // namespace karstkit::samples
