/*
 * Saves and restores the machine's timing, DMA, BIOS model with its interrupt controller, and pad
 * serial port. Payloads are plain field sequences behind a layout byte, so the order and widths in
 * write are the format and read has to mirror them. Reading decodes the whole payload first, then
 * checks the values that need it, and returns a section without having touched the machine;
 * applyTo then assigns the fields. Two values pass through without belonging to the device
 * records, the host turn deadline and the pad buttons: the caller supplies them to capture and
 * must take them from the section after a load.
 */
#include "state/device_sections.hpp"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "state/payload_codec.hpp"
#include "support/log.hpp"

namespace psx::state {
namespace {

using vantor::log::safe_format;

// A false result means that read must return at once; error is passed on for the layout check to
// fill.
bool startDevice(SectionReader& in, std::string_view name, std::string& error) {
    return in.expectLayout(name, kDeviceLayout, error);
}

constexpr std::size_t kHeapRowBytes = 12;  // address, size, used
// Sized for kMaxBlocks rows however many are in use, so write and read agree on where the field
// after the table begins.
constexpr std::size_t kHeapTableBytes = hle::BiosHeap::kMaxBlocks * kHeapRowBytes;

// Stores each word low byte first, so 0x12345678 becomes 78 56 34 12. It writes through a bare
// pointer and does not check the room, so the caller must have sized the buffer beforehand.
void putWordsAt(std::uint8_t* at, std::initializer_list<std::uint32_t> words) {
    for (std::uint32_t word : words)
        for (int i = 0; i < 4; ++i) *at++ = static_cast<std::uint8_t>(word >> (8 * i));
}

// Where the next `count` bytes lie, read past as the reader reads; null (and the reader failed,
// having consumed what was left) when fewer are there.
const std::uint8_t* skipBytes(SectionReader& in, std::size_t count) {
    // After an earlier failure the position is left where it is and null is returned, so a caller
    // can carry on to its finish call and report the failure there.
    if (!in.ok) return nullptr;
    // Comparing with what remains, before anything is added, keeps the position from passing the
    // end of the payload.
    if (in.remaining() < count) {
        in.position = in.size;
        in.ok = false;
        return nullptr;
    }
    const std::uint8_t* at = in.data + in.position;
    in.position += count;
    return at;
}

}  // namespace

// ---- timing ----

TimingSection TimingSection::capture(const MachineTiming& timing, std::uint64_t hostTurnDeadline) {
    // Some fields are named differently on the two sides: spare is the timing's stateWord,
    // logicFrame its productFrame and deviceTime its total. The clock itself goes in as the record
    // made by saveState, which this section treats as opaque bytes. The deadline comes from the
    // caller, and applyTo does not hand it back.
    return {.spare = timing.stateWord,
            .logicFrame = timing.productFrame,
            .deviceTime = timing.total,
            .counter2Mode = timing.counter2ModeWord,
            .counter2Target = timing.counter2TargetWord,
            .counter2Value = timing.counter2Value,
            .counter2Start = timing.counter2Start,
            .counter1Base = timing.counter1Base,
            .clockRecord = timing.saveState(),
            .hostTurnDeadline = hostTurnDeadline};
}

void TimingSection::write(std::vector<std::uint8_t>& out) const {
    out.push_back(kDeviceLayout);
    putU32(out, spare);
    putU32(out, logicFrame);
    putU64(out, deviceTime);
    putU32(out, counter2Mode);
    putU32(out, counter2Target);
    // The one 16-bit field among these; read has to use readU16 at this point or the fields after
    // it shift by two bytes.
    putU16(out, counter2Value);
    putU64(out, counter2Start);
    putU64(out, counter1Base);
    putBlob(out, clockRecord);
    putU64(out, hostTurnDeadline);
}

std::optional<TimingSection> TimingSection::read(SectionReader& in, std::string& error) {
    if (!startDevice(in, "timing", error)) return std::nullopt;
    TimingSection section;
    section.spare = in.readU32();
    section.logicFrame = in.readU32();
    section.deviceTime = in.readU64();
    section.counter2Mode = in.readU32();
    section.counter2Target = in.readU32();
    section.counter2Value = in.readU16();
    section.counter2Start = in.readU64();
    section.counter1Base = in.readU64();
    in.readBlob(section.clockRecord);
    section.hostTurnDeadline = in.readU64();
    if (!in.finish("timing", error)) return std::nullopt;
    // The clock's checks, run on a clock of its own so that the machine's keeps running.
    MachineTiming trial;
    // Loading into the trial clock shows here, while a refusal is still harmless, whether applyTo
    // will be able to load the same bytes.
    if (const auto loaded = trial.loadState(section.clockRecord); !loaded) {
        error = "the timing section: " + loaded.error();
        return std::nullopt;
    }
    // Derived, not stored: write does not emit it. It gives the time of the staged clock without
    // loading the record into the machine.
    section.clockCycles = trial.now();
    return section;
}

void TimingSection::applyTo(MachineTiming& timing) const {
    timing.stateWord = spare;
    timing.productFrame = logicFrame;
    timing.total = deviceTime;
    timing.counter2ModeWord = counter2Mode;
    timing.counter2TargetWord = counter2Target;
    timing.counter2Value = counter2Value;
    timing.counter2Start = counter2Start;
    timing.counter1Base = counter1Base;
    // The same record already loaded into a trial clock in read, so a refusal is not expected
    // here. By this point the fields above have been overwritten and there is no earlier state to
    // go back to, so the process logs the reason and stops instead of running on with a
    // half-loaded clock.
    if (const auto loaded = timing.loadState(clockRecord); !loaded) {
        vantor::log::logf(vantor::log::kError, "state", "a staged timing record was refused: {}", loaded.error());
        std::abort();
    }
}

// ---- dma ----

DmaSection DmaSection::capture(const DmaState& dma) {
    // The MDEC transfer fields sit in a nested record on the live side and are flattened here;
    // applyTo puts them back under mdec.
    return {.channels = dma.channels,
            .mdecInAddress = dma.mdec.inputAddress,
            .mdecInOwed = dma.mdec.inputOwed,
            .mdecOutAddress = dma.mdec.outputAddress,
            .mdecOutOwed = dma.mdec.outputOwed,
            .spuTransferAddress = dma.spuTransferAddress,
            .dpcr = dma.dpcr,
            .dicr = dma.dicr,
            .owed = dma.owed};
}

void DmaSection::write(std::vector<std::uint8_t>& out) const {
    out.push_back(kDeviceLayout);
    for (const DmaChannelRegisters& channel : channels)
        for (std::uint32_t word : {channel.madr, channel.bcr, channel.chcr}) putU32(out, word);
    // This list fixes the order of the eight words after the channels. The pointer list in read
    // has to name the same fields in the same order, as a swap would still decode without an
    // error.
    for (std::uint32_t word : {mdecInAddress, mdecInOwed, mdecOutAddress, mdecOutOwed, spuTransferAddress, dpcr, dicr, owed})
        putU32(out, word);
}

std::optional<DmaSection> DmaSection::read(SectionReader& in, std::string& error) {
    if (!startDevice(in, "dma", error)) return std::nullopt;
    DmaSection section;
    // The list holds pointers so that the loop stores into the channel's own fields; a list of
    // values would hold copies.
    for (DmaChannelRegisters& channel : section.channels)
        for (std::uint32_t* word : {&channel.madr, &channel.bcr, &channel.chcr}) *word = in.readU32();
    for (std::uint32_t* word : {&section.mdecInAddress, &section.mdecInOwed, &section.mdecOutAddress,
                                &section.mdecOutOwed, &section.spuTransferAddress, &section.dpcr, &section.dicr,
                                &section.owed})
        *word = in.readU32();
    if (!in.finish("dma", error)) return std::nullopt;
    // The BIOS clears an owed bit only for a channel it has: any other would keep interrupt
    // delivery pending for good.
    if ((section.owed >> kDmaChannelCount) != 0) {
        // The shift in the test discards the bits of real channels, bits 0 to kDmaChannelCount -
        // 1, so a non-zero result means that at least one higher bit is set.
        error = safe_format("the dma section carries owed DMA interrupt bits 0x{:X}, outside the {} channels",
                            section.owed, kDmaChannelCount);
        return std::nullopt;
    }
    return section;
}

void DmaSection::applyTo(DmaState& dma) const {
    dma.channels = channels;
    dma.mdec.inputAddress = mdecInAddress;
    dma.mdec.inputOwed = mdecInOwed;
    dma.mdec.outputAddress = mdecOutAddress;
    dma.mdec.outputOwed = mdecOutOwed;
    dma.spuTransferAddress = spuTransferAddress;
    dma.dpcr = dpcr;
    dma.dicr = dicr;
    dma.owed = owed;
    // The pump's one-time reports may show again for the loaded transfers.
    dma.mdec.wedgeReported = 0;
    dma.mdec.deferralMemo = 0;
}

// ---- hle ----

HleSection HleSection::capture(const hle::BiosHle& bios, const InterruptController& interrupts) {
    // Gathers from two objects, the BIOS model and the interrupt controller, and applyTo needs
    // both again. The heap is taken through its accessors, with its initialised flag widened to a
    // word of 0 or 1.
    return {.slots = bios.eventSlots,
            .interruptStat = interrupts.stat,
            .interruptMask = interrupts.mask,
            .chainCount = bios.chainCount,
            .chainElements = bios.chainElements,
            .chainPriorities = bios.chainPriorities,
            .inHandler = bios.inHandler,
            .deliveringEvent = bios.deliveringEvent,
            .customExit = bios.customExit,
            .insideException = bios.customExitActive,
            .heapBase = bios.heap.base(),
            .heapSize = bios.heap.size(),
            .heapInitialised = bios.heap.initialised() ? 1u : 0u,
            .heapBlocks = bios.heap.blocks(),
            .kernelTables = bios.kernelTablesWritten,
            .padsInitialised = bios.pads.initialised,
            .padsStarted = bios.pads.started,
            .deviceCount = bios.deviceCount,
            .interruptsEnabled = bios.irqEnabled};
}

void HleSection::write(std::vector<std::uint8_t>& out) const {
    out.push_back(kDeviceLayout);
    for (const hle::EventSlot& slot : slots)
        for (std::uint32_t word : {slot.open, slot.enabled, slot.ready, slot.eventClass, slot.spec, slot.mode, slot.handler})
            putU32(out, word);
    putU32(out, interruptStat);
    putU32(out, interruptMask);
    putU32(out, chainCount);
    putWordArray(out, chainElements);
    putWordArray(out, chainPriorities);
    for (std::uint32_t word : {inHandler, deliveringEvent, customExit, insideException, heapBase, heapSize, heapInitialised})
        putU32(out, word);
    // The count goes out as it is. The loop below limits itself to the rows the table has, and
    // read refuses a count above kMaxBlocks.
    putU32(out, static_cast<std::uint32_t>(heapBlocks.size()));
    // Every row of the table, used or not, so that the section keeps one size: the unused rows
    // are zero, and the table is grown once and filled where it lies.
    const std::size_t table = out.size();
    // The start of the table is kept as an offset because resize may move the buffer; the address
    // is worked out from data() afterwards. Row 2, for example, starts 24 bytes after that offset.
    out.resize(table + kHeapTableBytes, 0);
    for (std::size_t row = 0; row < std::min(heapBlocks.size(), hle::BiosHeap::kMaxBlocks); ++row) {
        const hle::HeapBlock& block = heapBlocks[row];
        putWordsAt(out.data() + table + row * kHeapRowBytes, {block.address, block.size, block.used});
    }
    putU32(out, kernelTables);
    out.push_back(padsInitialised);
    out.push_back(padsStarted);
    putU32(out, deviceCount);
    putU32(out, interruptsEnabled);
}

std::optional<HleSection> HleSection::read(SectionReader& in, std::string& error) {
    if (!startDevice(in, "hle", error)) return std::nullopt;
    HleSection section;
    // Seven words for each event slot, in the order write lists them.
    for (hle::EventSlot& slot : section.slots)
        for (std::uint32_t* word : {&slot.open, &slot.enabled, &slot.ready, &slot.eventClass, &slot.spec, &slot.mode,
                                    &slot.handler})
            *word = in.readU32();
    section.interruptStat = in.readU32();
    section.interruptMask = in.readU32();
    section.chainCount = in.readU32();
    readWordArray(in, section.chainElements);
    readWordArray(in, section.chainPriorities);
    for (std::uint32_t* word : {&section.inHandler, &section.deliveringEvent, &section.customExit,
                                &section.insideException, &section.heapBase, &section.heapSize,
                                &section.heapInitialised})
        *word = in.readU32();
    // Held in a local and not checked yet: the fields behind the table have to be read first, and
    // nothing uses the count until it has been checked.
    const std::uint32_t blockCount = in.readU32();
    // Only the rows in use are decoded, once the count is known to be in range.
    const std::uint8_t* table = skipBytes(in, kHeapTableBytes);
    section.kernelTables = in.readU32();
    section.padsInitialised = in.readU8();
    section.padsStarted = in.readU8();
    section.deviceCount = in.readU32();
    section.interruptsEnabled = in.readU32();
    // Also guards the table pointer, which is null when the payload was too short; the reader has
    // failed in that case and the method returns here, before the rows are read.
    if (!in.finish("hle", error)) return std::nullopt;
    // A count equal to the limit passes, since the chain may be full.
    if (section.chainCount > hle::kInterruptChainMax) {
        error = safe_format("the hle section carries {} registered interrupt elements, outside 0..{}",
                            section.chainCount, hle::kInterruptChainMax);
        return std::nullopt;
    }
    // Must come before the resize and the row loop below: the count sets how much is allocated and
    // how far into the table the loop reads.
    if (blockCount > hle::BiosHeap::kMaxBlocks) {
        error = safe_format("the hle section carries {} heap blocks, outside 0..{}", blockCount,
                            hle::BiosHeap::kMaxBlocks);
        return std::nullopt;
    }
    if (section.deviceCount > kMaxDevices) {
        error = safe_format("the hle section carries {} installed device control blocks, outside 0..{}",
                            section.deviceCount, kMaxDevices);
        return std::nullopt;
    }
    // Stored as a full word but meant as a flag, so anything but 0 or 1 is refused, not folded to
    // 1.
    if (section.interruptsEnabled > 1) {
        error = safe_format("the hle section carries interrupts-enabled flag {}, outside 0..1",
                            section.interruptsEnabled);
        return std::nullopt;
    }
    section.heapBlocks.resize(blockCount);
    for (std::size_t row = 0; row < blockCount; ++row) {
        hle::HeapBlock& block = section.heapBlocks[row];
        // Each row gets a reader limited to its own 12 bytes. With three blocks in use, bytes 0 to
        // 35 of the table are decoded and the remaining rows are ignored.
        SectionReader words(table + row * kHeapRowBytes, kHeapRowBytes);
        for (std::uint32_t* word : {&block.address, &block.size, &block.used}) *word = words.readU32();
    }
    return section;
}

void HleSection::applyTo(hle::BiosHle& bios, InterruptController& interrupts) const {
    bios.eventSlots = slots;
    interrupts.stat = interruptStat;
    interrupts.mask = interruptMask;
    bios.chainCount = chainCount;
    bios.chainElements = chainElements;
    bios.chainPriorities = chainPriorities;
    bios.inHandler = inHandler;
    bios.deliveringEvent = deliveringEvent;
    bios.customExit = customExit;
    bios.customExitActive = insideException;
    // The heap is rebuilt in one call from base, size, flag and blocks together. The stored word
    // becomes a bool again, any non-zero value counting as initialised.
    bios.heap.restore(heapBase, heapSize, heapInitialised != 0, heapBlocks);
    bios.kernelTablesWritten = kernelTables;
    bios.pads.initialised = padsInitialised;
    bios.pads.started = padsStarted;
    bios.deviceCount = deviceCount;
    bios.irqEnabled = interruptsEnabled;
}

// ---- sio ----

SioSection SioSection::capture(const PadSerialPort& port, std::uint16_t buttons) {
    SioSection section;
    section.port = port;
    // The copied port carries a pointer to its machine, which has no place in a saved value. It is
    // cleared here, and applyTo uses the pointer of the port it loads into.
    section.port.game = nullptr;
    section.buttons = buttons;
    return section;
}

void SioSection::write(std::vector<std::uint8_t>& out) const {
    out.push_back(kDeviceLayout);
    putU16(out, port.mode);
    putU16(out, port.control);
    putU16(out, port.baud);
    // The signed fields rx and position are stored as their bit pattern, so -1 goes out as
    // 0xFFFFFFFF and comes back as -1.
    putU32(out, static_cast<std::uint32_t>(port.rx));
    putU32(out, static_cast<std::uint32_t>(port.position));
    out.push_back(port.irq);
    putU64(out, port.doneAt);
    putU64(out, port.ackAt);
    putU64(out, port.ackEndAt);
    // Brings the section to 42 bytes: 1 for the layout, 6 for the three control words, 8 for rx
    // and position, 1 for irq, 24 for the three times and 2 for the buttons.
    putU16(out, buttons);
}

std::optional<SioSection> SioSection::read(SectionReader& in, std::string& error) {
    if (!startDevice(in, "sio", error)) return std::nullopt;
    SioSection section;
    section.port.mode = in.readU16();
    section.port.control = in.readU16();
    section.port.baud = in.readU16();
    section.port.rx = static_cast<std::int32_t>(in.readU32());
    section.port.position = static_cast<std::int32_t>(in.readU32());
    section.port.irq = in.readU8();
    section.port.doneAt = in.readU64();
    section.port.ackAt = in.readU64();
    section.port.ackEndAt = in.readU64();
    section.buttons = in.readU16();
    if (!in.finish("sio", error)) return std::nullopt;
    // The port judges its own fields and returns a phrase for the first part of the message to
    // introduce. It is asked only after finish, so it sees completely decoded values.
    if (const auto fault = section.port.fieldFault()) {
        error = "the sio section carries " + *fault;
        return std::nullopt;
    }
    return section;
}

void SioSection::applyTo(PadSerialPort& port) const {
    // Saved first because the assignment below replaces the whole port, its machine pointer
    // included, with the section's copy. The parameter hides the member of the same name, hence
    // this-> on the right-hand side.
    GameHardware* machine = port.game;
    port = this->port;
    port.game = machine;
}

}  // namespace psx::state
