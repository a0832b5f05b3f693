#pragma once

// What a package's folder and its zip share: the table of its files, built once when
// the package is opened and checked whole (package_names.hpp), and its messages.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "karstkit/error.hpp"
#include "karstkit/package_files.hpp"

namespace karstkit::mod {

class ListedPackage : public PackageFiles {
public:
    const std::vector<std::string>& Names() const override { return names_; }
    std::uint64_t SizeOf(const std::string& name) const override { return Find(name).size; }

protected:
    // `shown`: the package as messages show it.
    explicit ListedPackage(std::string shown) : shown_(std::move(shown)) {}

    // Adds the file `name` of `size` bytes, which Read finds by `slot` (the
    // implementation's own number for it); refuses a name or size out of the rules.
    void Add(std::string name, std::uint64_t size, std::size_t slot);
    // Checks the names together, and against the package's `folders`, once all are added.
    void Seal(const std::vector<std::string>& folders);

    struct File {
        std::uint64_t size = 0;
        std::size_t slot = 0;
    };
    // The file `name`; refused when the package holds none of that name.
    const File& Find(const std::string& name) const;

    const std::string& Shown() const { return shown_; }
    // "Malformed mod package PACKAGE (reason)".
    Error Malformed(const Error& reason) const;
    // "Couldn't read mod package PACKAGE" or, naming one of its files, "Couldn't read
    // NAME from mod package PACKAGE".
    Error CannotRead(const std::string& name = {}) const;

private:
    std::string shown_;
    std::vector<std::string> names_;
    std::map<std::string, File, std::less<>> files_;
};

}  // namespace karstkit::mod
