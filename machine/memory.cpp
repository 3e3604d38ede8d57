// The Core's memory API: decoding guest addresses to host memory or the bus, and the bookkeeping
// of stores: each clears the precise shadow's words it touches and, but for a poke, drops the code
// it writes over; the store watch, an open undo level and the debug tools' attribution are asked
// only while they exist.

#include <cstring>

#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/host_pointer.hpp"
#include "machine/io_bus.hpp"
#include "machine/shadowed_word.hpp"
#include "machine/store_run.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kCounter1Value = 0x1F801110;
constexpr std::uint32_t kCounter2Value = 0x1F801120;

// Whether a store must pass through the bookkeeping that only the store watch, an open undo level
// or the debug tools' attribution ask for.
bool storesFollowed(const Core& core) {
    return core.storeWatch.armed() || core.undoLog.levelOpen() || core.storeHooks != nullptr;
}

// Whether a store under an open undo level needs nothing of the log: the level has saved the
// lines it touches already and keeps no span (a kept span's edge rule and the attribution of
// kept stores need the log's answer), and no watch looks at it. RAM and the scratchpad are one
// run of lines.
bool linesSavedBefore(const Core& core, const std::uint8_t* host, std::uint32_t size) {
    const cpu::RamUndoLog& log = core.undoLog;
    if (core.storeWatch.armed() || !log.levelOpen() || log.keepsAny() || log.lineStamps() == nullptr) return false;
    const auto offset = static_cast<std::size_t>(host - core.ram.data());
    if (offset + size > kRamSize + kScratchpadSize) return false;
    const std::uint32_t* stamps = log.lineStamps();
    constexpr std::uint32_t kShift = cpu::RamUndoLog::kLineShift;
    return stamps[offset >> kShift] == log.stamp() && stamps[(offset + size - 1) >> kShift] == log.stamp();
}

void clearShadowWords(PreciseShadow& shadow, std::uint32_t address, std::uint32_t size) {
    if (!shadow.hasTables()) return;
    if (size + (address & 3) >= 5) {
        shadow.clearRange(address, size);
    } else if (std::uint32_t index = PreciseShadow::wordIndex(address); shadow.wordValid(index)) {
        shadow.clearWord(index);
    }
}

// A span of host memory lies wholly in RAM or wholly in the scratchpad, which follows RAM in the
// Core: the words it covers are one range, of RAM offsets or of physical scratchpad addresses.
void dropCodeUnder(Core& core, const std::uint8_t* host, std::uint32_t length, InvalidationSource source) {
    const bool inRam = host < core.scratchpad.data();
    const std::uint32_t start = inRam ? static_cast<std::uint32_t>(host - core.ram.data())
                                      : kScratchpadBase + static_cast<std::uint32_t>(host - core.scratchpad.data());
    core.executor().invalidate(start & ~3u, (start + length + 3) & ~3u, source);
}

}  // namespace

std::uint8_t* Core::hostPointer(std::uint32_t address, std::uint32_t size) {
    return hostPointerOf(*this, address, size);
}

template <class T>
T Core::load(std::uint32_t address) {
    return loadGuestValue<T>(*this, address);
}

std::uint8_t Core::read8(std::uint32_t address) { return load<std::uint8_t>(address); }
std::uint16_t Core::read16(std::uint32_t address) { return load<std::uint16_t>(address); }
std::uint32_t Core::read32(std::uint32_t address) { return load<std::uint32_t>(address); }

std::uint32_t Core::busRead(std::uint32_t address, std::uint32_t width) {
    if (journal == nullptr) return ioRead(*this, address, width);
    std::uint32_t physical = address & 0x1FFFFFFF;
    if (journal->mode() == SideEffectJournal::Mode::Discarded &&
        (physical == kCounter1Value || physical == kCounter2Value))
        return ioRead(*this, address, width);
    std::uint32_t value = 0;
    if (journal->answerRead(address, width, value)) return value;
    value = ioRead(*this, address, width);
    journal->recordRead(address, width, value);
    return value;
}

template <class T>
void Core::store(std::uint32_t address, T value, InvalidationSource source, bool dropsCode) {
    std::uint8_t* host = hostPointer(address, sizeof(T));
    // Nothing follows the store, or only an undo level that has its lines already: it needs only
    // the shadow's words cleared and the code dropped.
    if (host != nullptr && (!storesFollowed(*this) || linesSavedBefore(*this, host, sizeof(T)))) [[likely]] {
        clearShadowWords(preciseShadow, address, sizeof(T));
        std::memcpy(host, &value, sizeof(T));
        if (dropsCode) dropCodeUnder(*this, host, sizeof(T), source);
        return;
    }
    if (storeWatch.armed()) [[unlikely]]
        storeWatch.onStore(*this, {address, value, static_cast<std::int32_t>(sizeof(T))});
    noteStore(host, address, sizeof(T));
    if (host != nullptr) {
        std::memcpy(host, &value, sizeof(T));
        if (dropsCode) dropCodeUnder(*this, host, sizeof(T), source);
        return;
    }
    if (journal != nullptr && !journal->recordWrite(address, value, sizeof(T))) return;
    ioWrite(*this, address, value, sizeof(T));
}

