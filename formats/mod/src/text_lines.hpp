#pragma once

// The lines of karstmod's own texts (a package's manifest, the state, the journal):
// CR LF or LF line ends, every line ended, none past kMaxLine bytes, no control
// characters. A refusal names its line through the text's own wording.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "karstkit/error.hpp"

namespace karstkit::mod {

class TextLines {
public:
    static constexpr std::size_t kMaxLine = 8192;
    // Words the refusal of line `line` (0 before the first) for `reason`.
    using Refusal = std::function<Error(std::size_t line, const std::string& reason)>;

    TextLines(std::string_view text, Refusal refusal) : text_(text), refusal_(std::move(refusal)) {}

    [[noreturn]] void Refuse(const std::string& reason) const { throw refusal_(line_, reason); }

    // The next line without its line end; nullopt at the end of the text.
    std::optional<std::string_view> Next() {
        if (position_ >= text_.size()) return std::nullopt;
        ++line_;
        const auto end = text_.find('\n', position_);
        if (end == std::string_view::npos) Refuse("the line has no line end");
        std::string_view line = text_.substr(position_, end - position_);
        position_ = end + 1;
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > kMaxLine) Refuse("the line is too long");
        for (const char c : line) {
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) Refuse("the line holds a control character");
        }
        return line;
    }

private:
    std::string_view text_;
    Refusal refusal_;
    std::size_t position_ = 0;
    std::size_t line_ = 0;
};

}  // namespace karstkit::mod
