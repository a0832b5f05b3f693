// karst: looks inside the game's archives without writing a byte. Lists members,
// finds them across folders, previews the cutscene tool's model update, compares two
// archives and checks whether a round trip through the archive's program keeps every
// byte.

#include <cstdio>
#include <exception>
#include <span>
#include <string>
#include <vector>

#include "karst/error.hpp"
#include "karst/host.hpp"
#include "karst_commands.hpp"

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

// An error that ends the run: one line on the error stream that begins with "Error: "
// (karst's own messages carry it; the host layer's and the runtime's get it here), and
// exit code 2.
int Failed(const std::exception& error) {
    const std::string text = error.what();
    std::fputs(((text.starts_with("Error: ") ? "" : "Error: ") + text + "\n").c_str(), stderr);
    return 2;
}

int BadArguments(const std::string& message) {
    std::fputs(("Error: " + message + "\n" + kUsage).c_str(), stderr);
    return 2;
}

int Run(std::span<const std::string> args) {
    using namespace karst::cli;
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
    try {
        if (command == "list" && !rest.empty()) return List(rest, options);
        if (command == "check" && !rest.empty()) return Check(rest, options);
        if (command == "find" && (rest.size() == 1 || rest.size() == 2)) {
            return Find(rest[0], rest.size() == 2 ? rest[1] : ".", rest.size() == 2, options);
        }
        if (command == "plan" && (rest.size() == 1 || rest.size() == 2)) {
            return Plan(rest[0], rest.size() == 2 ? &rest[1] : nullptr, options);
        }
        if (command == "diff" && rest.size() == 2) return Diff(rest[0], rest[1], options);
    } catch (const std::exception& error) {
        return Failed(error);
    }
    if (command == "list" || command == "check" || command == "find" || command == "plan" || command == "diff") {
        return BadArguments("wrong number of arguments for " + command);
    }
    return BadArguments("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(karst::HostArguments(argc, argv));
    } catch (const std::exception& error) {
        return Failed(error);
    }
}
