#pragma once
// The record of one emulated machine as the CPU side sees it. Recompiled code addresses the
// register block, RAM and scratchpad directly, so they stay first and in this order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "machine/device_ports.hpp"
#include "machine/dma/dma.hpp"
#include "machine/executor/ports.hpp"
#include "machine/guest_call/stats.hpp"
#include "machine/host_packets.hpp"
#include "machine/invalidation.hpp"
#include "machine/ot_buckets.hpp"
#include "machine/precise_shadow.hpp"
#include "machine/ram_undo_log.hpp"
#include "machine/store_watch.hpp"
#include "support/log.hpp"

namespace psx {

namespace log = vantor::log;

namespace game {
class GameRuntime;
class TitleMachine;
class TitleSessionState;
}

struct GameHardware;
class CodeImageRegistry;
class Executor;
class RunStop;

inline constexpr std::uint32_t kRamSize = 0x200000;
inline constexpr std::uint32_t kScratchpadSize = 0x400;
inline constexpr std::uint32_t kScratchpadBase = 0x1F800000;
inline constexpr std::size_t kRegisterCount = 35;  // r0-r31, HI, LO, PC

enum Register : std::uint32_t {
    kRegAt = 1, kRegV0 = 2, kRegV1 = 3, kRegA0 = 4, kRegA1 = 5, kRegA2 = 6, kRegA3 = 7,
    kRegT0 = 8, kRegS0 = 16, kRegGp = 28, kRegSp = 29, kRegFp = 30, kRegRa = 31,
    kRegHi = 32, kRegLo = 33, kRegPc = 34,
};

// Pending-work bits: interrupt delivery is set and cleared with plain operations on the main
// thread; the host turn with locked operations, because the host clock's timer sets it.
inline constexpr std::uint32_t kPendingInterrupt = 1u << 0;
inline constexpr std::uint32_t kPendingHostTurn = 1u << 1;
// Events queued by devices that completed inside a memory access; cleared by their delivery.
inline constexpr std::uint32_t kPendingEvents = 1u << 2;

// Copies of GTE control registers 24-26 kept by the natives that write them.
struct ProjectionShadow {
    float offsetX = 0, offsetY = 0, distance = 0;
    bool offsetSet = false, distanceSet = false;
};

// Last logged native-picture values of the presenter's diagnostics.
struct PresentDiagnosticsKey {
    std::uint8_t kind = 0;
    std::uint32_t width = 0xFFFFFFFF;
    std::uint32_t height = 0xFFFFFFFF;
};

// Return addresses pushed by guest dispatch. Deeper pushes only count, so that the matching
// pops stay balanced.
struct GuestCallStack {
    static constexpr std::int32_t kCapacity = 256;
    std::array<std::uint32_t, kCapacity> entries{};
    std::int32_t depth = 0;

    void push(std::uint32_t returnAddress) {
        if (depth >= 0 && depth < kCapacity) entries[static_cast<std::size_t>(depth)] = returnAddress;
        ++depth;
    }
};

// The recent guest call chain seen at block entries; keeps the latest 64 of a deeper chain.
struct DispatchRing {
    struct Entry {
        std::uint32_t pc = 0;
        std::uint32_t ra = 0;
    };
    std::array<Entry, 64> entries{};
    std::uint64_t count = 0;
    std::uint32_t lastPc = 0;
    std::uint32_t lastRa = 1;  // no block entry has this ra
    std::uint32_t cachedCallWord = 0;

    // A block entry at pc with ra; callWord is the instruction word at ra - 8 (unused while ra
    // equals the last ra). Pops returns, pushes JAL and JALR calls.
    void note(std::uint32_t pc, std::uint32_t ra, std::span<const std::uint32_t, 32> registers,
              std::uint32_t callWord);
    // Where the cached call word calls: the register a JALR jumps through, the low 29 bits of a
    // JAL's target; none for other words.
    std::optional<std::uint32_t> cachedJalrRegister() const;
    std::optional<std::uint32_t> cachedJalTarget() const;
};

struct SpinSample {
    std::uint32_t pc = 0;
    bool hostTurnPending = false;
    std::uint64_t cycles = 0;
};

struct SpinLimits {
    std::uint64_t period = 0;  // guest cycles; 0 turns detection off
    std::int32_t runs = 0;     // 0 or less turns detection off
};

// Fires after `runs` consecutive periods in which a host turn stayed pending while the pc stayed
// inside one 512 KiB window.
struct SpinDetector {
    std::uint64_t cycles = 0;
    std::uint32_t anchorPc = 0;
    std::uint32_t streak = 0;

    bool sample(const SpinSample& sample, const SpinLimits& limits);
};

class Core {
public:
    Core();
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // Builds a powered-on machine in place. The GPU device comes from the factory, when given.
    using GpuFactory = std::unique_ptr<GpuPort> (*)(Core&);
    void powerOn(game::GameRuntime* runtime, GpuFactory makeGpu = nullptr);
    void powerOff();

    RunStop& runStop() { return *runStopSlot; }
    CodeImageRegistry& codeImages() { return *codeImageRegistry; }
    Executor& executor() { return *executorBody; }
    GpuPort* gpu() { return gpuDevice.get(); }

