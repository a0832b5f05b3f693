// karst diff: members only in one archive, and members that changed.

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <xxhash.h>

#include "archives.hpp"
#include "json.hpp"
#include "karstkit/host.hpp"
#include "karstkit/paths.hpp"
#include "karstkit/text.hpp"

namespace karstkit::cli {

namespace fs = std::filesystem;

namespace {

// One side of the diff: the opened archive, its listing and the argument as given, which the
// messages show.
struct DiffSide {
    OpenArchive archive;
    view::Listing listing;
    std::string argument;
};

// The key under which members of two archives of one format are matched, and the
// name shown for it.
std::string MemberKey(Format format, const view::Member& member) {
    // Cutscene members match by their full name. UDAS and pack members match by table position
    // (the UDAS sound block by itself), so the Nth member of one archive pairs with the Nth of the
    // other whatever their names.
    switch (format) {
        case Format::Cutscene: return member.name;
        case Format::GeneralEvd: {
            const auto slash = member.name.find('\\');  // after the stem, which follows the archive's name
            // With no backslash, find gives npos, and npos + 1 wraps to 0, so the whole name
            // becomes the key.
            return member.name.substr(slash + 1);
        }
        case Format::Udas: return member.soundBlock ? "sound block" : Sprintf("member %llu", static_cast<unsigned long long>(member.position));
        case Format::Pack: return Sprintf("entry %llu", static_cast<unsigned long long>(member.position));
    }
    return member.name;
}

std::string ShownName(Format format, const view::Member& member) {
    // EVD members show their key; the other formats show only the last component of the member's
    // name, not its position key.
    if (format == Format::Cutscene || format == Format::GeneralEvd) return MemberKey(format, member);
    return std::string(LastComponent(member.name));
}

struct Keyed {
    std::string key;
    const view::Member* member;
};

// Members by key; a key that repeats (two members of one name) counts its repeats.
std::vector<Keyed> KeyedMembers(const view::Listing& listing) {
    std::vector<Keyed> keyed;
    std::map<std::string, int> seen;
    for (const auto& member : listing.members) {
        std::string key = MemberKey(listing.format, member);
        // The first member with a key keeps it bare; a second "a.dds" becomes "a.dds (#2)" and a
        // third "a.dds (#3)", so repeats pair with repeats of the same rank in the other archive.
        const int repeat = seen[key]++;
        if (repeat > 0) key += Sprintf(" (#%d)", repeat + 1);
        keyed.push_back({std::move(key), &member});
    }
    return keyed;
}


void ReadMember(const view::Source& source, const view::Member& member, std::uint64_t done, std::span<std::uint8_t> part) {
    // Reads part.size() bytes at the member's offset plus the bytes already read.
    source.Reader()(member.offset + done, part);
}

std::string HashOf(const view::Source& source, const view::Member& member, std::vector<std::uint8_t>& buffer) {
    ContentHash hash;
    // Hashes in chunks of at most kChunkSize, reusing one buffer, so memory stays at one chunk
    // whatever the member's size; a zero-size member adds no bytes to the hash.
    for (std::uint64_t done = 0; done < member.size;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(member.size - done, kChunkSize));
        buffer.resize(part);
        ReadMember(source, member, done, buffer);
        hash.Add(buffer);
        done += part;
    }
    return hash.Hex();
}

struct Compared {
    bool same = true;
    std::string hashA, hashB;
};

// Reads both members once, side by side.
Compared CompareMembers(const view::Source& a, const view::Member& ma, const view::Source& b, const view::Member& mb,
                        std::vector<std::uint8_t>& bufferA, std::vector<std::uint8_t>& bufferB) {
    Compared result;
    // Members of different sizes always count as changed: each side is hashed on its own, and no
    // bytes are compared.
    if (ma.size != mb.size) {
        result.same = false;
        result.hashA = HashOf(a, ma, bufferA);
        result.hashB = HashOf(b, mb, bufferB);
        return result;
    }
    ContentHash hashA, hashB;
    for (std::uint64_t done = 0; done < ma.size;) {
        const auto part = static_cast<std::size_t>(std::min<std::uint64_t>(ma.size - done, kChunkSize));
        bufferA.resize(part);
        bufferB.resize(part);
        ReadMember(a, ma, done, bufferA);
        ReadMember(b, mb, done, bufferB);
        // Once a difference is seen, comparing stops but reading goes on, since both hashes still
        // need every byte.
        if (result.same && bufferA != bufferB) result.same = false;
        hashA.Add(bufferA);
        hashB.Add(bufferB);
        done += part;
    }
    result.hashA = hashA.Hex();
    result.hashB = hashB.Hex();
    return result;
}

}  // namespace

