#pragma once

// Files removed when the program is ended by a signal or by its console: the temporary
// file of every output written whole, and the member file an extraction is writing.
//
// The registry (TempRegistry::Program()) is the toolkit's one piece of global mutable
// state, and deliberately so: a signal handler has no other way to learn which files
// are being written. It is a fixed table of slots, each holding a pointer to a place
// (a name in an open folder, or a whole path) that its registration owns; slots are
// claimed and cleared atomically, so a handler only ever sees a complete place or none.
//
// What is registered, and when: an output's temporary file and an extraction's member
// file are registered in the same Step as their creation, and released in the same
// Step as the move that gives the temporary file its name, the close that completes
// the member file, or the removal of either. So after any signal the handlers catch,
// a member file is absent or complete, and no temporary file is left.
//
// A Step counts itself as busy while it lasts, and the handlers never act in the
// middle of one: a handler never reads a place being freed, never removes a temporary
// file while it is moved into place, nor an earlier file that a member file's creation
// leaves standing (a read-only one), and never misses a file created in the step it
// came in.
//
// POSIX. Every signal whose default action ends the process (SIGHUP, SIGINT, SIGQUIT,
// SIGTERM, SIGPIPE, SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF,
// SIGPOLL, SIGPWR, SIGSTKFLT and the real-time signals, where the host has them) gets
// a handler, unless the program was started with that signal ignored or another
// handler stands there. The handler runs on the interrupted thread. Outside a Step it
// removes every registered file, restores the signal's default action and raises it
// again, so the program ends exactly as the signal would have ended it. Inside a Step
// it only notes the signal; the Step, as it ends, does the same (a Step is a few
// system calls long). A registered file in an open folder is removed relative to that
// folder's descriptor, so the removal reaches the file that was created, whatever its
// folder's path leads to by then.
// The fault signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are
// left alone: they mean that the program's own memory can no longer be trusted, the
// registry included, and the sanitizers (and a core dump) need them untouched to show
// where the fault lies.
//
// Windows. Ctrl-C, Ctrl-Break and closing the console run the handler on a thread of
// its own while the program's thread goes on. The handler (TakeOver) first marks the
// registry as taken over, then waits until no Step is busy, then removes every
// registered file (a file still open goes when the ending program closes it: every
// output is opened shared for deletion). The default handling then ends the program.
// A Step begun after the take-over does not go on: the thread waits there for the
// program's end, so it writes nothing more.
//
// An output's target is never removed before its replacement is in place (a move over
// it replaces it in one step; see output.hpp), so the handlers can only find the old
// target or the complete new one. Steps never nest.

#include <array>
#include <atomic>
#include <filesystem>
#include <memory>

namespace karstkit {

// Where a registered file is found when the handlers remove it.
struct TempPlace {
    // `name` is a whole path, taken from the working folder.
    static constexpr int kWholePath = -1;
    // POSIX: the descriptor of the open folder that holds the file `name`, or
    // kWholePath. Windows: always kWholePath (an open folder is held there so that its
    // path keeps leading to it; see disk.hpp).
    int folder = kWholePath;
    std::filesystem::path name;
};

class TempRegistry {
public:
    using Char = std::filesystem::path::value_type;
    // A program has at most a few files open at once (an archive, a member file, an
    // index, its locks); the table is far larger than that.
    static constexpr int kSlots = 32;

    constexpr TempRegistry() = default;
    TempRegistry(const TempRegistry&) = delete;
    TempRegistry& operator=(const TempRegistry&) = delete;

    // The program's registry, which the handlers empty (installed on its first use).
    static TempRegistry& Program();

    // A critical step of the program's thread (see above). Waits for the program's end
    // instead when the registry was taken over; as it ends, it ends the program as a
    // signal that came meanwhile would have.
    class Step {
    public:
        explicit Step(TempRegistry& registry = Program());
        ~Step();
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;
        TempRegistry& Registry() const { return registry_; }

    private:
        TempRegistry& registry_;
    };

    // The console handler's part: marks the registry taken over, waits until no Step
    // is busy, then removes every registered file. Called on the handler's thread.
    void TakeOver();
    // The signal handler's part: removes every registered file at once, unless a Step
    // is busy; then it notes `signal` for that Step's end and returns false.
    bool RemoveAllOrDefer(int signal);
    // Removes every registered file at once.
    void RemoveAll();

    // What a registration holds: the text of the name, and the folder it is in.
    struct Entry {
        int folder = TempPlace::kWholePath;
        std::unique_ptr<Char[]> text;
    };

private:
    friend class TempRegistration;
    // Claims a slot for `entry` (which must stay alive until Clear); -1 when all are taken.
    int Add(const Entry* entry);
    void Clear(int slot);

    std::array<std::atomic<const Entry*>, kSlots> slots_{};
    std::atomic<int> busy_{0};
    std::atomic<bool> takenOver_{false};
    std::atomic<int> pendingSignal_{0};
};

class TempRegistration {
public:
    TempRegistration() = default;
    // Registers the file at `place` in the step's registry; done in the same Step as
    // the file's creation (the folder of the place stays open until the registration
    // is released). When every slot is taken the file is not registered; it is then
    // only removed by its owner.
    TempRegistration(const TempPlace& place, const TempRegistry::Step& step);
    TempRegistration(TempRegistration&& other) noexcept;
    TempRegistration& operator=(TempRegistration&&) = delete;
    TempRegistration(const TempRegistration&) = delete;
    TempRegistration& operator=(const TempRegistration&) = delete;
    // A registration still held is released in a Step of its own.
    ~TempRegistration();
    // Stops removing the file (it has taken its final name, is complete, or is gone);
    // done in the same Step as that move, close or removal.
    void Release(const TempRegistry::Step& step);

private:
    TempRegistry* registry_ = nullptr;
    int slot_ = -1;
    std::unique_ptr<TempRegistry::Entry> entry_;
};

}  // namespace karstkit
