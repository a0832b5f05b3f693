/*
 * Maps each view Format to its shown name and its JSON key, turns the members library's reading of
 * a file name into a view Format, and sends listing and round-trip checking to the per-format
 * functions. CheckRoundTrip builds one result and one Comparison over it, then lets the format's
 * check fill them. A kTooLarge refusal from the repack becomes a single finding covering the whole
 * archive, and any other error goes on to the caller.
 */
#include "archive_view.hpp"

#include "karstkit/archive_members.hpp"
#include "karstkit/evd_extraction.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"
#include "view_support.hpp"

namespace karstkit::view {

std::string_view FormatName(Format format) {
    switch (format) {
        case Format::Cutscene: return "EVD";
        case Format::GeneralEvd: return "EVD (general edition)";
        case Format::Udas: return "UDAS";
        case Format::Pack: return "pack";
    }
    return "";
}

std::string_view FormatKey(Format format) {
    switch (format) {
        case Format::Cutscene: return "evd";
        case Format::GeneralEvd: return "evd-general";
        case Format::Udas: return "udas";
        case Format::Pack: return "pack";
    }
    return "";
}

std::optional<Format> FormatOfName(std::string_view fileName, bool general) {
    const auto format = members::FormatOfName(fileName);
    if (!format) return std::nullopt;
    switch (*format) {
        case members::Format::kCutscene:
        // Both member formats for EVD land on one of the two EVD views, and the flag alone picks
        // which, so an .evd name read with --general always lists as GeneralEvd.
        case members::Format::kGeneral: return general ? Format::GeneralEvd : Format::Cutscene;
        case members::Format::kUdas: return Format::Udas;
        case members::Format::kPack: return Format::Pack;
    }
    return std::nullopt;
}

Listing ReadListing(Format format, const Source& source) {
    switch (format) {
        case Format::Cutscene: return ListCutscene(source);
        case Format::GeneralEvd: return ListGeneral(source);
        case Format::Udas: return ListUdas(source);
        case Format::Pack: return ListPack(source);
    }
    return {};
}

CheckResult CheckRoundTrip(Format format, const Source& source) {
    CheckResult result;
    // Preset to the archive's own size, so a result whose check stops on a repack refusal still
    // reports a rebuilt size.
    result.rebuiltSize = source.size;
    Comparison compare(source, result);
    try {
        switch (format) {
            case Format::Cutscene: CheckCutscene(source, compare, result); break;
            case Format::GeneralEvd: CheckGeneral(source, compare, result); break;
            case Format::Udas: CheckUdas(source, compare, result); break;
            case Format::Pack: CheckPack(source, compare, result); break;
        }
    } catch (const Error& error) {
        // The archive reads, but its repack (creation) refuses what extracting it writes,
        // before any place is compared: nothing comes back.
        if (error.Kind() != ErrorKind::kTooLarge) throw;
        // Findings gathered before the refusal are dropped, so the whole archive stands as one
        // place starting at 0 and spanning source.size; for a 4096-byte archive, 4096 bytes are
        // reported as changed.
        result.findings.clear();
        compare.Add(std::string("the repack refuses what extracting it writes: ") + error.what(), 0, source.size,
                    source.size);
    }
    return result;
}

}  // namespace karstkit::view
