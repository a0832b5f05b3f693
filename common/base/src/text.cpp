/*
 * Text helpers: printf-style formatting into a std::string, decimal and hex digits appended to a
 * text, a UTF-8 check, ASCII case-insensitive name comparison, the boxed banner, and TextScanner.
 * TextScanner is a cursor (pos_) over text_ that its methods share and move forward. Readers that
 * first skip whitespace (Unsigned, Signed, Hex, Word) can be chained to parse line-based text,
 * while Optional and Literal's non-space characters match exactly at the cursor. A failed read
 * returns false or nullopt and leaves pos_ wherever it stopped.
 */
#include "karstkit/text.hpp"

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdio>
#include <vector>

namespace karstkit {

// Formats into a 256-byte stack buffer first; when the result does not fit, it is formatted a
// second time into a string of the exact size. An empty result or a formatting error (negative
// length) gives an empty string. Example: a 300-character result gives length 300, so the string
// is resized to 301 for the terminating NUL, formatted again, then cut to 300.
std::string Sprintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // The first vsnprintf consumes its va_list, so it gets a copy and the second pass can still
    // use args.
    va_copy(copy, args);
    // One pass for the short texts that make most lines (index lines, member names);
    // a longer text is formatted again at its length.
    std::array<char, 256> small;
    const int length = std::vsnprintf(small.data(), small.size(), format, copy);
    va_end(copy);
    std::string result;
    // A length of exactly 256 was truncated to 255 characters plus NUL, so it takes the second
    // pass.
    if (length > 0 && static_cast<std::size_t>(length) < small.size()) {
        result.assign(small.data(), static_cast<std::size_t>(length));
    } else if (length > 0) {
        result.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(result.data(), result.size(), format, args);
        result.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return result;
}

namespace {

// `value` in `base` (10 or 16, capitals), with at least `digits` digits.
void AppendDigits(std::string& text, std::uint64_t value, unsigned base, int digits) {
    // Digits are produced least significant first and written out reversed. The do-while makes 0
    // give "0", and 24 slots exceed the 20 decimal digits of the largest uint64. Example: 7 in
    // base 10 with digits 3 gives "007".
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<char, 24> reversed;
    std::size_t count = 0;
    do {
        reversed[count++] = kDigits[value % base];
        value /= base;
    } while (value > 0);
    for (int pad = digits - static_cast<int>(count); pad > 0; --pad) text += '0';
    while (count > 0) text += reversed[--count];
}

}  // namespace

void AppendDecimal(std::string& text, std::uint64_t value, int digits) { AppendDigits(text, value, 10, digits); }

void AppendHex(std::string& text, std::uint32_t value) { AppendDigits(text, value, 16, 1); }

// Returns -1 for anything but a hex digit; the scanner's callers test for >= 0.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Examples: E0 80 80 is refused because 0x80 < 0xA0 (an overlong form), and ED A0 80 because 0xA0
// > 0x9F (a surrogate). Leads C0, C1, F5 and above, and stray continuation bytes all fall to the
// final else.
bool IsUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // The length of the sequence and the range its second byte must lie in, which
        // rules out overlong forms, surrogates and code points past U+10FFFF.
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // The whole sequence must fit before any of it is read; since length is at least 2, text[i
        // + 1] exists.
        if (text.size() - i < length) return false;
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (AsciiUpper(a[i]) != AsciiUpper(b[i])) return false;
    }
    return true;
}

// Example: "st01.evd" with "EVD" has size 8, so dot is 4, text[4] is '.' and "evd" matches. The
// size check needs at least one character for the dot, so ".evd" itself passes.
bool HasDotExtension(std::string_view name, std::string_view letters) {
    if (name.size() < letters.size() + 1) return false;
    const std::size_t dot = name.size() - letters.size() - 1;
    return name[dot] == '.' && EqualsIgnoringCase(name.substr(dot + 1), letters);
}

void Print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

