/*
 * Keeps precise vertex records for guest words and registers in step with the undo log. Setting a
 * word or register stores a record, and clearing only drops its mark; while an undo level is open,
 * the old bytes are saved before they change. The large word tables are allocated on first use and
 * go when the shadow is switched off or reset. Load probes keep one last result, which applyProbe
 * turns into a depth shift. keepSpan takes a guest span and its records out of the rollback
 * together.
 */
#include "machine/precise_shadow.hpp"

#include <algorithm>
#include <cstdlib>

#include "machine/core.hpp"

namespace psx {

namespace {

constexpr std::uint64_t bit(std::uint32_t index) { return std::uint64_t{1} << (index % 64); }

}  // namespace

// The tables come from calloc, so they must go back through free rather than delete.
void PreciseShadow::FreeTables::operator()(Tables* tables) const { std::free(tables); }

// The pages are forgotten first, while the lent flags are still known, so that their marks are
// cleared too. The assignment then wipes every member, and only the lending is put back.
void PreciseShadow::reset(cpu::RamUndoLog& undoLog) {
    forgetPages();
    std::uint8_t* const flags = lentFlags_;
    const std::uint8_t bit = lentBit_;
    *this = {};
    lentFlags_ = flags;
    lentBit_ = bit;
    undoLog_ = &undoLog;
}

PreciseShadow::Tables& PreciseShadow::tables() {
    if (tables_ == nullptr) {
        // Zeroed pages from the system: the 24 MiB are touched only where records are made.
        tables_.reset(static_cast<Tables*>(std::calloc(1, sizeof(Tables))));
        if (tables_ == nullptr) {
            log::logf(log::kError, "shadow", "cannot allocate the {} bytes of the vertex shadow", sizeof(Tables));
            std::abort();
        }
    }
    return *tables_;
}

void PreciseShadow::save(void* bytes, std::uint32_t length) {
    if (undoOpen()) undoLog_->save(bytes, length);
}

// The stamp tells whether these bytes were already saved at the present level. Later changes skip
// the save, since a rollback needs only the first, oldest copy.
void PreciseShadow::saveOncePerLevel(std::uint32_t& savedAt, void* bytes, std::uint32_t length) {
    if (!undoOpen() || savedAt == undoLog_->stamp()) return;
    savedAt = undoLog_->stamp();
    undoLog_->save(bytes, length);
}

// Needs the tables to exist. Takes a word index and saves the valid bits of all 64 words in its
// group, so index 130 saves group 2.
void PreciseShadow::saveGroup(std::uint32_t index) {
    Tables& t = *tables_;
    const std::uint32_t group = index / 64;
    saveOncePerLevel(t.groupStamps[group], &t.validBits[group], sizeof t.validBits[group]);
}

void PreciseShadow::setEnabled(bool on) {
    if (on == enabled_) return;
    enabled_ = on;
    registers_.tracked = 0;
    if (on) return;
    // Switching off inside an open level must leave nothing for its rollback to bring back: the
    // saved register tables are forgotten, and the word tables go whole, held by the undo log
    // until its last level closes because the spans it saved point into them.
    if (undoOpen()) {
        // Tracking was cleared above without a save, so an older copy left in the log would bring
        // tracked registers back.
        undoLog_->forget(&registers_, sizeof registers_);
        registerStamp_ = 0;
        if (tables_ != nullptr)
            undoLog_->releaseWhenClosed(cpu::RamUndoLog::Held(tables_.release(), [](void* t) { std::free(t); }));
    }
    // With a level open the log already owns the tables and this does nothing; otherwise they are
    // freed here.
    tables_.reset();
    forgetPages();
}

// A page stays recorded until the tables go: a rollback may bring back a record that a store
// had cleared, and only the pages already recorded can hold it.
void PreciseShadow::recordPage(std::uint32_t index) {
    // A page is 1024 words, so index 0x80000, the first scratchpad word, falls in page 512.
    const std::uint32_t page = index >> kPageWordShift;
    if (recordedPages_[page] != 0) return;
    recordedPages_[page] = 1;
    if (lentFlags_ != nullptr) lentFlags_[page] |= lentBit_;
}

// Only the lent bit is cleared; the other bits of each flag byte are left alone.
void PreciseShadow::forgetPages() {
    recordedPages_.fill(0);
    if (lentFlags_ == nullptr) return;
    for (std::uint32_t page = 0; page < kPageCount; ++page) lentFlags_[page] &= static_cast<std::uint8_t>(~lentBit_);
}

// The flags must hold kPageCount bytes. The bit is set or cleared for every page at once, so
// records made before the lending are marked too.
void PreciseShadow::lendPageFlags(std::uint8_t* flags, std::uint8_t bit) {
    lentFlags_ = flags;
    lentBit_ = bit;
    for (std::uint32_t page = 0; page < kPageCount; ++page)
        flags[page] = static_cast<std::uint8_t>(recordedPages_[page] != 0 ? flags[page] | bit : flags[page] & ~bit);
}

void PreciseShadow::takeBackPageFlags(const std::uint8_t* flags) {
    if (flags != lentFlags_) return;
    lentFlags_ = nullptr;
    lentBit_ = 0;
}

// The saves must come before the valid bit is set and before the caller fills the record, or a
// rollback would restore the new contents. The record itself is saved at every call, the group's
// valid bits once per level.
PreciseRecord& PreciseShadow::openRecord(std::uint32_t index) {
    Tables& t = tables();
    PreciseRecord& record = t.records[index];
    save(&record, sizeof record);
    saveGroup(index);
    t.validBits[index / 64] |= bit(index);
    recordPage(index);
    return record;
}

// The bounds check also turns away kNoWord. The record's contents stay in place, unreachable
// without the valid bit, and the page stays marked.
void PreciseShadow::clearWord(std::uint32_t index) {
    if (tables_ == nullptr || index >= kWordCount) return;
    saveGroup(index);
    tables_->validBits[index / 64] &= ~bit(index);
}

void PreciseShadow::clearRange(std::uint32_t address, std::uint32_t length) {
    if (tables_ == nullptr || length == 0) return;
    // Added in 64 bits so that a range reaching the top of the address space does not wrap.
    const std::uint64_t end = std::uint64_t{address} + length;
    // Counts partly touched words as well: 4 bytes from 0x1002 touch two words.
    const std::uint64_t words = ((end + 3) >> 2) - (address >> 2);
    const std::uint32_t first = wordIndex(address);
    const std::uint32_t last = wordIndex(static_cast<std::uint32_t>(end - 1));
    // A range whose words have consecutive indices, as every range inside RAM or the scratchpad
    // does, clears 64 valid bits at a time.
    if (first != kNoWord && last != kNoWord && last >= first && last - first + 1 == words) {
        for (std::uint32_t group = first / 64; group <= last / 64; ++group) {
            // For words 60 to 70 the mask covers bits 60 to 63 of group 0, then bits 0 to 6 of
            // group 1.
            const std::uint32_t low = std::max(first, group * 64) % 64, high = std::min(last, group * 64 + 63) % 64;
            const std::uint64_t mask = (~std::uint64_t{0} << low) & (~std::uint64_t{0} >> (63 - high));
            // A group with nothing to clear is skipped before it costs an undo save.
            if ((tables_->validBits[group] & mask) == 0) continue;
            saveGroup(group * 64);
            tables_->validBits[group] &= ~mask;
        }
        return;
    }
    // Handles ranges whose indices jump, such as one running over the end of a RAM mirror, by
    // mapping each word separately. Words without an index are never valid and are passed over.
    for (std::uint64_t word = address & ~3u; word < end; word += 4) {
        const std::uint32_t index = wordIndex(static_cast<std::uint32_t>(word));
        if (wordValid(index)) clearWord(index);
    }
}

const PreciseRecord* PreciseShadow::trackedRecord(std::uint32_t r) const {
    if (r >= kRegisterCount || ((registers_.tracked >> r) & 1) == 0) return nullptr;
    return &registers_.records[r];
}

void PreciseShadow::setRegister(std::uint32_t r, std::uint32_t value, const PrecisePayload& payload) {
    if (!recordable(r)) return;
    saveOncePerLevel(registerStamp_, &registers_, sizeof registers_);
    registers_.records[r] = {value, payload};
    registers_.tracked |= 1u << r;
    // A record set directly does not come from memory; loadRegister sets the bit again after this
    // call.
    registers_.derived &= ~(1u << r);
}

void PreciseShadow::clearRegister(std::uint32_t r) {
    if (trackedRecord(r) == nullptr) return;
    saveOncePerLevel(registerStamp_, &registers_, sizeof registers_);
    // The derived bit stays behind, so it has meaning only together with the tracked bit.
    registers_.tracked &= ~(1u << r);
}

void PreciseShadow::loadRegister(std::uint32_t r, const std::optional<PrecisePayload>& found, std::uint32_t value) {
    if (!found) {
        clearRegister(r);
        return;
    }
    setRegister(r, value, *found);
    // setRegister ignores r0 and a disabled shadow, so the same test guards the bit. Otherwise it
    // has already saved the table, which covers this change as well.
    if (recordable(r)) registers_.derived |= 1u << r;
}

void PreciseShadow::addLoadProbe(const LoadProbe& probe) {
    if (probe.callback == nullptr) {
        log::logf(log::kError, "shadow", "load probe for 0x{:08X} refused: it has no callback", probe.entryPc);
        return;
    }
    if (std::ranges::any_of(probes_, [&](const LoadProbe& p) { return p.entryPc == probe.entryPc; })) return;
    probes_.push_back(probe);
    // Different instructions can share one of the 32 bits, so a set bit only says that a probe may
    // match; runLoadProbe compares the full word. 0x8C820010 gives 0x10 ^ 0x02, which is bit 18.
    probeFilter_ |= probeFilterBit(probe.instructionWord);
}

bool PreciseShadow::addDepthPlaneHint(const DepthPlaneHint& hint) {
    if (std::ranges::any_of(depthPlaneHints_, [&](const DepthPlaneHint& h) { return h.writerEntry == hint.writerEntry; }))
        return false;
    depthPlaneHints_.push_back(hint);
    return true;
}

// A load that matches no probe leaves the previous result standing.
void PreciseShadow::runLoadProbe(const ProbeLoad& load) {
    const auto probe = std::ranges::find_if(probes_, [&](const LoadProbe& p) {
        return p.entryPc == load.entryPc && p.instructionWord == load.instructionWord;
    });
    if (probe == probes_.end()) return;
    saveOncePerLevel(probeStamp_, &probeResult_, sizeof probeResult_);
    probeResult_ = {load.entryPc, probe->callback(load.loadedValue), probe->factor};
}

void PreciseShadow::clearProbeResult() {
    if (probeResult_.key == 0) return;
    saveOncePerLevel(probeStamp_, &probeResult_, sizeof probeResult_);
    probeResult_.key = 0;
    // With a result of 0 applyProbe computes no shift, so it need not look at the key.
    probeResult_.result = 0;
}

PrecisePayload PreciseShadow::applyProbe(const PrecisePayload& payload) const {
    PrecisePayload adjusted = payload;
    if (adjusted.depth > 0) {
        // Factor 0.5, offset 0 and result 4 shift a depth of 10 to 8 and leave an offset of 2.
        // That offset enters the next shift, which would then be 10.
        const float shift = (probeResult_.factor + adjusted.depthOffset) * static_cast<float>(probeResult_.result);
        adjusted.depth = std::max(0.0f, adjusted.depth - shift);
        adjusted.depthOffset += shift;
    }
    return adjusted;
}

void PreciseShadow::keepRange(std::uint32_t address, std::uint32_t length) {
    if (length == 0 || !enabled_ || undoLog_ == nullptr) return;
    const std::uint32_t first = wordIndex(address);
    const std::uint32_t last = wordIndex(address + length - 1);
    if (first == kNoWord || last == kNoWord || last < first) return;
    // Creates the tables even when no record exists yet, so that records made later in this level
    // are kept too.
    Tables& t = tables();
    undoLog_->keep(&t.records[first], (last - first + 1) * sizeof(PreciseRecord));
    // A valid-bit word holds 64 records: the span keeps only the bits of its own words, and the
    // close restores those of the words beside it.
    const std::uint32_t firstGroup = first / 64;
    const std::uint32_t lastGroup = last / 64;
    const auto bitsFrom = [](std::uint32_t low) { return ~std::uint64_t{0} << low; };
    const auto bitsTo = [](std::uint32_t high) { return ~std::uint64_t{0} >> (63 - high); };
    // Words 60 to 200 keep bits 60 to 63 of group 0, bits 0 to 8 of group 3, and groups 1 and 2
    // whole.
    if (firstGroup == lastGroup) {
        undoLog_->keepBits(&t.validBits[firstGroup], bitsFrom(first % 64) & bitsTo(last % 64));
        return;
    }
    undoLog_->keepBits(&t.validBits[firstGroup], bitsFrom(first % 64));
    undoLog_->keepBits(&t.validBits[lastGroup], bitsTo(last % 64));
    if (lastGroup > firstGroup + 1)
        undoLog_->keep(&t.validBits[firstGroup + 1], (lastGroup - firstGroup - 1) * sizeof(std::uint64_t));
}

std::uint32_t guestProvenance(const Core& core) {
    const DispatchRing& ring = core.dispatchRing;
    // The modulo finds the newest entry even when count has grown past the size of the ring.
    return ring.count == 0 ? 0 : ring.entries[(ring.count - 1) % ring.entries.size()].pc;
}

void keepSpan(Core& core, std::uint64_t span) {
    const auto address = static_cast<std::uint32_t>(span);
    const auto length = static_cast<std::uint32_t>(span >> 32);
    // The host-pointer decoding adds in 32 bits; a length beyond RAM's would wrap into a false hit.
    std::uint8_t* host = length <= kRamSize ? core.hostPointer(address, length) : nullptr;
    if (host == nullptr) {
        log::logf(log::kError, "redraw", "kept span 0x{:08X}+0x{:X} is not guest storage", address, length);
        std::abort();
    }
    // Bytes and records are kept together: if only the bytes survived, a restored record could
    // hold a value its word no longer has, and lookup would turn it down.
    core.undoLog.keep(host, length);
    core.preciseShadow.keepRange(address, length);
}

}  // namespace psx
