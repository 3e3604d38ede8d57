#pragma once
// The native start-up code every title's boot runs first, behind a seam: the runner the program
// sets performs the crt0 at the title's entry; until one is set, the boot goes on as if the
// executable's own start-up had run (nothing is done and the boot is not refused).

#include <cstdint>
#include <string>

namespace psx {
class Core;
}

namespace psx::game {

struct Crt0Outcome {
    bool started = true;
    std::string refusal;  // why not, when not started; the runner logged it
};

using NativeCrt0Runner = Crt0Outcome (*)(Core& core, std::uint32_t entry);

// The runner the titles' boots call.
NativeCrt0Runner nativeCrt0Runner();
void setNativeCrt0Runner(NativeCrt0Runner runner);

}  // namespace psx::game