void Core::write8(std::uint32_t address, std::uint8_t value, InvalidationSource source) {
    store(address, value, source, true);
}
void Core::write16(std::uint32_t address, std::uint16_t value, InvalidationSource source) {
    store(address, value, source, true);
}
void Core::write32(std::uint32_t address, std::uint32_t value, InvalidationSource source) {
    store(address, value, source, true);
}
void writeShadowedWord(Core& core, std::uint32_t address, std::uint32_t value, const PrecisePayload& payload,
                       InvalidationSource source) {
    std::uint8_t* host = core.hostPointer(address, 4);
    // An aligned word's new record takes the place of the one the store would clear; only an undo
    // level, the watch and the attribution need the two steps.
    if (host != nullptr && (address & 3) == 0 && core.preciseShadow.enabled() && !storesFollowed(core)) [[likely]] {
        std::memcpy(host, &value, 4);
        core.preciseShadow.setWord(address, value, payload);
        dropCodeUnder(core, host, 4, source);
        return;
    }
    core.write32(address, value, source);
    core.preciseShadow.setWord(address, value, payload);
}

namespace {

// Whether a run may be stored in one go: nothing but an undo level follows the stores, and that
// level keeps no span. A run reaching past a kept span's edge would be undone whole, where a
// store of each value keeps the values inside the span; the watch and the attribution see each
// store.
bool runStoredWhole(const Core& core) {
    return !core.storeWatch.armed() && core.storeHooks == nullptr && !core.undoLog.keepsAny();
}

template <class T>
bool storeRunOf(Core& core, std::uint32_t address, std::span<const T> values, InvalidationSource source) {
    if (values.empty()) return true;
    const auto length = static_cast<std::uint32_t>(values.size_bytes());
    std::uint8_t* host = core.hostPointer(address, length);
    if (host == nullptr || !runStoredWhole(core)) return false;
    if (core.preciseShadow.hasTables()) core.preciseShadow.clearRange(address, length);
    // The level saves the run's lines once; the store itself need not be saved beside them, as
    // no span is kept.
    if (core.undoLog.levelOpen()) core.undoLog.save(host, length);
    std::memcpy(host, values.data(), length);
    dropCodeUnder(core, host, length, source);
    return true;
}

}  // namespace

bool storeRun(Core& core, std::uint32_t address, std::span<const std::uint32_t> words, InvalidationSource source) {
    return storeRunOf(core, address, words, source);
}

bool storeRun(Core& core, std::uint32_t address, std::span<const std::uint16_t> halfwords,
              InvalidationSource source) {
    return storeRunOf(core, address, halfwords, source);
}

bool storeRun(Core& core, std::uint32_t address, std::span<const std::uint8_t> bytes, InvalidationSource source) {
    return storeRunOf(core, address, bytes, source);
}

void Core::poke8(std::uint32_t address, std::uint8_t value) { store(address, value, InvalidationSource::Cpu, false); }
void Core::poke32(std::uint32_t address, std::uint32_t value) {
    store(address, value, InvalidationSource::Cpu, false);
}

// A store that will be undone still drops the code it writes over: code compiled before the
// scope must not run in place of the bytes the scope's own routines now read. It is not
// attributed.
void Core::noteStore(std::uint8_t* host, std::uint32_t address, std::uint32_t size) {
    clearShadowWords(preciseShadow, address, size);
    if (host != nullptr && undoLog.levelOpen() && !undoLog.save(host, size)) return;
    if (storeHooks != nullptr) storeHooks->attribute(address, size);
}

void Core::writeBlock(std::uint32_t address, std::span<const std::uint8_t> bytes, InvalidationSource source) {
    if (bytes.empty()) return;
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (std::uint8_t* host = hostPointer(address, length)) {
        if (storeWatch.armed()) [[unlikely]]
            for (std::uint32_t i = 0; i < length; ++i) storeWatch.onStore(*this, {address + i, bytes[i], 1});
        noteStore(host, address, length);
        std::memcpy(host, bytes.data(), length);
        dropCodeUnder(*this, host, length, source);
        return;
    }
    for (std::uint32_t i = 0; i < length; ++i) poke8(address + i, bytes[i]);
    invalidateGuestRange(*this, writtenRange(address, length), source);
}

void Core::readBlock(std::uint32_t address, std::span<std::uint8_t> bytes) {
    const auto length = static_cast<std::uint32_t>(bytes.size());
    if (const std::uint8_t* host = hostPointer(address, length)) {
        std::memcpy(bytes.data(), host, length);
        return;
    }
    for (std::uint32_t i = 0; i < length; ++i) bytes[i] = read8(address + i);
}

std::size_t Core::readString(std::uint32_t address, char* buffer, std::size_t capacity) {
    std::size_t copied = 0;
    while (copied + 1 < capacity) {
        auto c = static_cast<char>(read8(address + static_cast<std::uint32_t>(copied)));
        if (c == 0) break;
        buffer[copied++] = c;
    }
    buffer[copied] = 0;
    return copied;
}

void invalidateGuestRange(Core& core, std::uint64_t range, InvalidationSource source) {
    PhysicalParts parts = physicalParts(range);
    if (parts.all) {
        core.executor().invalidateAll(source);
        return;
    }
    for (std::uint32_t i = 0; i < parts.count; ++i) {
        std::uint32_t low = rangeLow(parts.parts[i]);
        core.executor().invalidate(low, rangeHigh(parts.parts[i]), source);
    }
}

}  // namespace psx
