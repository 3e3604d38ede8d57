#pragma once
// A game's C start-up performed natively: the .bss cleared, the heap words written, gp, sp, fp,
// a0 and a1 set, and only the library initialisation run as a guest call. Nothing of main runs;
// the title's frame driver decides what follows. Title-neutral: each runtime's boot gives it
// its executable's entry.

#include <cstdint>
#include <string>

#include "titles/runtime/crt0/crt0_plan.hpp"

namespace psx {
class Core;
}

namespace psx::game {

struct Crt0BootResult {
    bool booted = false;
    std::string refusal;  // the check that refused; empty when booted
    std::string message;  // "boot aborted at crt0 ..." when refused; empty when booted
    Crt0Plan plan;        // what was performed, when booted
};

// A refusal writes no guest memory and no register, so the caller can end the session with its
// boot failure and the normal teardown. A library initialisation that does not return ends the
// process, as every required guest call does.
Crt0BootResult runNativeCrt0(std::uint32_t entry, Core& core);

}  // namespace psx::game
