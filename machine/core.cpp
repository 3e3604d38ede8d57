/*
 * Sets up and tears down the state of one emulated machine, and gives the CPU side its signed
 * division and interrupt polling. Power-on resets the plain fields in place and builds the owned
 * parts anew; power-off releases those parts. Raising an interrupt sets a bit in the controller's
 * status word and a pending-work bit. The interrupt methods dereference the game pointer, which
 * power-on clears, so it must be attached before they are called.
 */
#include "machine/core.hpp"

#include <limits>

#include "config/knobs.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/run_stop.hpp"

namespace psx {

namespace {

log::Channel g_irqChannel{"irq"};

void traceRaise(const GameHardware& hardware, std::uint32_t n) {
    if (!g_irqChannel.enabled()) return;
    const InterruptController& irq = hardware.interrupts;
    log::logf(log::kDebug, "irq", "IRQ{} raised -> I_STAT=0x{:03X} (mask=0x{:03X}, {})", n, irq.stat, irq.mask,
              (irq.mask >> n) & 1 ? "enabled" : "masked by the guest");
}

}  // namespace

Core::Core() = default;

Core::~Core() { powerOff(); }

void Core::powerOn(game::GameRuntime* titleRuntime, GpuFactory makeGpu) {
    // Its overrides are keyed by the images of the previous power-on, whose identities the new
    // code-image registry hands out again.
    overrideRegistry.reset();
    game = nullptr;
    runtime = titleRuntime;
    renderPath = 0;
    projection = {};
    presentDiagnostics = {};
    gpuListHead = 0;
    callStack = {};
    guestCallStats = {};
    dma = {};
    dispatchRing = {};
    classificationGeneration = 1;
    dispatchPc = 0;
    journal = nullptr;
    storeHooks = nullptr;
    storeWatch = {};
    undoLog = {};
    // The scratchpad follows RAM (see the layout's check), so one span of lines covers both.
    undoLog.coverLines(ram.data(), kRamSize + kScratchpadSize);
    preciseShadow.reset(undoLog);
    pendingWork = 0;
    spin = {};
    cop0 = {};
    gte.reset();

    // The factory runs before RAM and registers are zeroed and before the run stop, image registry
    // and executor are built, so it must not rely on them.
    gpuDevice = makeGpu != nullptr ? makeGpu(*this) : nullptr;
    dmaStaging.fill(0);
    regs.fill(0);
    ram.fill(0);
    scratchpad.fill(0);
    runStopSlot = std::make_unique<RunStop>();
    codeImageRegistry = std::make_unique<CodeImageRegistry>(classificationGeneration);
    executorBody = std::make_unique<Executor>(*this, &config::fallback_block_limit);
    storeWatch.configure();
}

// The override registry goes first: removing its overrides still drops recompiled code.
void Core::powerOff() {
    overrideRegistry.reset();
    // Null before the first power-on and after an earlier power-off, as when the destructor
    // follows one.
    if (executorBody != nullptr) executorBody->shutdown();
    executorBody.reset();
    codeImageRegistry.reset();
    runStopSlot.reset();
    gpuDevice.reset();
    undoLog = {};
    preciseShadow.reset(undoLog);
}

// Zero divisors and 0x80000000 / -1 are handled apart because the C++ operators are undefined
// there. 7 / 0 gives LO 0xFFFFFFFF and HI 7; -7 / 0 gives LO 1 and HI 0xFFFFFFF9.
void Core::divide(std::int32_t dividend, std::int32_t divisor) {
    std::uint32_t quotient = 0;
    std::uint32_t remainder = 0;
    if (divisor == 0) {
        quotient = dividend >= 0 ? 0xFFFFFFFF : 1;
        remainder = static_cast<std::uint32_t>(dividend);
    } else if (dividend == std::numeric_limits<std::int32_t>::min() && divisor == -1) {
        quotient = 0x80000000;
    } else {
        quotient = static_cast<std::uint32_t>(dividend / divisor);
        remainder = static_cast<std::uint32_t>(dividend % divisor);
    }
    regs[kRegLo] = quotient;
    regs[kRegHi] = remainder;
}

void Core::raiseInterrupt(std::uint32_t n) {
    n &= 31;
    game->interrupts.stat |= 1u << n;
    pendingWork |= kPendingInterrupt;
    traceRaise(*game, n);
}

// Not a plain read: taking the CD latch clears it, so the interrupt has to be kept as I_STAT bit 2
// here or it would be lost.
std::uint32_t Core::pollInterrupts() {
    game->padPort.pollAck();
    if (game->cd != nullptr && game->cd->takeInterruptLatch()) {
        game->interrupts.stat |= 1u << 2;
        pendingWork |= kPendingInterrupt;
        traceRaise(*game, 2);
    }
    return game->interrupts.stat;
}

// Masked interrupts stay in I_STAT and are only left out of the answer.
std::uint32_t Core::pendingInterrupts() { return pollInterrupts() & game->interrupts.mask; }

bool Core::interruptPending(std::uint32_t n) { return ((pendingInterrupts() >> (n & 31)) & 1) != 0; }

}  // namespace psx
