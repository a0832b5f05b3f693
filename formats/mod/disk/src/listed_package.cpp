#include "listed_package.hpp"

#include "karstkit/text.hpp"
#include "package_names.hpp"

namespace karstkit::mod {

void ListedPackage::Add(std::string name, std::uint64_t size, std::size_t slot) {
    ReadOrRefuse([&] { CheckPackageName(name); }, [&](const Error& reason) { return Malformed(reason); });
    if (names_.size() >= kMaxPackageFiles) {
        throw Malformed(Error(Sprintf("more than %zu files", kMaxPackageFiles)));
    }
    if (size > kMaxPackageFileSize) {
        throw Malformed(Error(Sprintf("the file %s is larger than %llu bytes", QuotedName(name).c_str(),
                                      static_cast<unsigned long long>(kMaxPackageFileSize))));
    }
    files_[name] = File{size, slot};
    names_.push_back(std::move(name));
}

void ListedPackage::Seal(const std::vector<std::string>& folders) {
    ReadOrRefuse([&] { SortAndCheckDistinct(names_, folders); }, [&](const Error& reason) { return Malformed(reason); });
}

const ListedPackage::File& ListedPackage::Find(const std::string& name) const {
    const auto found = files_.find(name);
    if (found == files_.end()) {
        throw Malformed(Error(Sprintf("it holds no file %s", QuotedName(name).c_str())));
    }
    return found->second;
}

Error ListedPackage::Malformed(const Error& reason) const { return MalformedFile("mod package", shown_, reason); }

Error ListedPackage::CannotRead(const std::string& name) const {
    if (name.empty()) return Error(ErrorKind::kCannotRead, shown_, Sprintf("Couldn't read mod package %s", shown_.c_str()));
    return Error(ErrorKind::kCannotRead, shown_,
                 Sprintf("Couldn't read %s from mod package %s", QuotedName(name).c_str(), shown_.c_str()));
}

}  // namespace karstkit::mod
