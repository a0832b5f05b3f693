/*
 * Builds JSON text in one string. Quote escapes byte strings, and Writer's methods append values
 * while a stack of per-container flags, read in BeforeValue, decides where commas go. Begin and
 * End calls must pair up, and a value must follow each Key.
 */
#include "json.hpp"

#include "karstkit/text.hpp"

namespace karstkit::json {

std::string Quote(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"') {
            out += "\\\"";
        } else if (c == '\\') {
            out += "\\\\";
        } else if (byte < 0x20 || byte >= 0x7F) {
            out += Sprintf("\\u%04x", byte);
        } else {
            out += c;
        }
    }
    return out + "\"";
}

void Writer::BeforeValue() {
    // A value right after Key takes no comma, because Key already placed one. For example,
    // BeginObject, Key a, Number 1, Key b gives {"a":1,"b": with the comma before b written by
    // Key's own BeforeValue.
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back()) text_ += ',';
        first_.back() = false;
    }
}

Writer& Writer::BeginObject() {
    BeforeValue();
    text_ += '{';
    first_.push_back(true);
    return *this;
}

// Closing brackets skip BeforeValue, so they never take a comma, and they pop the container's
// flag.
Writer& Writer::EndObject() {
    text_ += '}';
    first_.pop_back();
    return *this;
}

Writer& Writer::BeginArray() {
    BeforeValue();
    text_ += '[';
    first_.push_back(true);
    return *this;
}

Writer& Writer::EndArray() {
    text_ += ']';
    first_.pop_back();
    return *this;
}

Writer& Writer::Key(std::string_view key) {
    BeforeValue();
    text_ += Quote(key);
    text_ += ':';
    afterKey_ = true;
    return *this;
}

Writer& Writer::String(std::string_view value) {
    BeforeValue();
    text_ += Quote(value);
    return *this;
}

Writer& Writer::Number(std::uint64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

Writer& Writer::Signed(std::int64_t value) {
    BeforeValue();
    text_ += std::to_string(value);
    return *this;
}

Writer& Writer::Bool(bool value) {
    BeforeValue();
    text_ += value ? "true" : "false";
    return *this;
}

Writer& Writer::Null() {
    BeforeValue();
    text_ += "null";
    return *this;
}

}  // namespace karstkit::json
