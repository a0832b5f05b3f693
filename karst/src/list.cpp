// karst list: the members of each archive, in table order.

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "archives.hpp"
#include "json.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cli {

namespace fs = std::filesystem;

namespace {

// Optional fields are written only when the listing set them, so each format's members carry just
// their own keys; soundBlock appears only when true, never as false.
void WriteMemberJson(json::Writer& out, const view::Member& member) {
    out.BeginObject();
    out.Key("position").Number(member.position);
    out.Key("offset").Number(member.offset);
    out.Key("size").Number(member.size);
    out.Key("name").String(member.name);
    if (member.placementIndex) out.Key("placementIndex").Number(*member.placementIndex);
    if (member.tailByte) out.Key("tailByte").Number(*member.tailByte);
    if (member.tail) out.Key("tailMember").Bool(*member.tail);
    if (member.soundBlock) out.Key("soundBlock").Bool(true);
    if (member.type) out.Key("type").Number(*member.type);
    out.EndObject();
}

// The summary line leaves out a trailing sound block from the count: five members whose last is a
// sound block read "4 members and a sound block". Pack archives say "entries" instead of
// "members".
std::string ListText(const std::string& argument, const view::Listing& listing) {
    const bool sound = !listing.members.empty() && listing.members.back().soundBlock;
    const std::size_t count = listing.members.size() - (sound ? 1 : 0);
    const bool pack = listing.format == Format::Pack;
    std::string text = argument + ": " + std::string(view::FormatName(listing.format)) + ", " + U64(count) +
                       (pack ? (count == 1 ? " entry" : " entries") : (count == 1 ? " member" : " members")) +
                       (sound ? " and a sound block, " : ", ") +
                       U64(listing.size) + " bytes\n";
    // An empty listing ends after the summary line, with no column header.
    if (listing.members.empty()) return text;
    switch (listing.format) {
        case Format::Cutscene: text += "  position     offset       size  placement  tail  name\n"; break;
        case Format::GeneralEvd: text += "  position     offset       size  kind      name\n"; break;
        case Format::Udas: text += "  position     offset       size  name\n"; break;
        case Format::Pack: text += "  position     offset       size  type  name\n"; break;
    }
    for (const auto& member : listing.members) {
        text += Sprintf("  %8llu %10llu %10llu  ", static_cast<unsigned long long>(member.position),
                        static_cast<unsigned long long>(member.offset), static_cast<unsigned long long>(member.size));
        // The Cutscene, GeneralEvd and Pack rows dereference their optional fields without
        // checking, so they rely on the listing setting those fields for every member of that
        // format.
        switch (listing.format) {
            case Format::Cutscene:
                // The tail byte as the index file prints it: a signed byte in hexadecimal.
                text += Sprintf("%9u  %4X  ", *member.placementIndex,
                                static_cast<unsigned>(static_cast<int>(static_cast<std::int8_t>(*member.tailByte))));
                break;
            case Format::GeneralEvd: text += *member.tail ? "tail      " : "ordinary  "; break;
            case Format::Udas: break;
            case Format::Pack: text += Sprintf("%4u  ", *member.type); break;
        }
        text += member.name;
        if (member.soundBlock) text += "  (sound block)";
        text += '\n';
    }
    return text;
}

}  // namespace

// Each archive is opened and listed into both the JSON document and the text, and only one of the
// two is printed after the loop. An archive that throws an Error is reported, recorded in the JSON
// with its error line, and sets the exit code to 2, while the remaining archives are still listed.
int List(Disk& disk, const std::vector<std::string>& archives, const Options& options) {
    json::Writer out;
    std::string text;
    out.BeginObject().Key("command").String("list").Key("archives").BeginArray();
    int code = 0;
    for (const auto& argument : archives) {
        try {
            OpenArchive archive = Open(disk, argument, options);
            {
                const auto listing = ListingOf(archive);
                out.BeginObject();
                out.Key("archive").String(argument);
                out.Key("format").String(view::FormatKey(listing.format));
                out.Key("size").Number(listing.size);
                // This count includes a trailing sound block, unlike the count in the text
                // summary.
                out.Key("memberCount").Number(listing.members.size());
                out.Key("members").BeginArray();
                for (const auto& member : listing.members) WriteMemberJson(out, member);
                out.EndArray().EndObject();
                text += ListText(argument, listing);
            }
        } catch (const Error& error) {
            ReportError(error);
            out.BeginObject().Key("archive").String(argument).Key("error").String(ErrorLine(error)).EndObject();
            code = 2;
        }
    }
    out.EndArray().EndObject();
    Print(options.json ? out.Text() : text);
    return code;
}

}  // namespace karstkit::cli
