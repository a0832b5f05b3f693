#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace karstkit {

// ASCII letter case: names in archives are byte strings, compared without locale.
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool EqualsIgnoringCase(std::string_view a, std::string_view b);
// True when `name` ends in '.' followed by `letters`, each letter matched in either case.
bool HasDotExtension(std::string_view name, std::string_view letters);
// The value of a hexadecimal digit in either case, or -1.
int HexDigitValue(char c);
// True when `text` is well-formed UTF-8: no stray or missing continuation bytes, no
// overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view text);

// printf-style formatting into a string.
#if defined(__clang__)
__attribute__((format(printf, 1, 2)))
#elif defined(__GNUC__)
// The GNU checks: the MinGW-w64 runtime formats like glibc (%zu and friends).
__attribute__((format(gnu_printf, 1, 2)))
#endif
std::string Sprintf(const char* format, ...);

// Appends `value` in decimal with at least `digits` digits (zeros before), as "%0*llu"
// prints it, or in hexadecimal with capitals, as "%X" does: for the lines written once
// per member, where a format costs more than the rest of the line.
void AppendDecimal(std::string& text, std::uint64_t value, int digits = 1);
void AppendHex(std::string& text, std::uint32_t value);

// Writes text to standard output as it is (no line break added).
void Print(std::string_view text);

// Reads text the way the tools' index scan patterns do: a space or a line break in a
// pattern matches any run of white space (also none), numbers and words skip white
// space before them, every other character must match exactly. A UTF-8 byte order
// mark at the very start (editors such as Notepad save one) is passed over.
class TextScanner {
public:
    explicit TextScanner(std::string_view text)
        : text_(text.starts_with(kUtf8ByteOrderMark) ? text.substr(kUtf8ByteOrderMark.size()) : text) {}
    static constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

    void SkipSpace();
    // Matches a literal; a ' ' or '\n' inside it matches any run of white space.
    bool Literal(std::string_view literal);
    // Consumes `c` when it is the next character (no white space skipped).
    bool Optional(char c);
    std::optional<std::uint32_t> Unsigned();   // decimal, like %u (a leading sign is refused)
    std::optional<std::int32_t> Signed();      // decimal, like %d
    std::optional<std::uint32_t> Hex();        // like %X: digits in either case, optional 0x
    std::optional<std::string> Word();         // like %s: a run of non-white-space characters
    bool AtEnd() const { return pos_ >= text_.size(); }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// True when a scan reads `text` back whole as one word (Word, like %s): not empty and
// without the white space that ends a word.
bool IsScanWord(std::string_view text);

// The banner box shared by the archive tools' usage and closing screens.
struct Banner {
    std::string_view boxLine1;
    std::string_view boxLine2;
    std::string_view title;   // e.g. "Karstvale EVD Tool"
    std::string_view credit;
    std::string_view date;    // e.g. "September 2014"
};
// "\n  " + 76 asterisks, the two centred box lines, again the asterisks, then the
// title, credit and date lines, each beginning with its own line break.
std::string BannerText(const Banner& banner);

}  // namespace karstkit