namespace {

// The six C-locale whitespace characters, tested without depending on the locale.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

}  // namespace

bool IsScanWord(std::string_view text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), IsSpace);
}

void TextScanner::SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
}

// A space or newline in `literal` matches any run of whitespace, including none; every other
// character must match exactly. On a mismatch pos_ stays past the part already matched.
bool TextScanner::Literal(std::string_view literal) {
    for (const char c : literal) {
        if (c == ' ' || c == '\n') {
            SkipSpace();
        } else if (pos_ < text_.size() && text_[pos_] == c) {
            ++pos_;
        } else {
            return false;
        }
    }
    return true;
}

bool TextScanner::Optional(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
        ++pos_;
        return true;
    }
    return false;
}

// Accumulates in 64 bits and stops as soon as the value passes 0xFFFFFFFF: "4294967296" fails at
// its tenth digit. No sign is accepted.
std::optional<std::uint32_t> TextScanner::Unsigned() {
    SkipSpace();
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
        value = value * 10 + static_cast<std::uint64_t>(text_[pos_] - '0');
        if (value > 0xFFFFFFFFu) return std::nullopt;
        ++pos_;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::int32_t> TextScanner::Signed() {
    SkipSpace();
    bool negative = false;
    if (pos_ < text_.size() && (text_[pos_] == '-' || text_[pos_] == '+')) {
        negative = text_[pos_] == '-';
        ++pos_;
    }
    // The digit must follow the sign directly; otherwise Unsigned would skip whitespace and accept
    // "- 5".
    if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') return std::nullopt;
    const auto magnitude = Unsigned();
    if (!magnitude) return std::nullopt;
    const std::int64_t value = negative ? -static_cast<std::int64_t>(*magnitude) : *magnitude;
    // Example: "-2147483648" is INT32_MIN and is accepted; "2147483648" is refused.
    if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::uint32_t> TextScanner::Hex() {
    SkipSpace();
    // The "0x" prefix is skipped only when a hex digit follows it, so "0x" alone reads 0 and
    // leaves the cursor at 'x'.
    if (pos_ + 2 < text_.size() && text_[pos_] == '0' && (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X') &&
        HexDigitValue(text_[pos_ + 2]) >= 0) {
        pos_ += 2;
    }
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (pos_ < text_.size() && HexDigitValue(text_[pos_]) >= 0) {
        value = value * 16 + static_cast<std::uint64_t>(HexDigitValue(text_[pos_]));
        if (value > 0xFFFFFFFFu) return std::nullopt;
        ++pos_;
        ++digits;
    }
    if (digits == 0) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<std::string> TextScanner::Word() {
    SkipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && !IsSpace(text_[pos_])) ++pos_;
    if (pos_ == start) return std::nullopt;
    return std::string(text_.substr(start, pos_ - start));
}

// Each box line is 74 characters between '*' borders, matching the 76 stars. An odd remainder goes
// to the right: 11 characters give 31 spaces left and 32 right. Text longer than 74 characters is
// cut. Every line starts with "\n  ", and the text has no final line end.
std::string BannerText(const Banner& banner) {
    const std::string stars(76, '*');
    const auto boxLine = [](std::string_view text) {
        constexpr std::size_t kWidth = 74;
        const std::size_t used = text.size() < kWidth ? text.size() : kWidth;
        const std::size_t left = (kWidth - used) / 2;
        std::string line = "\n  *";
        line.append(left, ' ');
        line.append(text.substr(0, used));
        line.append(kWidth - used - left, ' ');
        line += '*';
        return line;
    };
    std::string text = "\n  " + stars;
    text += boxLine(banner.boxLine1);
    text += boxLine(banner.boxLine2);
    text += "\n  " + stars;
    text += "\n\n  ";
    text += banner.title;
    text += "\n  ";
    text += banner.credit;
    text += "\n  ";
    text += banner.date;
    return text;
}

}  // namespace karstkit
