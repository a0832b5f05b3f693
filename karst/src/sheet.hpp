#pragma once

// karst sheet: one page with a tile per texture of texture packs and unpacked pack
// folders. What the command (sheet.cpp), its page (sheet_page.cpp), the tests and the
// benchmark share. Everything here is pure: bytes and facts in, tiles and text out.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "archive_view.hpp"
#include "karstkit/texture_layout.hpp"

namespace karstkit::cli::sheet {

// Thumbnails: the longest side in pixels, and the JPEG quality they are embedded at
// (opaque over the checkerboard, so JPEG loses nothing but exactness; see the README).
inline constexpr std::uint32_t kThumbnailSide = 128;
inline constexpr int kJpegQuality = 85;
// Tiles on one page: a larger sheet continues on linked pages (FILE-2.html, ...), so
// that every page opens in a browser within a few seconds.
inline constexpr std::size_t kTilesPerPage = 2000;

// A texture list of a cutscene archive that names a texture: the archive's file name,
// the list member's name, and the texture's place in the list (from 0).
struct Naming {
    std::string archive;
    std::string member;
    std::uint32_t position = 0;
};

// A texture that a cutscene archive names, where the model update looks for it in the
// texture packs directory: the pack folder (eight lower-case hexadecimal digits) and
// the file tried first ("0003.dds") and second ("0003.tga").
struct NamedTexture {
    Naming naming;
    std::string folder;
    std::string firstName;
    std::string secondName;
};

// Every texture that the texture lists of one cutscene archive name, in table order
// and list order, read as the model update reads them (the archive's layout, each
// texture list's tables, the pack id of its entry 0 and each texture's number).
// Refuses a malformed archive as karst's views do ("Malformed EVD file NAME (...)").
std::vector<NamedTexture> TexturesNamedBy(const view::Source& archive);

// One tile: one entry of a pack, or one file of an unpacked folder.
struct Tile {
    std::uint64_t entry = 0;  // its number in the pack (a folder's file: the place creation packs it at)
    std::string name;         // the file name extraction writes (a folder's file: its path in the folder)
    std::uint64_t size = 0;   // bytes
    std::optional<texture::Description> description;  // none when no header could be read
    std::string problem;      // why there is no picture; empty when there is one
    bool dummy = false;       // the model update's 1 x 1 dummy image
    std::string picture;      // the thumbnail as a data: URI (empty without a picture or when none was asked for)
    std::uint32_t pictureWidth = 0;
    std::uint32_t pictureHeight = 0;
    std::string note;         // e.g. a file whose name stands for another entry
    std::vector<Naming> namedBy;  // the texture lists that name it (with --cutscenes)
};

// The tile of an entry's bytes: described, the dummy marked, and with `picture` drawn
// into a thumbnail; a texture that cannot be drawn gets the reason instead.
Tile MakeTile(std::uint64_t entry, std::string name, std::span<const std::uint8_t> bytes, bool picture);

// What a page says about one input (a pack, or an unpacked folder).
struct Group {
    std::string shown;       // the input, as the command line (and a packs directory) names it
    bool folder = false;     // an unpacked folder rather than a pack file
    std::string packFolder;  // the folder the pack's textures are unpacked into ("000000a0")
    std::vector<std::string> notes;
    std::string error;       // "Error: ..." when the input could not be read (then it has no tiles)
    std::vector<std::string> missing;  // textures a cutscene names that are not in it
    std::uint64_t entryCount = 0;
};

// The parts of a page, in order: PageStart, for each group GroupStart, its tiles and
// GroupEnd, then PageEnd. `pageNames` are the file names of all pages (links between
// them; one page needs none), `page` the one being written (from 0).
struct PageHead {
    std::vector<std::string> inputs;
    std::string cutscenes;  // the --cutscenes folder, or empty
    std::vector<std::string> notes;  // errors and remarks about the whole sheet
    std::uint64_t tileCount = 0;
    std::vector<std::string> pageNames;
    std::size_t page = 0;
};
std::string PageStart(const PageHead& head);
std::string GroupStart(const Group& group, bool continued, bool cutscenes);
std::string TileHtml(const Tile& tile, bool cutscenes);
std::string GroupEnd();
std::string PageEnd(const PageHead& head);

// Text for HTML: markup characters escaped; bytes that are not UTF-8 are taken as
// Latin-1 (names on Windows are in the ANSI code page).
std::string Html(std::string_view text);

// 43832 as "43,832".
std::string Grouped(std::uint64_t value);

}  // namespace karstkit::cli::sheet