    // The R3000A's DIV on guest values: quotient to LO, remainder to HI, with the processor's
    // answers for a zero divisor and for 0x80000000 / -1, which trap on no R3000A.
    void divide(std::int32_t dividend, std::int32_t divisor);

    // Interrupt raising and polling; the controller's words live in the Game.
    void raiseInterrupt(std::uint32_t n);
    std::uint32_t pollInterrupts();
    std::uint32_t pendingInterrupts();
    bool interruptPending(std::uint32_t n);

    // Memory API: the only path by which code outside recompiled guest code reaches guest
    // memory. Addresses ignore the segment bits.
    std::uint8_t* hostPointer(std::uint32_t address, std::uint32_t size);
    std::uint8_t read8(std::uint32_t address);
    std::uint16_t read16(std::uint32_t address);
    std::uint32_t read32(std::uint32_t address);
    std::uint32_t busRead(std::uint32_t address, std::uint32_t width);
    void write8(std::uint32_t address, std::uint8_t value, InvalidationSource source);
    void write16(std::uint32_t address, std::uint16_t value, InvalidationSource source);
    void write32(std::uint32_t address, std::uint32_t value, InvalidationSource source);
    // Stores that never drop recompiled code; their callers drop it once for a whole range.
    void poke8(std::uint32_t address, std::uint8_t value);
    void poke32(std::uint32_t address, std::uint32_t value);
    void writeBlock(std::uint32_t address, std::span<const std::uint8_t> bytes, InvalidationSource source);
    void readBlock(std::uint32_t address, std::span<std::uint8_t> bytes);
    std::size_t readString(std::uint32_t address, char* buffer, std::size_t capacity);
    // Store bookkeeping short of the store itself: the shadow's words, the undo level's saved
    // bytes and the debug tools' attribution.
    void noteStore(std::uint8_t* host, std::uint32_t address, std::uint32_t size);

    // Guest execution's services: device time for a chunk of executed instructions (with the
    // host-clock check and the spin check), the SYSCALL service, and the pending-work service.
    void stepDevices(std::uint32_t chunk);
    enum class SyscallOutcome : std::uint8_t { Served = 0, UnsupportedSelector = 1, NoGame = 2 };
    SyscallOutcome serveSyscall(std::uint32_t pc);
    void servicePendingWork();

    // ---- layout addressed by recompiled code ----
    std::array<std::uint32_t, kRegisterCount> regs{};
    std::array<std::uint8_t, kRamSize> ram{};
    std::array<std::uint8_t, kScratchpadSize> scratchpad{};
    // ----

    GameHardware* game = nullptr;  // null: no machine surrounds this Core
    game::GameRuntime* runtime = nullptr;
    game::TitleSessionState* titleSession = nullptr;  // the Game's, kept by it; null without one
    game::TitleMachine* titleMachine = nullptr;       // the Game's face for title code; null without one
    std::uint8_t renderPath = 0;  // 0 record, 1 device
    ProjectionShadow projection;
    PresentDiagnosticsKey presentDiagnostics;
    std::uint32_t gpuListHead = 0;
    GuestCallStack callStack;
    GuestCallStats guestCallStats;
    DmaState dma;
    DispatchRing dispatchRing;
    std::uint64_t classificationGeneration = 1;
    std::uint32_t dispatchPc = 0;            // the native boundary being served; 0 in guest code
    SideEffectJournal* journal = nullptr;    // set only inside a journal scope
    StoreHooks* storeHooks = nullptr;        // the debug tools' store attribution
    debug::StoreWatch storeWatch;
    cpu::RamUndoLog undoLog;
    PreciseShadow preciseShadow;
    HostPackets hostPackets;  // the native renderers' edits of the ordering tables
    OtBuckets otBuckets;
    std::uint32_t pendingWork = 0;
    SpinDetector spin;
    std::array<std::uint32_t, 16> cop0{};  // SR is r12, CAUSE r13, EPC r14
    std::unique_ptr<GtePort> gte;          // none: GTE commands do nothing

    // Owned: created by power-on, destroyed by power-off.
    std::unique_ptr<GpuPort> gpuDevice;
    std::unique_ptr<RunStop> runStopSlot;
    std::unique_ptr<CodeImageRegistry> codeImageRegistry;
    std::unique_ptr<Executor> executorBody;
    std::unique_ptr<NativeDispatchPort> overrideRegistry;  // none: every pc is plain guest code

    std::array<std::uint32_t, 65536> dmaStaging{};
    log::Channel spudmaChannel{"spudma"};

private:
    template <class T>
    void store(std::uint32_t address, T value, InvalidationSource source, bool dropsCode);
    template <class T>
    T load(std::uint32_t address);
};

static_assert(offsetof(Core, regs) == 0 && offsetof(Core, ram) == 140 && offsetof(Core, scratchpad) == 140 + kRamSize,
              "recompiled code addresses the register block, RAM and scratchpad at fixed offsets");

// Drops recompiled code for a packed guest range.
void invalidateGuestRange(Core& core, std::uint64_t range, InvalidationSource source);

}  // namespace psx