// Holds XXH3's streaming state; the header only declares State, so xxhash.h is not needed there.
struct ContentHash::State {
    XXH3_state_t xxh3;
};

ContentHash::ContentHash() : state_(std::make_unique<State>()) { XXH3_64bits_reset(&state_->xxh3); }

ContentHash::~ContentHash() = default;

void ContentHash::Add(std::span<const std::uint8_t> bytes) {
    XXH3_64bits_update(&state_->xxh3, bytes.data(), bytes.size());
}

std::string ContentHash::Hex() const {
    // Zero-padded to 16 digits, so a digest of 0xABC prints as 0000000000000abc.
    return Sprintf("%016llx", static_cast<unsigned long long>(XXH3_64bits_digest(&state_->xxh3)));
}


int Diff(Disk& disk, const std::string& a, const std::string& b, const Options& options) {
    json::Writer out;
    std::string text;
    bool differs = false;
    // Both archives are opened and listed before their formats are compared, so an open or read
    // error on either comes first; a format mismatch is thrown with b as subject.
    DiffSide sides[2] = {{Open(disk, a, options), {}, a}, {Open(disk, b, options), {}, b}};
    for (auto& side : sides) side.listing = ListingOf(side.archive);
    if (sides[0].archive.format != sides[1].archive.format) {
        throw Error(ErrorKind::kOther, b, Sprintf("%s and %s are not archives of one format", a.c_str(), b.c_str()));
    }
    const Format format = sides[0].archive.format;
    const auto keyedA = KeyedMembers(sides[0].listing);
    const auto keyedB = KeyedMembers(sides[1].listing);
    // inB maps keys to B's members for pairing, while inA only answers whether a key of B also
    // occurs in A.
    std::map<std::string, const view::Member*> inB;
    for (const auto& item : keyedB) inB.emplace(item.key, item.member);
    std::set<std::string> inA;
    for (const auto& item : keyedA) inA.insert(item.key);

    out.BeginObject().Key("command").String("diff").Key("format").String(view::FormatKey(format));
    out.Key("a").String(a).Key("b").String(b);
    const auto member = [&](const view::Member& m) {
        out.BeginObject().Key("name").String(ShownName(format, m)).Key("size").Number(m.size).EndObject();
    };
    out.Key("onlyInA").BeginArray();
    for (const auto& item : keyedA) {
        if (inB.contains(item.key)) continue;
        member(*item.member);
        text += "only in " + a + ": " + ShownName(format, *item.member) + " (" + U64(item.member->size) + " bytes)\n";
    }
    out.EndArray().Key("onlyInB").BeginArray();
    for (const auto& item : keyedB) {
        if (inA.contains(item.key)) continue;
        member(*item.member);
        text += "only in " + b + ": " + ShownName(format, *item.member) + " (" + U64(item.member->size) + " bytes)\n";
    }
    out.EndArray().Key("changed").BeginArray();
    std::uint64_t unchanged = 0;
    std::vector<std::uint8_t> bufferA, bufferB;
    for (const auto& item : keyedA) {
        const auto match = inB.find(item.key);
        if (match == inB.end()) continue;
        const auto& ma = *item.member;
        const auto& mb = *match->second;
        const auto compared = CompareMembers(sides[0].archive.source, ma, sides[1].archive.source, mb, bufferA, bufferB);
        if (compared.same) {
            ++unchanged;
            continue;
        }
        std::string shown = ShownName(format, ma);
        // Under one key the shown names can still differ, for example when a pack's entry 3 has a
        // different file name on each side; the text then reads "old -> new".
        if (ShownName(format, mb) != shown) shown += " -> " + ShownName(format, mb);
        out.BeginObject().Key("name").String(shown);
        out.Key("sizeA").Number(ma.size).Key("sizeB").Number(mb.size);
        out.Key("hashA").String(compared.hashA).Key("hashB").String(compared.hashB).EndObject();
        text += "changed: " + shown + ": " + U64(ma.size) + " bytes, hash " + compared.hashA + " -> " +
                U64(mb.size) + " bytes, hash " + compared.hashB + "\n";
    }
    out.EndArray().Key("unchanged").Number(unchanged).EndObject();
    text += U64(unchanged) + " unchanged\n";
    // Keys are unique within each side, so unchanged can equal both counts only when every key
    // pairs and every pair is the same; any member that is only on one side, or changed, makes
    // differs true.
    differs = unchanged != keyedA.size() || unchanged != keyedB.size();
    Print(options.json ? out.Text() : text);
    return differs ? 1 : 0;
}

}  // namespace karstkit::cli
