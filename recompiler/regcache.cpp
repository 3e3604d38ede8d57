/*
 * Keeps guest registers in a fixed set of host registers while a block is compiled, and emits the
 * loads, stores and extensions this takes. An opcode acquires its inputs and outputs, which
 * protects their entries from eviction, emits its own code and then releases them; an output
 * normally counts as modified from its release on. Modified values reach the state record only
 * through the unloading and storing methods, so one of these must run before anything else reads
 * the record. V0 also carries the next pc at an exit, locked so that later acquires leave it
 * alone.
 */
#include "recompiler/regcache.hpp"

#include <cassert>
#include <new>

#include "recompiler/code_memory/memory_manager.hpp"
#include "recompiler/messages.hpp"

namespace psx::rec {

using namespace emit;
using regcache::kEntryCount;
using regcache::kManaged;
using regcache::Priority;
using regcache::WANT_SEXT;
using regcache::WANT_ZEXT;

namespace {

// The entry whose host register is V0, which the next-pc methods address directly.
constexpr std::size_t kV0 = 0;
// Guest registers are placed from the front and temporaries from the back, so on equal priority
// the two compete for the same entry as late as possible.
constexpr std::array<std::size_t, kEntryCount> kRegisterOrder{0, 1, 2, 3, 4, 5, 6, 7};
constexpr std::array<std::size_t, kEntryCount> kTempOrder{7, 6, 5, 4, 3, 2, 1, 0};

Priority cleanPriorityFor(std::int32_t n) { return n == 0 ? Priority::GuestZero : Priority::Clean; }

}  // namespace

RegisterCache* RegisterCache::create() {
    // The object is built in place in this memory, so destroy has to run the destructor by hand
    // and give back the same size.
    void* const memory = allocateZeroedMemory(MemoryKind::Recompiler, sizeof(RegisterCache));
    return memory == nullptr ? nullptr : new (memory) RegisterCache();
}

void RegisterCache::destroy(RegisterCache* cache) {
    if (cache == nullptr) return;
    cache->~RegisterCache();
    releaseMemory(MemoryKind::Recompiler, sizeof(RegisterCache), cache);
}

void RegisterCache::begin(Generator& generator) {
    out_ = &generator;
    forgetAll();
}

// reg must be one of kManaged: the loop stops at the last index without comparing it, which leaves
// that check to the assert.
std::size_t RegisterCache::indexOf(Reg reg) {
    std::size_t i = 0;
    while (i + 1 < kEntryCount && kManaged[i] != reg) ++i;
    assert(kManaged[i] == reg && "not a register of the cache");
    return i;
}

// Guest registers are 32-bit words at the start of the state record, so register 5 lies at byte
// offset 20.
Address RegisterCache::word(std::uint32_t n) { return at(kStatePointer, static_cast<std::int32_t>(n * 4)); }

std::optional<std::size_t> RegisterCache::mapped(std::uint32_t n, bool includeLocked) const {
    for (std::size_t i = 0; i < kEntryCount; ++i)
        if (entries_[i].mappedTo(static_cast<std::int32_t>(n)) && (includeLocked || !entries_[i].locked)) return i;
    return std::nullopt;
}

// Lowest priority wins, the first found on ties; a free entry ends the search.
template <typename Order>
std::optional<std::size_t> RegisterCache::choose(const Order& order) const {
    std::optional<std::size_t> best;
    for (std::size_t i : order) {
        const Entry& e = entries_[i];
        // Entries the current opcode uses or an exit has locked cannot be evicted. If that holds
        // for all of them, there is no result and the acquire methods return nullopt.
        if (e.used || e.locked) continue;
        if (!best || e.priority < entries_[*best].priority) best = i;
        if (e.priority == Priority::Scratch) break;
    }
    if (!best) printError("No more registers! Abandon ship!\n");
    return best;
}

std::optional<std::size_t> RegisterCache::chooseForRegister() const { return choose(kRegisterOrder); }

void RegisterCache::storeIfDirty(std::size_t index) {
    const Entry& e = entries_[index];
    // The test on emulated leaves out register 0, which has no value to store, and -1, which
    // stands for no guest register.
    if (e.dirty() && e.emulated > 0) out_->store(Size::Word, word(static_cast<std::uint32_t>(e.emulated)), kManaged[index]);
}

void RegisterCache::markCleanAfterStore(std::size_t index) {
    // The store must come first, because it depends on the mark cleared next. The value stays
    // cached and can later be evicted without another store.
    storeIfDirty(index);
    if (entries_[index].dirty()) entries_[index].priority = cleanPriorityFor(entries_[index].emulated);
}

// Emits nothing and also lifts the lock. A modified value is lost here unless it was stored
// before.
void RegisterCache::forget(std::size_t index) {
    Entry& e = entries_[index];
    e.used = e.output = e.extended = e.zeroExtended = e.locked = false;
    e.emulated = -1;
    e.priority = Priority::Scratch;
}

void RegisterCache::unload(std::size_t index) {
    storeIfDirty(index);
    forget(index);
}

// Leaves emulated to the caller. The load decides which extension mark holds: 0x80000000 becomes
// 0xFFFFFFFF80000000 when signed and 0x0000000080000000 when unsigned.
void RegisterCache::loadWord(std::size_t index, std::uint32_t n, bool zeroExtend) {
    Entry& e = entries_[index];
    out_->load(Size::Word, zeroExtend ? Signedness::Unsigned : Signedness::Signed, kManaged[index], word(n));
    e.zeroExtended = zeroExtend;
    e.extended = !zeroExtend;
    e.priority = Priority::Clean;
}

void RegisterCache::fixExtension(std::size_t index, std::uint8_t extension) {
    Entry& e = entries_[index];
    const Reg reg = kManaged[index];
    // Both bits together mean that either extension will do: a zero-extended entry is then left as
    // it is, and one with neither mark is sign-extended.
    if ((extension & WANT_SEXT) && !e.extended && (!e.zeroExtended || !(extension & WANT_ZEXT))) {
        out_->signExtend(Size::Word, reg, reg);
        e.extended = true;
        e.zeroExtended = false;
    } else if (extension == WANT_ZEXT && !e.zeroExtended) {
        out_->zeroExtend(Size::Word, reg, reg);
        e.zeroExtended = true;
        e.extended = false;
    }
}

std::optional<Reg> RegisterCache::acquireInput(std::uint32_t n, std::uint8_t extension) {
    std::optional<std::size_t> index = mapped(n, true);
    if (!index) index = chooseForRegister();
    if (!index) return std::nullopt;
    Entry& e = entries_[*index];
    // Unloading also resets the priority to Scratch, which makes the next test load the new
    // register. On a hit the priority is already Clean or above and no load is emitted.
    if (e.emulated != static_cast<std::int32_t>(n)) unload(*index);
    if (n != 0 && e.priority < Priority::Clean) loadWord(*index, n, (extension & WANT_ZEXT) != 0);
    if (n == 0 && e.priority != Priority::GuestZero) {
        out_->move(kManaged[*index], 0);
        // Zero is its own sign and zero extension, so fixExtension has nothing to emit.
        e.extended = e.zeroExtended = true;
        e.priority = Priority::GuestZero;
    }
    // An entry left over from an earlier opcode's output is read now, not written: keeping its
    // output mark would let the next release restore that opcode's extension over this one's fix-up.
    if (!e.used) e.output = false;
    e.used = true;
    e.emulated = static_cast<std::int16_t>(n);
    fixExtension(*index, extension);
    return kManaged[*index];
}

std::optional<Reg> RegisterCache::acquireOutput(std::uint32_t n, std::uint8_t extension) {
    std::optional<std::size_t> index = mapped(n, false);
    if (!index) {
        // A locked entry mapped to n keeps its value for the exit but no longer stands for n,
        // which the new output is about to change.
        if (const auto stale = mapped(n, true)) {
            markCleanAfterStore(*stale);
            entries_[*stale].emulated = -1;
        }
        index = chooseForRegister();
    }
    if (!index) return std::nullopt;
    Entry& e = entries_[*index];
    // The old value of n is not loaded, as the opcode overwrites it. When the entry belonged to
    // another register, that one is stored first.
    if (e.emulated != static_cast<std::int32_t>(n)) {
        storeIfDirty(*index);
        e.extended = e.zeroExtended = e.locked = false;
    }
    e.used = e.output = true;
    e.emulated = static_cast<std::int16_t>(n);
    // These describe the result still to come. extended and zeroExtended go on describing the
    // present contents, which the same opcode may read as an input, until release copies the new
    // pair over.
    e.extend = (extension & WANT_SEXT) != 0;
    e.zeroExtend = (extension & WANT_ZEXT) != 0;
    e.priority = cleanPriorityFor(e.emulated);
    return kManaged[*index];
}

std::optional<Reg> RegisterCache::acquireTemp() {
    const std::optional<std::size_t> index = choose(kTempOrder);
    if (!index) return std::nullopt;
    // Stores whatever guest register was here. The entry then stands for none, so after release it
    // is free again.
    unload(*index);
    entries_[*index].used = true;
    return kManaged[*index];
}

std::optional<Reg> RegisterCache::acquireConstant(std::uintptr_t value) {
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        Entry& e = entries_[i];
        // The match may already be in use, and it survives release, so callers must leave the
        // register's value unchanged.
        if (e.priority == Priority::ScratchConstant && e.value == value) {
            e.used = true;
            return kManaged[i];
        }
    }
    const std::optional<Reg> reg = acquireTemp();
    if (!reg) return std::nullopt;
    out_->move(*reg, value);
    Entry& e = entries_[indexOf(*reg)];
    e.priority = Priority::ScratchConstant;
    e.value = value;
    return reg;
}

