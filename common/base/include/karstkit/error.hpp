#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace karstkit {

// What went wrong, so that code up the stack can tell a reader's reason from a
// message that is already complete, and tests can ask what was refused without
// reading the text.
enum class ErrorKind {
    kReason,      // a format or index reader's short reason: not yet a message
    kMalformed,   // a file whose contents a reader refused
    kCannotOpen,  // an input that is missing or will not open
    kCannotRead,  // an input that opened but could not be read through
    kCannotWrite, // an output that could not be written
    kUnsafeName,  // a name that would leave the working folder or cannot be a file name,
                  // or a link on an output's path
    kUnfinished,  // an extraction that began and did not finish
    kChanged,     // an input that changed while it was read
    kTexture,     // a cutscene texture that could not be replaced
    kTooLarge,    // an output that the format cannot hold
    kSameFile,    // two outputs of one run that would be one file (or one a folder of the other)
    kBusy,        // another run holds the lock of what this run would write
    kOther,
};

// The one error type of the toolkit. A format or index reader throws it with a short
// reason (kind kReason); a program throws it with the message body the user sees,
// without the program's own lead ("\nError: " and the like), which its `main` adds.
// The subject is the file or name the message is about, when there is one.
class Error : public std::runtime_error {
public:
    explicit Error(const std::string& reason) : std::runtime_error(reason) {}
    Error(ErrorKind kind, std::string subject, const std::string& message)
        : std::runtime_error(message), kind_(kind), subject_(std::move(subject)) {}

    ErrorKind Kind() const { return kind_; }
    const std::string& Subject() const { return subject_; }
    // True for a reader's reason, which a program turns into its own message.
    bool IsReason() const { return kind_ == ErrorKind::kReason; }

    // What the user can do about it ("restore that file, or run -x again"): told on a
    // line of its own on standard error after the message, as the program's notices
    // are. Empty when nothing is said.
    const std::string& NextStep() const { return nextStep_; }
    // This error with `step` as its next step.
    Error WithNextStep(std::string step) const {
        Error error(*this);
        error.nextStep_ = std::move(step);
        return error;
    }

private:
    ErrorKind kind_ = ErrorKind::kReason;
    std::string subject_;
    std::string nextStep_;
};

// "Malformed <what> <name> (<reason>)": the message for a file that a reader refused,
// e.g. MalformedFile("index file", "a.idx", reason).
Error MalformedFile(std::string_view what, const std::string& name, const Error& reason);

// Runs `read`; a reason it throws becomes `refuse(reason)`, every other error passes
// through unchanged (a read callback's own "Couldn't read" message, say).
template <class Read, class Refuse>
decltype(auto) ReadOrRefuse(Read&& read, Refuse&& refuse) {
    try {
        return read();
    } catch (const Error& error) {
        if (!error.IsReason()) throw;
        throw refuse(error);
    }
}

// Runs `read`; a reason it throws becomes MalformedFile(what, name, reason).
template <class Read>
decltype(auto) ReadOrMalformed(std::string_view what, const std::string& name, Read&& read) {
    return ReadOrRefuse(std::forward<Read>(read),
                        [&](const Error& reason) { return MalformedFile(what, name, reason); });
}

}  // namespace karstkit
