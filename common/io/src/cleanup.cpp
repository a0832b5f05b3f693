#include "karstkit/cleanup.hpp"

#include <algorithm>

#include "cleanup_host.hpp"

namespace karstkit {

namespace {

constinit TempRegistry g_program;  // the documented exception

}  // namespace

TempRegistry& cleanup_host::Registry() { return g_program; }

TempRegistry& TempRegistry::Program() {
    [[maybe_unused]] static const bool installed = cleanup_host::InstallHandlers();
    return g_program;
}

TempRegistry::Step::Step(TempRegistry& registry) : registry_(registry) {
    // Busy first, then the look at the flag; the handler sets the flag first, then looks
    // at busy: one of the two always sees the other.
    registry_.busy_.fetch_add(1);
    if (registry_.takenOver_.load()) {
        registry_.busy_.fetch_sub(1);
        cleanup_host::WaitForTheEnd();
    }
}

TempRegistry::Step::~Step() {
    // A signal that came during the step was only noted: the step is complete now, so
    // it takes its course. (One that comes after the count drops acts at once.)
    if (registry_.busy_.fetch_sub(1) == 1) {
        if (const int signal = registry_.pendingSignal_.exchange(0); signal != 0) {
            registry_.RemoveAll();
            cleanup_host::EndBySignal(signal);
        }
    }
}

void TempRegistry::TakeOver() {
    takenOver_.store(true);
    while (busy_.load() != 0) cleanup_host::PauseBriefly();
    RemoveAll();
}

bool TempRegistry::RemoveAllOrDefer(int signal) {
    if (busy_.load() != 0) {
        pendingSignal_.store(signal);
        return false;
    }
    RemoveAll();
    return true;
}

void TempRegistry::RemoveAll() {
    for (auto& slot : slots_) {
        if (const Entry* entry = slot.load()) cleanup_host::RemoveFile(*entry);
    }
}

int TempRegistry::Add(const Entry* entry) {
    for (int i = 0; i < kSlots; ++i) {
        const Entry* expected = nullptr;
        if (slots_[static_cast<std::size_t>(i)].compare_exchange_strong(expected, entry)) return i;
    }
    return -1;
}

void TempRegistry::Clear(int slot) { slots_[static_cast<std::size_t>(slot)].store(nullptr); }

TempRegistration::TempRegistration(const TempPlace& place, const TempRegistry::Step& step)
    : registry_(&step.Registry()), entry_(std::make_unique<TempRegistry::Entry>()) {
    const auto& native = place.name.native();
    entry_->folder = place.folder;
    entry_->text = std::make_unique<TempRegistry::Char[]>(native.size() + 1);
    std::copy(native.begin(), native.end(), entry_->text.get());
    slot_ = registry_->Add(entry_.get());
}

TempRegistration::TempRegistration(TempRegistration&& other) noexcept
    : registry_(other.registry_), slot_(other.slot_), entry_(std::move(other.entry_)) {
    other.slot_ = -1;  // the entry did not move in memory, so the slot stays valid
}

TempRegistration::~TempRegistration() {
    if (slot_ < 0) return;
    const TempRegistry::Step step(*registry_);
    Release(step);
}

void TempRegistration::Release(const TempRegistry::Step&) {
    // Cleared before the entry is freed, and both inside the step: no handler sees a
    // freed entry.
    if (slot_ >= 0) registry_->Clear(slot_);
    slot_ = -1;
    entry_.reset();
}

}  // namespace karstkit