void RegisterCache::release(Reg reg) {
    const std::size_t index = indexOf(reg);
    Entry& e = entries_[index];
    if (e.used && e.output && e.emulated == 0) {
        // Writes to general register 0 are dropped: the host register no longer holds zero.
        forget(index);
        return;
    }
    // The output counts as modified from here on; a store requested between acquireOutput and this
    // point would skip it.
    if (e.used && e.output && e.emulated > 0) e.priority = Priority::Modified;
    if (e.output) {
        e.extended = e.extend;
        e.zeroExtended = e.zeroExtend;
    }
    e.used = false;
}

void RegisterCache::releaseAll() {
    for (Reg reg : kManaged) release(reg);
}

void RegisterCache::writeBackAll() {
    for (std::size_t i = 0; i < kEntryCount; ++i) markCleanAfterStore(i);
}

// Unlike writeBackAll, this keeps the modified marks, so the same values are stored again later.
// Code on a side path needs that, since the main path does not run its stores.
void RegisterCache::storeBackAll() {
    for (std::size_t i = 0; i < kEntryCount; ++i) storeIfDirty(i);
}

void RegisterCache::writeBackIfCached(std::uint32_t n, bool unloadEntry) {
    const std::optional<std::size_t> index = mapped(n, true);
    if (!index) return;
    if (unloadEntry)
        unload(*index);
    else
        markCleanAfterStore(*index);
}

