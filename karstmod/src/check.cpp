// check: where packages change the same members, without applying them.

#include "game.hpp"
#include "karstkit/host.hpp"
#include "karstkit/text.hpp"
#include "program.hpp"

namespace karstkit::karstmod {

// Loads every package given and compares each pair once, in operand order, printing one line per
// overlap that names both operands as they were typed. Overlaps that change a member alike are
// reported but do not count as a conflict, and only a differing one makes the result kRefused. No
// game folder is opened.
int Check(Disk& disk, const Console&, const Options& options) {
    std::vector<LoadedMod> packages;
    for (const std::string& shown : options.operands) packages.push_back(LoadPackage(disk, ArgumentPath(shown), shown));
    std::string text;
    bool conflict = false;
    for (std::size_t i = 0; i < packages.size(); ++i) {
        for (std::size_t j = i + 1; j < packages.size(); ++j) {
            for (const mod::Overlap& overlap : mod::Overlaps(packages[i].package, packages[j].package)) {
                conflict = conflict || !overlap.alike;
                const std::string what =
                    overlap.archive.empty() ? overlap.path : "member " + overlap.path + " of " + overlap.archive;
                text += Sprintf("%s and %s change %s %s\n", options.operands[i].c_str(), options.operands[j].c_str(),
                                what.c_str(), overlap.alike ? "alike" : "differently");
            }
        }
    }
    if (text.empty()) text = "No member is changed by two packages.\n";
    Print(text);
    return conflict ? kRefused : kDone;
}

}  // namespace karstkit::karstmod
