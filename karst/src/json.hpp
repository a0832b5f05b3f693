#pragma once

// A small JSON writer: one document built into a string, commas placed by the
// writer. Names are byte strings: bytes outside printable ASCII are written as
// \u00XX, one escape per byte, so that any name gives valid JSON.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karstkit::json {

// `text` as a JSON string, quotes included.
std::string Quote(std::string_view text);

class Writer {
public:
    Writer& BeginObject();
    Writer& EndObject();
    Writer& BeginArray();
    Writer& EndArray();
    // The key of the next value inside an object.
    Writer& Key(std::string_view key);
    Writer& String(std::string_view value);
    Writer& Number(std::uint64_t value);
    Writer& Signed(std::int64_t value);
    Writer& Bool(bool value);
    Writer& Null();

    // The document, ending in a line break.
    std::string Text() const { return text_ + "\n"; }

private:
    void BeforeValue();
    std::string text_;
    std::vector<bool> first_;  // per open container: no element written yet
    bool afterKey_ = false;
};

}  // namespace karstkit::json
