#pragma once
// What the machine core asks of the devices and services that are built elsewhere (GPU, CD
// controller, SPU, MDEC, BIOS emulation, host clock, debug observers). Each is a narrow
// interface; a machine without one of them reads 0 from it and drops what it would be told.

#include <cstdint>
#include <span>

namespace psx {

class Core;

// The displayed area of a GPU device.
struct DisplayInfo {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    std::uint32_t fullHeight = 240;  // 240 or 288, doubled for interlace
    std::int32_t verticalOffset = 0;
    bool colour24 = false;
    bool pal = false;
    bool enabled = false;
};

// The high-precision vertex record beside a GP0 word read from guest memory, as the frame
// record carries it: the producer's two values after the depth travel as bit patterns.
struct Gp0Companion {
    float x = 0, y = 0;
    float depth = 0;
    std::uint32_t depthOffsetBits = 0;
    std::uint32_t extraBits = 0;
    std::uint32_t writerPc = 0;  // entry pc of the function that produced the vertex
    bool present = false;
    bool operator==(const Gp0Companion&) const = default;
};

// Where a GP0 word came from, for the frame record and the owners table.
struct Gp0Origin {
    std::uint32_t guestAddress = 0;  // 0: no guest address
    std::uint32_t nodeAddress = 0;   // the ordering-table node that held the word; 0: not walked
    std::uint32_t writerId = 0;      // owners-table writer
    Gp0Companion companion;          // only for words read from guest memory
};

// An ordering-table slot as the frame record names it: the table's id and the slot's index.
struct BucketRef {
    std::uint16_t table = 0;
    std::uint32_t slot = 0;
    bool operator==(const BucketRef&) const = default;
};

class GpuPort {
public:
    virtual ~GpuPort() = default;
    virtual void writeGp0(std::uint32_t word, const Gp0Origin& origin) = 0;
    // The words of one ordering-table node, each with its origin (as many as words), as
    // writeGp0 takes them one by one; a device may take them at one call's cost.
    virtual void writeGp0Words(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins) {
        for (std::size_t i = 0; i < words.size(); ++i) writeGp0(words[i], origins[i]);
    }
    virtual void writeGp1(std::uint32_t word, std::uint64_t machineTime) = 0;
    virtual std::uint32_t readGpuRead() = 0;
    virtual std::uint32_t readGpuStat(std::uint64_t machineTime) = 0;
    // Keeps only the first value per frame record.
    virtual void noteRecordStartLine(std::uint64_t fieldCount) = 0;
    // The field the frame record in progress began at, whatever was noted before: the in-between
    // replay spaces a replayed frame's pictures by the field of its replay pass.
    virtual void setRecordFieldStamp(std::uint32_t field) { (void)field; }
    // Around an ordering-table walk that began at the guest address, so the frame record knows
    // which of its entries the walk produced.
    virtual void openTableWalk(std::uint32_t guestAddress) { (void)guestAddress; }
    virtual void closeTableWalk() {}
    // The ordering-table slot whose node the walk enters (null: no slot); counted is the flag of
    // the slot's table.
    virtual void setAssignedBucket(const BucketRef* bucket, bool counted) {
        (void)bucket;
        (void)counted;
    }
    virtual DisplayInfo displayInfo() const = 0;
};

// The machine clock as a device reads it: whole guest cycles since power-on.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual std::uint64_t now() const = 0;
};

class CdPort {
public:
    virtual ~CdPort() = default;
    // The clock that poll() advances to; handed over by the machine timing's set-up. Stays
    // owned by the machine and outlives the device's use of it.
    virtual void setTimeSource(const TimeSource* clock) { (void)clock; }
    virtual std::uint8_t readRegister(std::uint32_t port) = 0;
    virtual void writeRegister(std::uint32_t port, std::uint8_t value) = 0;
    // Fills n words from the data FIFO and zeros; returns how many came from the FIFO.
    virtual std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t n) = 0;
    // The earliest pending event, in machine cycles.
    virtual bool nextEventTime(std::uint64_t& time) = 0;
    // Advances to the machine clock's now; true when an interrupt was queued (latch set).
    virtual bool poll() = 0;
    // Reads and clears the interrupt-pending latch.
    virtual bool takeInterruptLatch() = 0;
    virtual std::uint8_t indexRegister() const = 0;  // printed as "bank"
    virtual std::uint32_t headLba() const = 0;       // LBA of the sector at the FIFO head
};

