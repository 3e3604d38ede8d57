#pragma once
// What the emulated kernel hands to services of other subsystems: the memory-card and file calls,
// LoadExec and the CD library model with its controller's completion hold. A
// machine without them serves nothing of these, and its CD library never uses guest interrupts.

#include <cstdint>

namespace psx {
class Core;
}

namespace psx::hle {

class BiosServices {
public:
    virtual ~BiosServices() = default;

    // Each answers whether it served the call; a served call has set v0 itself.
    virtual bool cardCallA0(Core& core, std::uint8_t number) = 0;
    virtual bool cardCallB0(Core& core, std::uint8_t number) = 0;
    // A0:0x51 with the executable header at a0; false when refused.
    virtual bool loadExec(Core& core) = 0;

    virtual bool cdUsesGuestInterrupts() = 0;
    // 3 when it posted a stop.
    virtual std::uint8_t deliverOwedCdCompletion(Core& core) = 0;
    // Holds the CD controller's owed completions; true when this call set the hold.
    virtual bool holdCdCompletions() = 0;
    // Clears the hold and lets the controller raise the interrupt it has pending.
    virtual void releaseCdCompletions() = 0;
};

}  // namespace psx::hle
