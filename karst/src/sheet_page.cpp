// karst sheet: the tiles and the page they are laid out on.

#include <algorithm>
#include <cstring>

#include "karstkit/cutscene_update.hpp"
#include "karstkit/error.hpp"
#include "karstkit/text.hpp"
#include "karstkit/texture_thumbnail.hpp"
#include "sheet.hpp"

namespace karstkit::cli::sheet {

namespace {

// The page's look: tiles in rows, a picture box of the thumbnail's largest size, the
// dummy images and the textures without a picture set apart.
constexpr const char* kStyle =
    "body{font:13px/1.35 system-ui,sans-serif;margin:16px;background:#f2f2f2;color:#222}"
    "h1{font-size:19px;margin:0 0 4px}h2{font-size:15px;margin:22px 0 4px}h2 small{font-weight:normal;color:#555}"
    "nav{margin:8px 0}nav a,nav b{margin-right:10px}"
    ".note{color:#444;margin:2px 0}.error{color:#b00020;font-weight:bold;margin:2px 0}"
    ".tiles{display:flex;flex-wrap:wrap;gap:8px;margin-top:8px}"
    ".tile{width:170px;margin:0;padding:6px;background:#fff;border:1px solid #c8c8c8;border-radius:4px}"
    ".tile.dummy{border-color:#c77700;background:#fff4e0}.tile.bad{border-color:#b00020}"
    ".pic{width:128px;height:128px;margin:0 auto 5px;display:flex;align-items:center;justify-content:center;"
    "background:#e4e4e4}"
    ".pic img{image-rendering:pixelated}"
    ".why{font-size:12px;color:#b00020;text-align:center;padding:4px;overflow-wrap:anywhere}"
    "figcaption{overflow-wrap:anywhere}.num{font-weight:bold;font-size:14px}"
    ".tag{display:inline-block;padding:0 4px;margin-left:4px;border-radius:3px;font-size:11px;font-weight:bold}"
    ".tag.dummy{background:#c77700;color:#fff}.tag.unnamed{background:#ddd;color:#444}"
    ".named{margin:3px 0 0;padding-left:14px;font-size:12px}";

// The texture's header facts, one line each: format; size and mipmaps.
std::string Facts(const texture::Description& description) {
    // The format comes from the file's header, so it is escaped; 1 gives "1 mipmap" and any other
    // count takes the plural.
    return Html(description.format) + "<br>" +
           Sprintf("%u &times; %u, %u mipmap%s", description.width, description.height, description.mipmaps,
                   description.mipmaps == 1 ? "" : "s");
}

std::string Navigation(const PageHead& head) {
    // A single page, or none, gets no links.
    if (head.pageNames.size() < 2) return "";
    std::string text = "<nav>Pages: ";
    for (std::size_t p = 0; p < head.pageNames.size(); ++p) {
        const std::string label = std::to_string(p + 1);
        // Labels count from 1; the page being written is shown bold rather than linked to itself.
        text += p == head.page ? "<b>" + label + "</b>"
                               : "<a href=\"" + Html(head.pageNames[p]) + "\">" + label + "</a>";
    }
    return text + "</nav>\n";
}

// A picture this small is shown larger, its pixels kept square (the 1 x 1 dummy).
std::uint32_t ShownScale(std::uint32_t width, std::uint32_t height) {
    const std::uint32_t longest = std::max(width, height);
    // A longest side of 0 gives 1, avoiding a division by zero; below 64 the integer quotient is
    // used, so 1 x 1 is shown at 64 x 64 and 3 x 5 at 36 x 60 (64 / 5 = 12).
    return longest == 0 || longest >= 64 ? 1 : 64 / longest;
}

}  // namespace

Tile MakeTile(std::uint64_t entry, std::string name, std::span<const std::uint8_t> bytes, bool picture) {
    Tile tile;
    tile.entry = entry;
    tile.name = std::move(name);
    tile.size = bytes.size();
    // Tested before the empty case, on an exact byte-for-byte match with the dummy.
    tile.dummy = std::ranges::equal(bytes, cutscene::kDummyTexture);
    // An empty file gets neither a description nor a thumbnail.
    if (bytes.empty()) {
        tile.problem = "empty file";
        return tile;
    }
    try {
        tile.description = texture::Describe(bytes);
        // A header that Describe reads but reports a problem with keeps its description and gets
        // no thumbnail.
        tile.problem = tile.description->problem;
        if (!tile.problem.empty()) return tile;
        // Decoded also without a picture: some damage shows only while decoding.
        const texture::Image thumbnail = texture::Thumbnail(bytes, {kThumbnailSide, texture::Background::kCheckerboard});
        tile.pictureWidth = thumbnail.width;
        tile.pictureHeight = thumbnail.height;
        // The JPEG is encoded only when a picture was asked for; the thumbnail's size is recorded
        // either way.
        if (picture) tile.picture = texture::JpegDataUri(thumbnail, kJpegQuality);
    } catch (const Error& error) {
        // Only errors that are reasons become the tile's problem; any other error is thrown on and
        // stops the sheet.
        if (!error.IsReason()) throw;
        tile.problem = error.what();
        // Cleared so that a tile with a problem never carries a picture size.
        tile.pictureWidth = tile.pictureHeight = 0;
    }
    return tile;
}

std::string Html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (text[i]) {
            case '&': out += "&amp;"; continue;
            case '<': out += "&lt;"; continue;
            case '>': out += "&gt;"; continue;
            case '"': out += "&quot;"; continue;
            default: break;
        }
        if (byte < 0x20 || byte == 0x7F) {
            // A control byte maps to its control picture: a tab (9) becomes "&#9225;" (0x2409),
            // and DEL becomes 0x2421.
            out += Sprintf("&#%u;", byte == 0x7F ? 0x2421u : 0x2400u + byte);  // the control pictures
            continue;
        }
        if (byte < 0x80) {
            out += text[i];
            continue;
        }
        // A whole UTF-8 sequence is kept; any other byte is taken as Latin-1.
        std::size_t length = byte >= 0xF0 && byte <= 0xF4 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 && byte < 0xE0 ? 2 : 0;
        // A sequence cut off by the end of the text is not kept.
        bool sequence = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; sequence && k < length; ++k) {
            // Each following byte must have the form 10xxxxxx.
            sequence = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        }
        if (sequence) {
            out.append(text.substr(i, length));
            // One less than the length, because the loop's ++i moves past the last byte.
            i += length - 1;
        } else {
            // Latin-1 bytes share their Unicode code points, so 0xE9 becomes "&#233;".
            out += Sprintf("&#%u;", byte);
        }
    }
    return out;
}