class SpuPort {
public:
    virtual ~SpuPort() = default;
    virtual std::uint16_t readRegister(std::uint32_t offset) = 0;  // offset & 0x3FF
    virtual void writeRegister(std::uint32_t offset, std::uint16_t value) = 0;
    // Both run the SPU up to the current machine time first.
    virtual std::uint32_t dmaWrite(const std::uint32_t* words, std::uint32_t count) = 0;
    virtual std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t count) = 0;
};

class MdecPort {
public:
    virtual ~MdecPort() = default;
    virtual bool dmaInReady() = 0;
    // Whether channel 1 may take a block of `blockWords` (1..0x10000) now.
    virtual bool dmaOutReady(std::uint32_t blockWords) = 0;
    // The next output word and its word offset relative to the channel's current address.
    virtual std::uint32_t dmaRead(std::uint32_t& wordOffset) = 0;
    // How many of the n words the MDEC took.
    virtual std::uint32_t pushInput(const std::uint32_t* words, std::uint32_t n) = 0;
    virtual void run(std::uint32_t cycles) = 0;
    virtual std::uint32_t readRegister(std::uint32_t address) = 0;
    virtual void writeRegister(std::uint32_t address, std::uint32_t value) = 0;
};

class BiosPort {
public:
    virtual ~BiosPort() = default;
    // Owed DMA callbacks, then I_STAT & I_MASK to the guest's interrupt chain.
    virtual void deliverInterrupts(Core& core) = 0;
    virtual void deliverEvent(std::uint32_t eventClass, std::uint32_t spec) = 0;
    // For a device completing inside a memory access of running code, where no guest routine
    // may run: the event waits for the pending-work service (kPendingEvents), in order.
    virtual void queueEvent(Core& core, std::uint32_t eventClass, std::uint32_t spec) {
        (void)core;
        deliverEvent(eventClass, spec);
    }
    virtual void deliverQueuedEvents(Core& core) { (void)core; }
    // The flag that the SYSCALL critical-section service reads and writes.
    virtual bool interruptsEnabled() const { return false; }
    virtual void setInterruptsEnabled(bool enabled) { (void)enabled; }
};

class HostClockPort {
public:
    virtual ~HostClockPort() = default;
    // Called after every display field the machine timing advances.
    virtual void rearm() = 0;
    // Guest ticks until the next host turn: 0 once the deadline has passed, the largest value
    // while the clock is not armed.
    virtual std::uint64_t ticksUntilDue() { return UINT64_MAX; }
    // Called whenever device time advances; marks the host turn pending when it is due.
    virtual void checkDue() {}
    // Runs a pending host turn; called by the pending-work service.
    virtual void serve() {}
};

// The debug tools' attribution of guest stores.
class StoreHooks {
public:
    virtual ~StoreHooks() = default;
    // Ordering-table attribution and the owners table, after the undo log kept the store.
    virtual void attribute(std::uint32_t address, std::uint32_t size) = 0;
};

// Attached while the override differential tester or a redraw scope runs guest code whose
// device accesses must be answered or absorbed instead of reaching the devices.
class SideEffectJournal {
public:
    enum class Mode : std::uint8_t { Original, Native, Discarded };
    virtual ~SideEffectJournal() = default;
    virtual Mode mode() const = 0;
    // Outside the original run device time stands still.
    bool isDeferred() const { return mode() != Mode::Original; }
    // A SYSCALL that the run reached is journaled; true when it is to be performed.
    virtual bool noteSyscall(std::uint32_t selector, std::uint32_t pc) {
        (void)selector;
        (void)pc;
        return !isDeferred();
    }
    // Whether pending work may be serviced now; an allowed service is journaled.
    virtual bool allowsPendingWork() { return !isDeferred(); }
    // A host boundary about to run (kind 2 override, 3 hardware service or empty boundary, 4 BIOS
    // call, 5 kernel pad entry; number and flag describe a BIOS call). False: it does not run
    // and the call returns to its caller.
    virtual bool admitBoundary(std::uint8_t kind, std::uint32_t address, std::uint32_t number, bool flag) {
        (void)kind;
        (void)address;
        (void)number;
        (void)flag;
        return true;
    }
    // Raised around every recompiler call of a run.
    virtual void enterExecution() {}
    virtual void leaveExecution() {}
    // After every recompiler call; a discarded run that touched a device throws here.
    virtual void checkAfterRun() {}
    // An answer for a read, or false when the device must be asked.
    virtual bool answerRead(std::uint32_t address, std::uint32_t width, std::uint32_t& value) = 0;
    virtual void recordRead(std::uint32_t address, std::uint32_t width, std::uint32_t value) = 0;
    // Records a write; true when it is to be performed.
    virtual bool recordWrite(std::uint32_t address, std::uint32_t value, std::uint32_t width) = 0;
};

}  // namespace psx
