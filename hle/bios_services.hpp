#pragma once
// What the emulated kernel hands to services of other subsystems: the memory-card and file calls,
// the executable loader of LoadExec and the CD library model with its controller's completion
// hold. A machine without them serves nothing of these, and its CD library never uses guest
// interrupts.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace psx {
class Core;
}

namespace psx::hle {

// The executable loader's answer: the header's entry point and load address, or why it refused.
struct ExecutableBoot {
    bool loaded = false;
    std::uint32_t entry = 0;
    std::uint32_t loadAddress = 0;
    std::string message;
};

class BiosServices {
public:
    virtual ~BiosServices() = default;

    // Each answers whether it served the call; a served call has set v0 itself.
    virtual bool cardCallA0(Core& core, std::uint8_t number) = 0;
    virtual bool cardCallB0(Core& core, std::uint8_t number) = 0;
    // Loads a PS-X EXE into guest RAM, publishes it as a code image under the label and primes
    // pc, gp, sp, fp and ra for its entry.
    virtual ExecutableBoot bootExecutable(Core& core, std::span<const std::uint8_t> image, std::string_view label) = 0;

    virtual bool cdUsesGuestInterrupts() = 0;
    // 3 when it posted a stop.
    virtual std::uint8_t deliverOwedCdCompletion(Core& core) = 0;
    // Holds the CD controller's owed completions; true when this call set the hold.
    virtual bool holdCdCompletions() = 0;
    // Clears the hold and lets the controller raise the interrupt it has pending.
    virtual void releaseCdCompletions() = 0;
};

}  // namespace psx::hle
