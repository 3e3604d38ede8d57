/*
 * Holds the process-wide start-up runner in an atomic that begins with a do-nothing default
 * reporting success.
 */
#include "titles/runtime/native_crt0.hpp"

#include <atomic>

namespace psx::game {

namespace {

Crt0Outcome startWithoutCrt0(Core&, std::uint32_t) { return {}; }

std::atomic<NativeCrt0Runner> g_runner{&startWithoutCrt0};

}  // namespace

NativeCrt0Runner nativeCrt0Runner() { return g_runner.load(); }

// Null restores the default, so a loaded runner can be called without a check.
void setNativeCrt0Runner(NativeCrt0Runner runner) { g_runner.store(runner != nullptr ? runner : &startWithoutCrt0); }

}  // namespace psx::game
