/*
 * Builds the message for a refused file, with the file name as its subject.
 */
#include "karstkit/error.hpp"

#include "karstkit/text.hpp"

namespace karstkit {

Error MalformedFile(std::string_view what, const std::string& name, const Error& reason) {
    // Uses %.*s because a string_view need not end in a null.
    return Error(ErrorKind::kMalformed, name,
                 Sprintf("Malformed %.*s %s (%s)", static_cast<int>(what.size()), what.data(), name.c_str(),
                         reason.what()));
}

}  // namespace karstkit
