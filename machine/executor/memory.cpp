// The access routines of the RAM, scratchpad and hardware-register maps: every access goes
// through the Core's memory API, and device time catches up before an I/O register is touched.

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/executor/callbacks.hpp"
#include "machine/executor/shadow_notes.hpp"
#include "machine/game_hardware.hpp"

namespace psx {

namespace {

constexpr InvalidationSource kGuest = InvalidationSource::Cpu;

// One routine per width and direction: device time first, then the Core's memory API; the
// word store and the loads also feed the vertex shadow.
template <class T, void (Core::*Write)(std::uint32_t, T, InvalidationSource), bool NotesShadow>
void store(rec::RecompilerState* state, std::uint32_t word, void*, std::uint32_t address, T value) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    (executor.core().*Write)(address, value, kGuest);
    if constexpr (NotesShadow) noteShadowStore(executor.core(), word, address, value);
}

template <class T, T (Core::*Read)(std::uint32_t)>
T load(rec::RecompilerState* state, std::uint32_t word, void*, std::uint32_t address) {
    Executor& executor = executorOf(state);
    executor.noteIoAccess(address);
    const T value = (executor.core().*Read)(address);
    noteShadowLoad(executor.core(), word, address, value);
    return value;
}

// Whatever follows stores one by one must see the words of a replaced memset loop too: the store
// watch, the undo log of a redraw scope (or its rollback leaves the zeros), store attribution
// and the vertex shadow.
bool seesStoresOneByOne(const Core& core) {
    return core.storeWatch.armed() || core.undoLog.levelOpen() || core.storeHooks != nullptr ||
           core.preciseShadow.enabled() || core.preciseShadow.hasTables();
}

}  // namespace

const rec::MemoryMapOps kExecutorAccessRoutines = {
    .storeByte = store<std::uint8_t, &Core::write8, false>,
    .storeHalf = store<std::uint16_t, &Core::write16, false>,
    .storeWord = store<std::uint32_t, &Core::write32, true>,
    .loadByte = load<std::uint8_t, &Core::read8>,
    .loadHalf = load<std::uint16_t, &Core::read16>,
    .loadWord = load<std::uint32_t, &Core::read32>,
    .loadWordUnaligned = load<std::uint32_t, &Core::read32>,
    // The recompiler's own unaligned word store: no instruction of the shadow's kind uses it.
    .storeWordUnaligned = store<std::uint32_t, &Core::write32, false>,
    .watchesStores = [](rec::RecompilerState* state) { return seesStoresOneByOne(executorOf(state).core()); },
};

void Executor::noteIoAccess(std::uint32_t address) {
    ++stats_.memoryCallbacks;
    const std::uint32_t physical = address & 0x1FFFFFFF;
    if (physical < 0x1F801000 || physical > 0x1F802FFF) return;
    if (core_.game == nullptr || (core_.journal != nullptr && core_.journal->isDeferred())) return;
    const std::uint32_t n = meter_.commit(executedTotal());
    if (n == 0) return;
    ++stats_.deviceClockCommits;
    stats_.deviceClockCommitInstructions += n;
    core_.game->timing.advance(n);
}

}  // namespace psx
