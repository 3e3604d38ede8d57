// The access routines of the RAM, scratchpad and hardware-register maps: every access goes
// through the Core's memory API, and device time catches up before an I/O register is touched.

#include "machine/core.hpp"
#include "machine/executor.hpp"
#include "machine/executor_callbacks.hpp"
#include "machine/executor_shadow_notes.hpp"
#include "machine/game_hardware.hpp"

namespace psx {

namespace {

constexpr InvalidationSource kGuest = InvalidationSource::Cpu;

// noteIoAccess has to come first, so that the write meets devices already advanced to the present.
// Byte and halfword stores leave no shadow note; storeWord does.
void storeByte(rec::RecompilerState* state, std::uint32_t, void*, std::uint32_t address, std::uint8_t value) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    executor.core().write8(address, value, kGuest);
}

void storeHalf(rec::RecompilerState* state, std::uint32_t, void*, std::uint32_t address, std::uint16_t value) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    executor.core().write16(address, value, kGuest);
}

void storeWord(rec::RecompilerState* state, std::uint32_t word, void*, std::uint32_t address, std::uint32_t value) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    executor.core().write32(address, value, kGuest);
    // Told after the write, when memory already holds the value. The instruction word goes along
    // with it.
    noteShadowStore(executor.core(), word, address, value);
}

// The recompiler's own unaligned word store: no instruction of the shadow's kind uses it.
void storeWordUnnoted(rec::RecompilerState* state, std::uint32_t, void*, std::uint32_t address,
                      std::uint32_t value) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    executor.core().write32(address, value, kGuest);
}

std::uint8_t loadByte(rec::RecompilerState* state, std::uint32_t word, void*, std::uint32_t address) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    // Read exactly once, since reading a device register can change it; the shadow note and the
    // guest get this same value.
    const std::uint8_t value = executor.core().read8(address);
    noteShadowLoad(executor.core(), word, address, value);
    return value;
}

std::uint16_t loadHalf(rec::RecompilerState* state, std::uint32_t word, void*, std::uint32_t address) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    const std::uint16_t value = executor.core().read16(address);
    noteShadowLoad(executor.core(), word, address, value);
    return value;
}

std::uint32_t loadWord(rec::RecompilerState* state, std::uint32_t word, void*, std::uint32_t address) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    const std::uint32_t value = executor.core().read32(address);
    noteShadowLoad(executor.core(), word, address, value);
    return value;
}

}  // namespace

// Unaligned word loads share loadWord and its shadow note, while unaligned word stores have a
// routine without one.
const rec::MemoryMapOps kExecutorAccessRoutines = {
    .storeByte = storeByte,
    .storeHalf = storeHalf,
    .storeWord = storeWord,
    .loadByte = loadByte,
    .loadHalf = loadHalf,
    .loadWord = loadWord,
    .loadWordUnaligned = loadWord,
    .storeWordUnaligned = storeWordUnnoted,
};

// Every access is counted, but only hardware registers go on to the clock. The mask folds the
// address segments together: 0xBF801070 becomes 0x1F801070 and is in range, while scratchpad
// address 0x1F800010 lies below it and returns.
void Executor::noteIoAccess(std::uint32_t address) {
    ++stats_.memoryCallbacks;
    const std::uint32_t physical = address & 0x1FFFFFFF;
    if (physical < 0x1F801000 || physical > 0x1F802FFF) return;
    // Without a game there is no clock to advance, and while the journal is deferred the clock is
    // left alone. Both tests precede the commit, so the meter is not asked for instructions that
    // would then go uncharged.
    if (core_.game == nullptr || (core_.journal != nullptr && core_.journal->isDeferred())) return;
    const std::uint32_t n = meter_.commit(executedTotal());
    // Nothing to charge, so the commit count rises only when device time really moves.
    if (n == 0) return;
    ++stats_.deviceClockCommits;
    stats_.deviceClockCommitInstructions += n;
    core_.game->timing.advance(n);
}

}  // namespace psx
