#pragma once
// What a test's product session needs of the knobs, set for its lifetime as a user sets them.

#include <cstdint>
#include <filesystem>

namespace vantor::cvar {
class VarBase;
}

namespace synthetic {

// The knobs a test's product session runs under, set as a user sets them and cleared at the end:
// a run budget of the asked number of steps (TANDREL_NATIVE_FRAMES), which the host reads once,
// when it is made; the memory card file at the given path; and no watchdog, since a field that
// takes its few seconds on a loaded machine is no hang.
class SessionKnobs {
public:
    SessionKnobs(std::uint32_t steps, const std::filesystem::path& card);
    ~SessionKnobs();
    SessionKnobs(const SessionKnobs&) = delete;
    SessionKnobs& operator=(const SessionKnobs&) = delete;

private:
    vantor::cvar::VarBase* budget_ = nullptr;
    vantor::cvar::VarBase* card_ = nullptr;
    vantor::cvar::VarBase* watchdog_ = nullptr;
};

}  // namespace synthetic
