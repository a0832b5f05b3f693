#include "program.hpp"

#include <cstdio>
#include <vector>

#include "archives.hpp"
#include "commands.hpp"

namespace karst::cli {

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  karst list ARCHIVE...        the members, in table order\n"
    "  karst find NAME [FOLDER]     members named NAME (or matching it, with * and ?) below FOLDER\n"
    "  karst plan MODELS [PACKS]    what Karstvale_EVD_Tool -x MODELS PACKS would do here\n"
    "  karst diff A B               members only in A, only in B, and changed\n"
    "  karst check ARCHIVE...       well-formed? would extracting and repacking keep every byte?\n"
    "Options: --json (one JSON document), --general (read .evd archives as the general edition),\n"
    "         --help (this text)\n"
    "Archives: .evd, .udas, .pack, .pack.yz2 (any letter case)\n";

int BadArguments(const std::string& message) {
    std::fputs(("Error: " + message + "\n" + kUsage).c_str(), stderr);
    return 2;
}

}  // namespace

std::string ErrorText(const Error& error) { return ErrorLine(error) + "\n"; }

int Run(std::span<const std::string> args, Disk& disk) {
    Options options;
    std::vector<std::string> words;
    for (const std::string& arg : args) {
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--json") {
            options.json = true;
        } else if (arg == "--general") {
            options.general = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
            return BadArguments("unknown option " + arg);
        } else {
            words.push_back(arg);
        }
    }
    if (words.empty()) return BadArguments("no command");
    const std::string command = words[0];
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (command == "list" && !rest.empty()) return List(disk, rest, options);
    if (command == "check" && !rest.empty()) return Check(disk, rest, options);
    if (command == "find" && (rest.size() == 1 || rest.size() == 2)) {
        return Find(disk, rest[0], rest.size() == 2 ? rest[1] : ".", rest.size() == 2, options);
    }
    if (command == "plan" && (rest.size() == 1 || rest.size() == 2)) {
        return Plan(disk, rest[0], rest.size() == 2 ? &rest[1] : nullptr, options);
    }
    if (command == "diff" && rest.size() == 2) return Diff(disk, rest[0], rest[1], options);
    if (command == "list" || command == "check" || command == "find" || command == "plan" || command == "diff") {
        return BadArguments("wrong number of arguments for " + command);
    }
    return BadArguments("unknown command " + command);
}

}  // namespace karst::cli
