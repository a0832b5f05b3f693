/*
 * Stores the words of the command line as key/value pairs in a map, and then answers each
 * command's requests for numbers or text, using the caller's fallback when a key is absent.
 */
#include "sample_args.hpp"

#include "karstkit/error.hpp"

namespace karstkit::samples {

SampleArgs SampleArgs::Parse(std::span<const std::string> words) {
    SampleArgs args;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        // Words are taken two at a time. A word without a leading "--", or a final key with no
        // value, throws. A repeated key keeps its last value.
        if (words[i].rfind("--", 0) != 0 || i + 1 >= words.size()) throw Error("expected --key value, got " + words[i]);
        args.values_[words[i].substr(2)] = words[i + 1];
    }
    return args;
}

std::uint64_t SampleArgs::Number(const std::string& key, std::uint64_t fallback) const {
    const auto it = values_.find(key);
    if (it == values_.end()) return fallback;
    try {
        // Base 0 reads "0xa0" as hexadecimal, a leading 0 as octal, and anything else as decimal.
        return std::stoull(it->second, nullptr, 0);
    } catch (const std::exception&) {
        throw Error("--" + key + " needs a number, got " + it->second);
    }
}

std::string SampleArgs::Text(const std::string& key, const std::string& fallback) const {
    const auto it = values_.find(key);
    return it == values_.end() ? fallback : it->second;
}

}  // namespace karstkit::samples
