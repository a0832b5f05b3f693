#pragma once

#include <stdexcept>
#include <string>

namespace karst {

// The one error type of the toolkit. Its message is the exact text the user sees
// (or, when thrown by format code, the reason that the program wraps into its own message).
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace karst
