#pragma once
// The emulated BIOS kernel of one machine: the call dispatcher of the A0, B0 and C0 vectors,
// event slots, the interrupt chain and interrupt delivery, the heap, the custom exception exit,
// LoadExec and the device table. It serves calls on the Core's registers and guest memory; guest
// routines it runs on the guest's behalf are nested guest runs inside a guest-handler scope.

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string_view>
#include <vector>

#include "hle/bios_services.hpp"
#include "hle/classification.hpp"
#include "hle/heap.hpp"
#include "hle/kernel_pads.hpp"
#include "machine/core.hpp"
#include "machine/execution_result.hpp"

namespace psx::hle {

inline constexpr std::uint32_t kKernelStackTop = 0x8000E000;
inline constexpr std::uint32_t kReturnSentinel = 0xDEAD0000;
inline constexpr std::size_t kEventSlotCount = 16;
inline constexpr std::size_t kInterruptChainMax = 8;
inline constexpr std::uint32_t kEventModeHandler = 0x1000;
inline constexpr std::uint32_t kEventModeMark = 0x2000;

// Reads a whole file of the machine's disc by its name; false leaves the bytes empty.
using FileReader = std::function<bool(const char* name, std::vector<std::uint8_t>& bytes)>;

// Thrown by B0:0x17 while the custom exit is being taken, caught where delivery took it.
struct ReturnFromException {};

struct EventSlot {
    std::uint32_t open = 0;
    std::uint32_t enabled = 0;
    std::uint32_t ready = 0;
    std::uint32_t eventClass = 0;
    std::uint32_t spec = 0;
    std::uint32_t mode = 0;
    std::uint32_t handler = 0;
};

enum class EventOperation : std::uint8_t { Close, Wait, Test, Enable, Disable };

class BiosHle final : public BiosPort, public KernelBoundaryPort {
public:
    explicit BiosHle(Core& core, BiosServices* services = nullptr) : core_(core), services_(services) {}

    // ---- the machine's view ----
    void deliverInterrupts(Core& core) override;
    void deliverEvent(std::uint32_t eventClass, std::uint32_t spec) override;
    void queueEvent(Core& core, std::uint32_t eventClass, std::uint32_t spec) override;
    void deliverQueuedEvents(Core& core) override;
    bool interruptsEnabled() const override { return irqEnabled != 0; }
    void setInterruptsEnabled(bool enabled) override { irqEnabled = enabled ? 1 : 0; }

    // ---- calls ----
    // Serves one call with t1's low byte as the number; false: not handled.
    bool dispatch(char letter, std::uint8_t number) override;
    // False only for the A0 calls that the library table serves.
    bool isServedCall(char letter, std::uint8_t number) const override;
    bool kernelTablesReady() const override { return kernelTablesWritten != 0; }
    void guestPrintf();
    std::uint32_t nextPrintfArgument();
    // Drops one trailing newline and logs the rest on "guest".
    static void printGuestString(std::string_view text);
    void initKernelTables();

    // ---- LoadExec ----
    // A0:0x51: always served; a refusal answers -1 and changes nothing else.
    bool loadExec(Core& core, const FileReader& reader);
    bool refuseLoadExec(Core& core, std::string_view reason);

    // ---- device table ----
    void addDevice(std::string_view name);
    // The first installed control block with the name (at most 15 characters compared), else 0.
    std::uint32_t findDevice(std::string_view name);
    void clearFileWords(std::uint32_t block);

    // ---- events ----
    // The slot index, -1 when the handle names no open slot.
    int eventSlot(std::uint32_t handle) const;
    std::uint32_t openEvent(std::uint32_t eventClass, std::uint32_t spec, std::uint32_t mode, std::uint32_t handler);
    std::uint32_t eventCall(EventOperation operation, std::uint32_t handle);
    void undeliverEvent(std::uint32_t eventClass, std::uint32_t spec);

    // ---- interrupt chain and delivery ----
    void enqueueInterrupt(std::uint32_t priority, std::uint32_t element);
    void dequeueInterrupt(std::uint32_t element);
    ExecutionResult callGuestHandler(std::uint32_t entry);
    bool canDeliverInterrupts() const;
    bool interruptsDue();
    void clearPendingIfIdle(bool cdGuest);
    void countDeclinedDelivery();
    void warnElementOutsideImages(std::string_view kind, std::uint32_t element, std::uint32_t address,
                                  std::uint32_t slotAddress);

    // ---- jump buffers and the custom exit ----
    void saveJumpBuffer(std::uint32_t buffer);
    void setCustomExit(std::uint32_t buffer);
    bool restoreJmpBuf(std::uint32_t buffer);
    using ExitContinuation = std::function<void(Core&, std::uint32_t entry)>;
    // 0 not taken, 1 returned through B0:0x17, 2 the continuation ended normally.
    std::uint8_t takeCustomExit(std::uint32_t buffer, const ExitContinuation& continuation);
    static void customExceptionExit(Core& core, std::uint32_t entry);
    [[noreturn]] static void returnFromException(bool active);

    Core& core() { return core_; }

    // ---- the kernel's record ----
    std::array<EventSlot, kEventSlotCount> eventSlots{};
    std::uint32_t deliveringEvent = 0;
    BiosHeap heap;
    std::uint32_t kernelTablesWritten = 0;
    KernelPads pads;
    std::uint32_t deviceCount = 0;
    std::uint32_t customExit = 0;
    std::uint32_t irqEnabled = 1;
    FileReader fileReader;  // empty until the machine is set up
    std::array<std::uint32_t, kInterruptChainMax> chainElements{};
    std::array<std::uint32_t, kInterruptChainMax> chainPriorities{};
    std::uint32_t chainCount = 0;
    std::uint32_t inHandler = 0;
    std::uint32_t customExitActive = 0;
    // The CD library model's owed data-ready completions: run, and held back.
    std::uint32_t cdCompletionsDelivered = 0;
    std::uint32_t cdCompletionsWithheld = 0;
    std::uint64_t declinedCriticalSection = 0;
    std::uint64_t declinedNested = 0;
    std::uint64_t declinedTransient = 0;
    std::uint32_t declinedReports = 0;
    std::uint32_t lastUnclaimedMask = 0xFFFFFFFF;

private:
    struct QueuedEvent {
        std::uint32_t eventClass, spec;
    };
    static constexpr std::size_t kEventQueueLimit = 64;

    void deliverEventNow(std::uint32_t eventClass, std::uint32_t spec);
    void acknowledgeOwedDma();
    bool wantsDelivery(bool cdGuest);
    // False when a guest routine did not return and its stop stays posted.
    bool runInterruptChain(std::uint32_t mask, bool& claimed);
    void takeInstalledCustomExit();

    Core& core_;
    BiosServices* services_;
    std::uint32_t printfArguments_[3] = {};
    std::uint32_t printfIndex_ = 0;
    std::uint32_t printfSp_ = 0;
    std::deque<QueuedEvent> eventQueue_;
    std::uint32_t queueRefusals_ = 0;
};

// Runs a kernel-started guest routine on the kernel stack with the return sentinel, unless a
// scope is already open, and gives the interrupted code back every register when it closes,
// also when an exception passes.
class GuestHandlerScope {
public:
    explicit GuestHandlerScope(BiosHle& bios);
    ~GuestHandlerScope();
    GuestHandlerScope(const GuestHandlerScope&) = delete;
    GuestHandlerScope& operator=(const GuestHandlerScope&) = delete;

private:
    BiosHle& bios_;
    std::array<std::uint32_t, kRegisterCount> saved_;
    bool wasInHandler_;
};

}  // namespace psx::hle
