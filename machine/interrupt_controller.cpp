/*
 * Routes a guest access by physical address to the pad port, the interrupt words or a root
 * counter, and tells by its bool whether the address was one of these. A read that answers false
 * leaves value untouched, so the caller can try other devices. Both functions use core.game
 * unchecked, so the Core must have one. I_STAT accesses poll the interrupts first, so that a read
 * or an acknowledge works on the state as of this access.
 */
#include "machine/interrupt_controller.hpp"

#include "machine/game_hardware.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kIStat = 0x1F801070;
constexpr std::uint32_t kIMask = 0x1F801074;
constexpr std::uint32_t kCounter1Value = 0x1F801110;

log::Channel g_irqChannel{"irq"};

bool isPadPort(std::uint32_t physical) { return physical >= 0x1F801040 && physical <= 0x1F80104F; }
bool isCounter2(std::uint32_t physical) { return physical >= 0x1F801120 && physical <= 0x1F80112B; }

void traceRead(Core& core, const char* name, std::uint32_t value) {
    if (!g_irqChannel.enabled()) return;
    const InterruptController& irq = core.game->interrupts;
    log::logf(log::kDebug, "irq", "r {} = 0x{:03X} (stat=0x{:03X} mask=0x{:03X}) ra={:08X}", name, value, irq.stat,
              irq.mask, core.regs[kRegRa]);
}

}  // namespace

bool readSioIrqTimer(Core& core, std::uint32_t physical, std::uint32_t& value) {
    GameHardware& hw = *core.game;
    if (isPadPort(physical)) {
        value = hw.padPort.readRegister(physical & 0xE);
    } else if (physical == kIStat) {
        value = core.pollInterrupts();
        traceRead(core, "I_STAT", value);
    } else if (physical == kIMask) {
        value = hw.interrupts.mask;
        traceRead(core, "I_MASK", value);
    } else if (physical == kCounter1Value) {
        value = hw.timing.readCounter1();
    } else if (isCounter2(physical)) {
        // The range check leaves only 0, 4 and 8 here, so the default case is the target. For
        // example, 0x1F801126 & 0xC is 4, the mode.
        switch (physical & 0xC) {
            case 0: value = hw.timing.readCounter2(); break;
            case 4: value = hw.timing.counter2Mode(); break;
            default: value = hw.timing.counter2Target(); break;
        }
    } else {
        return false;
    }
    return true;
}

bool writeSioIrqTimer(Core& core, std::uint32_t physical, std::uint32_t value) {
    GameHardware& hw = *core.game;
    InterruptController& irq = hw.interrupts;
    if (isPadPort(physical)) {
        hw.padPort.writeRegister(physical & 0xE, value);
    } else if (physical == kIStat) {
        core.pollInterrupts();
        std::uint32_t old = irq.stat;
        // A 0 bit acknowledges its line and a 1 bit leaves it alone: 0x00D with 0x7FB written
        // becomes 0x009. A write cannot raise a line.
        irq.stat &= value & 0x7FF;
        if (g_irqChannel.enabled())
            log::logf(log::kDebug, "irq", "w I_STAT 0x{:03X}: 0x{:03X} -> 0x{:03X} ra={:08X}", value & 0x7FF, old,
                      irq.stat, core.regs[kRegRa]);
    } else if (physical == kIMask) {
        irq.mask = value & 0x7FF;
        // Unmasking a line that has already fired can make an interrupt due without any new event,
        // so the Core is told to look again.
        core.pendingWork |= kPendingInterrupt;
        if (g_irqChannel.enabled())
            log::logf(log::kDebug, "irq", "w I_MASK 0x{:03X} ra={:08X}", irq.mask, core.regs[kRegRa]);
    } else if (physical == kCounter1Value) {
        hw.timing.writeCounter1(value);
    } else if (isCounter2(physical)) {
        switch (physical & 0xC) {
            case 0: hw.timing.writeCounter2(value); break;
            case 4: hw.timing.writeCounter2Mode(value); break;
            default: hw.timing.writeCounter2Target(value); break;
        }
    } else {
        return false;
    }
    return true;
}

}  // namespace psx