// The cached value is lost even if modified, so n must be written before it is next read.
void RegisterCache::discardIfCached(std::uint32_t n) {
    if (const auto index = mapped(n, true)) forget(*index);
}

// Lets the value in reg become guest register n without a copy: if reg holds r4 and n is 5, r4 is
// stored if modified and the entry is renamed to r5. A locked entry is still needed by the exit,
// so its value is copied instead.
std::optional<Reg> RegisterCache::rebindOutput(Reg reg, std::uint32_t n, bool discard) {
    const std::size_t index = indexOf(reg);
    if (entries_[index].locked) {
        const std::optional<Reg> output = acquireOutput(n, inputExtension(reg));
        if (output) out_->move(*output, reg);
        return output;
    }
    const auto other = mapped(n, true);
    // An older copy of n is overwritten by this output, so it goes unstored; two entries for n
    // would make lookups ambiguous.
    if (other && *other != index) forget(*other);
    Entry& e = entries_[index];
    storeIfDirty(index);
    e.emulated = static_cast<std::int16_t>(n);
    if (!(discard && e.dirty()) || n == 0) e.priority = cleanPriorityFor(e.emulated);
    e.output = true;
    // Renaming leaves the bits alone, so release must find the extension the register already has.
    e.extend = e.extended;
    e.zeroExtend = e.zeroExtended;
    return reg;
}

void RegisterCache::forgetAll() { entries_ = {}; }

void RegisterCache::enterKept(const regcache::Kept& kept) {
    // This pass must finish before the loads below. If r5 is modified in entry 4 but kept in entry
    // 2, it is first stored from entry 4, and only then can entry 2 load the current value.
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        Entry& e = entries_[i];
        if (e.locked) continue;
        if (kept[i] < 0 || !e.mappedTo(kept[i])) unload(i);
    }
    for (std::size_t i = 0; i < kEntryCount; ++i) {
        if (kept[i] <= 0 || entries_[i].locked) continue;
        Entry& e = entries_[i];
        if (!e.mappedTo(kept[i])) {
            loadWord(i, static_cast<std::uint32_t>(kept[i]), false);
            e.emulated = kept[i];
        }
        // Clean or not, the head takes it as newer than the state record.
        e.priority = Priority::Modified;
        e.used = e.output = false;
        // No extension is claimed for the loop's registers, so a use that wants one emits it
        // again.
        e.extended = e.zeroExtended = false;
    }
}

void RegisterCache::markLive() {
    // The used test catches temporaries, whose priority is still Scratch while they hold a value.
    for (std::size_t i = 0; i < kEntryCount; ++i)
        if (entries_[i].used || entries_[i].priority > Priority::Scratch) out_->markLive(kManaged[i]);
    out_->markLive(kStatePointer);
    out_->markLive(kCycleCounter);
}