std::string Grouped(std::uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before each digit that has a multiple of three digits from it to the end:
        // in "43832", i = 2 leaves 3 digits and gives "43,832"; i = 0 is excluded, so "832" gets
        // no leading comma.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

std::string PageStart(const PageHead& head) {
    std::string text = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n<title>Texture sheet";
    // Page numbers appear in the title only when the sheet has more than one page.
    if (head.pageNames.size() > 1) text += Sprintf(", page %zu of %zu", head.page + 1, head.pageNames.size());
    text += "</title>\n<style>" + std::string(kStyle) + "</style></head>\n<body>\n<h1>Texture sheet</h1>\n";
    std::string inputs;
    for (const auto& input : head.inputs) inputs += (inputs.empty() ? "" : ", ") + Html(input);
    text += "<p class=\"note\">" + Grouped(head.tileCount) + (head.tileCount == 1 ? " texture" : " textures") +
            " of " + inputs;
    if (!head.cutscenes.empty()) text += "; texture lists read from the cutscene archives in " + Html(head.cutscenes);
    text += "</p>\n";
    for (const auto& note : head.notes) {
        // Notes that begin "Error: " get the error style, and all other notes the plain one.
        const bool error = note.starts_with("Error: ");
        text += std::string(error ? "<p class=\"error\">" : "<p class=\"note\">") + Html(note) + "</p>\n";
    }
    // The same links are repeated by PageEnd.
    return text + Navigation(head);
}

std::string GroupStart(const Group& group, bool continued, bool cutscenes) {
    std::string text = "<section><h2>" + Html(group.shown) + " <small>";
    text += group.folder ? "unpacked folder, " : "pack, ";
    // A folder counts files and a pack counts entries, in the singular for exactly 1.
    text += Grouped(group.entryCount) + (group.folder ? (group.entryCount == 1 ? " file" : " files")
                                                      : (group.entryCount == 1 ? " entry" : " entries"));
    if (continued) text += " (continued)";
    text += "</small></h2>\n";
    // A group that carries on from a previous page repeats its heading only; its notes, error and
    // missing textures appear once, on its first page.
    if (!continued) {
        for (const auto& note : group.notes) text += "<p class=\"note\">" + Html(note) + "</p>\n";
        if (!group.error.empty()) text += "<p class=\"error\">" + Html(group.error) + "</p>\n";
        if (cutscenes) {
            for (const auto& missing : group.missing) text += "<p class=\"error\">" + Html(missing) + "</p>\n";
        }
    }
    // Opens the tile container, which GroupEnd closes.
    return text + "<div class=\"tiles\">\n";
}

std::string TileHtml(const Tile& tile, bool cutscenes) {
    std::string text = "<figure class=\"tile";
    if (tile.dummy) text += " dummy";
    // A tile can be both dummy and bad, taking both classes.
    if (!tile.problem.empty()) text += " bad";
    text += "\"><div class=\"pic\">";
    // When no picture was asked for and there is no problem, the picture box stays empty.
    if (!tile.picture.empty()) {
        const std::uint32_t scale = ShownScale(tile.pictureWidth, tile.pictureHeight);
        text += Sprintf("<img width=\"%u\" height=\"%u\" alt=\"\" src=\"", tile.pictureWidth * scale,
                        tile.pictureHeight * scale);
        text += tile.picture + "\">";
    } else if (!tile.problem.empty()) {
        text += "<div class=\"why\">" + Html(tile.problem) + "</div>";
    }
    text += "</div><figcaption><span class=\"num\">#" + std::to_string(tile.entry) + "</span> " + Html(tile.name);
    if (tile.dummy) text += "<span class=\"tag dummy\">dummy</span>";
    text += "<br>";
    if (tile.description) text += Facts(*tile.description) + "<br>";
    text += Grouped(tile.size) + (tile.size == 1 ? " byte" : " bytes");
    if (!tile.note.empty()) text += "<br><i>" + Html(tile.note) + "</i>";
    if (cutscenes) {
        // With --cutscenes, every tile shows either the list of namings or the "named by no
        // cutscene" tag.
        if (tile.namedBy.empty()) {
            text += "<br><span class=\"tag unnamed\">named by no cutscene</span>";
        } else {
            text += "<ul class=\"named\">";
            for (const auto& naming : tile.namedBy) {
                text += "<li>" + Html(naming.archive) + ": " + Html(naming.member) +
                        Sprintf(" (texture %u)", naming.position) + "</li>";
            }
            text += "</ul>";
        }
    }
    return text + "</figcaption></figure>\n";
}

// Closes the container and section that GroupStart opened.
std::string GroupEnd() { return "</div></section>\n"; }

std::string PageEnd(const PageHead& head) { return Navigation(head) + "</body></html>\n"; }

}  // namespace karstkit::cli::sheet
