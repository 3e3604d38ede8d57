#pragma once
// Return addresses of the calling thread and the modules that hold them.

#include <cstdint>
#include <string_view>

namespace platform {

// Fills `frames` with up to `maxFrames` return addresses of the calling thread, the first one
// inside the caller of this function, after leaving out `skip` frames (1: the caller's own, so
// the first is inside its caller). Safe in a signal handler once warm_up_backtrace has run.
int capture_return_addresses(void** frames, int maxFrames, int skip);

// The unwinder loads itself on first use, which allocates; a signal handler must not be first.
void warm_up_backtrace();

struct ModuleAddress {
    std::string_view path;  // as the loader names the module; empty when none holds the address
    std::uintptr_t base = 0;
};

// The module that holds `address`; path empty and base 0 when no module does.
ModuleAddress module_of(const void* address);

// Where the running executable is loaded.
std::uintptr_t executable_base();

}  // namespace platform