bool RegisterCache::hasDirty() const {
    for (const Entry& e : entries_)
        if (e.dirty()) return true;
    return false;
}

void RegisterCache::loadImmediate(Reg reg, std::uint32_t blockPc, std::uint32_t value) {
    const Entry& v0 = entries_[kV0];
    // The 64-bit difference cannot wrap. From blockPc 0x80010000, the value 0x80010008 is V0 plus
    // 8, while 0x80020000 is 0x10000 away, beyond a signed 16-bit immediate, and takes a full
    // move.
    const std::int64_t difference = std::int64_t{value} - std::int64_t{blockPc};
    if (v0.mappedTo(EMU_PC_WORD) && v0.priority == Priority::Clean && difference >= -0x8000 && difference <= 0x7FFF) {
        if (reg == V0 && difference == 0) return;
        out_->add(reg, V0, difference, Width::W32);
        return;
    }
    out_->move(reg, value);
}

void RegisterCache::setNextPcImmediate(std::uint32_t blockPc, std::uint32_t value) {
    Entry& v0 = entries_[kV0];
    if (v0.dirty()) unload(kV0);
    if (v0.mappedTo(EMU_PC_WORD)) {
        loadImmediate(V0, blockPc, value);
    } else {
        forget(kV0);
        out_->move(V0, value);
    }
    v0.priority = Priority::Clean;
    // V0 no longer holds the block's pc or a guest register, so lookups must not match it.
    v0.emulated = -1;
    v0.locked = true;
    v0.zeroExtended = true;
    // Below 0x80000000 both extensions give the same bits; 0x80010000 is zero-extended only.
    v0.extended = value < 0x80000000u;
}

void RegisterCache::reserveNextPc() {
    Entry& v0 = entries_[kV0];
    if (v0.dirty()) unload(kV0);
    // The lock is set after this call because forget clears it. No value is emitted: the caller's
    // code has to put the next pc into V0.
    forget(kV0);
    v0.priority = Priority::Clean;
    v0.locked = true;
}

void RegisterCache::setNextPcRegister(std::uint32_t n) {
    Entry& v0 = entries_[kV0];
    // V0's former register is stored before V0 is overwritten, so a match found below is in
    // another host register.
    if (v0.priority >= Priority::Clean && v0.emulated != static_cast<std::int32_t>(n)) unload(kV0);
    if (v0.mappedTo(static_cast<std::int32_t>(n))) {
        if (!v0.zeroExtended) {
            out_->zeroExtend(Size::Word, V0, V0);
            v0.extended = false;
        }
    } else if (const auto other = mapped(n, true)) {
        Entry& source = entries_[*other];
        const bool copyZeroExtends = !source.zeroExtended;
        if (copyZeroExtends)
            out_->zeroExtend(Size::Word, V0, kManaged[*other]);
        else
            out_->move(V0, kManaged[*other]);
        // The whole entry moves, including a modified mark, so the store below is made from V0 and
        // the source can be forgotten unstored.
        v0 = source;
        if (copyZeroExtends) v0.extended = false;
        forget(*other);
    } else {
        loadWord(kV0, n, true);
        v0.emulated = static_cast<std::int16_t>(n);
    }
    // Once stored and locked, V0 keeps the jump target even if the delay slot writes n:
    // acquireOutput passes over locked entries and places the new value elsewhere.
    markCleanAfterStore(kV0);
    v0.zeroExtended = true;
    v0.locked = true;
}

// Emits no load: it only records that V0 holds the block's pc, zero-extended, so the value must
// already be there. Nothing is stored either, so V0 must not hold a modified register.
void RegisterCache::preloadPc() {
    Entry& v0 = entries_[kV0];
    forget(kV0);
    v0.emulated = EMU_PC_WORD;
    v0.priority = Priority::Clean;
    v0.zeroExtended = true;
    out_->markLive(V0);
}

std::uint8_t RegisterCache::inputExtension(Reg reg) const {
    const Entry& e = entries_[indexOf(reg)];
    return static_cast<std::uint8_t>((e.extended ? WANT_SEXT : 0) | (e.zeroExtended ? WANT_ZEXT : 0));
}

// Takes effect at release, so it belongs between acquiring the output and releasing it.
void RegisterCache::setOutputExtension(Reg reg, std::uint8_t extension) {
    Entry& e = entries_[indexOf(reg)];
    e.extend = (extension & WANT_SEXT) != 0;
    e.zeroExtend = (extension & WANT_ZEXT) != 0;
}

}  // namespace psx::rec
