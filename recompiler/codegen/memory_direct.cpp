// Loads and stores that reach guest memory as host memory. With the region known when the block
// is compiled, the guest address is masked into it, the region's host offset added, and the
// access made; with the region found only at run time, the translated address must lie in plain
// memory of one map, or the host routine serves the access. A store into RAM next to code also
// revokes the code of the blocks that hold the word it wrote, so that the guest's new code is
// built again.
//
// Every register-cache operation that may emit code happens before the first branch of an
// access, so that all paths leave the cache as it believes them to be.

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/codegen/access.hpp"
#include "recompiler/codegen/direct_windows.hpp"
#include "recompiler/codegen/emitter.hpp"

namespace psx::rec {

using namespace emit;
using regcache::WANT_SEXT;
using regcache::WANT_ZEXT;

namespace {

constexpr std::uint32_t kRamMask = 0x1FFFFF;
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
// The byte of the occupancy bitmap that holds a RAM word's bit, as address >> 5, mirrors folded.
constexpr std::uint32_t kOccupancyByteMask = 0xFFFF;
constexpr std::uint8_t kEitherExtension = WANT_SEXT | WANT_ZEXT;
// A load's address and scratch: two of the registers the emitter keeps for itself, free between
// its operations, which a load uses only there (its 32-bit tests and folds, the tests of other
// windows, the KSEG1 retry and the note detour, all before the host call), so that no guest
// register leaves the cache for them.
constexpr Reg kLoadPhysical{HostReg::rcx};
constexpr Reg kLoadScratch{HostReg::rdx};

struct Region {
    std::intptr_t offset;
    std::uint32_t mask;
};

// Map 4's address bits on top of the hardware-register page: enough low bits for the map's last
// address, which lies past its length when the map starts above the page (0x1F801000 + 0x2000
// needs bit 13 kept).
std::uint32_t hardwareMask(const RecompilerState& state) {
    constexpr std::uint32_t kPage = 0x1F800000;
    const MemoryMap& map = state.maps[kMapHardwareRegisters];
    const std::uint32_t last = (map.pc + map.length - 1) & ~kPage;
    const std::uint32_t ones = last == 0 ? 0 : 0xFFFFFFFFu >> std::countl_zero(last);
    return ones | kPage;
}

Region regionOf(const RecompilerState& state, std::uint32_t mode) {
    switch (mode) {
    case kAccessRam: return {state.ramOffset, state.mirrorsMapped ? 0x7FFFFFu : kRamMask};
    case kAccessBios: return {state.biosOffset, kPhysicalMask};
    case kAccessScratchpad: return {state.scratchpadOffset, kPhysicalMask};
    default: return {state.ioOffset, hardwareMask(state)};
    }
}

// A guest address in a register plus what is left of the immediate.
struct GuestAddress {
    Reg reg;
    std::int32_t displacement;
};

// base + imm, the immediate added into `scratch` first when addFirst, then masked into `scratch`
// unless no mask is given.
GuestAddress maskAddress(Generator& out, Reg base, Reg scratch, std::int32_t imm, bool addFirst,
                         std::optional<std::uint32_t> mask) {
    GuestAddress address{base, imm};
    if (addFirst && imm != 0) {
        out.add(scratch, base, imm);
        address = {scratch, 0};
    }
    if (mask) {
        out.bitAnd(scratch, address.reg, *mask);
        address.reg = scratch;
    }
    return address;
}

// A constant register holding a host offset; none for offset 0.
std::optional<Reg> acquireOffset(compile_state& cs, std::intptr_t offset) {
    if (offset == 0) return std::nullopt;
    return acquireConstant(cs, static_cast<std::uintptr_t>(offset));
}

// The distance from the state record to host memory at `offset`, where an access can add it to
// its address as a displacement beside the state pointer (with room for its own immediate),
// which saves the register and the constant.
std::optional<std::int32_t> fromState(const compile_state& cs, std::intptr_t offset) {
    constexpr std::intptr_t kRoom = 0x10000;
    const std::intptr_t delta = offset - reinterpret_cast<std::intptr_t>(cs.state);
    if (delta <= std::intptr_t{INT32_MIN} + kRoom || delta >= std::intptr_t{INT32_MAX} - kRoom) return std::nullopt;
    return static_cast<std::int32_t>(delta);
}

void releaseOffset(compile_state& cs, std::optional<Reg> reg) {
    if (reg) cs.regcache->release(*reg);
}

// A host table that accesses index: reached beside the state pointer where it lies within a
// displacement of the state record, which spares a register and its 64-bit constant, else
// through a constant register.
struct HostTable {
    std::optional<Reg> reg;
    std::int32_t displacement;

    Address entry(Reg index, std::uint8_t scale = 1) const {
        return reg ? atScaled(*reg, index, scale) : atScaled(kStatePointer, index, scale, displacement);
    }
    Address entry(std::int32_t index) const { return reg ? at(*reg, index) : at(kStatePointer, displacement + index); }
};

HostTable acquireTable(compile_state& cs, const void* table) {
    if (const std::optional<std::int32_t> near = fromState(cs, reinterpret_cast<std::intptr_t>(table))) return {std::nullopt, *near};
    return {acquireConstant(cs, reinterpret_cast<std::uintptr_t>(table)), 0};
}

void releaseTable(compile_state& cs, const std::optional<HostTable>& table) {
    if (table) releaseOffset(cs, table->reg);
}

// A host word the detours read, beside the state pointer where it can be.
Address hostWord(const compile_state& cs, const void* word) {
    if (const std::optional<std::int32_t> near = fromState(cs, reinterpret_cast<std::intptr_t>(word)))
        return at(kStatePointer, *near);
    return at(word);
}

Address hostAt(Reg guest, std::optional<Reg> offset, std::int32_t displacement) {
    return offset ? at(guest, *offset, displacement) : at(guest, displacement);
}

// The registers the check after a store into RAM needs, taken before the access branches.
struct CodeStoreCheck {
    Reg index;
    HostTable occupancy;  // the block cache's occupancy bitmap
};

HostTable acquireOccupancy(compile_state& cs) { return acquireTable(cs, cs.state->blockCache->occupancy.data()); }

CodeStoreCheck acquireCodeStoreCheck(compile_state& cs) { return {acquireTemp(cs), acquireOccupancy(cs)}; }

void releaseCodeStoreCheck(compile_state& cs, const CodeStoreCheck& check) {
    releaseTable(cs, check.occupancy);
    cs.regcache->release(check.index);
}

// After a store into the RAM word at `address` (masked, without its host offset): when the
// occupancy bitmap shows a registered block on any of the eight words around it, the host
// revokes the code of every block that holds the written word, whichever of its words that is.
// Stores to data cost one byte test.
void emitCodeStoreCheck(compile_state& cs, Reg address, const CodeStoreCheck& check) {
    Generator& out = *cs.out;
    out.shiftRightLogical(check.index, address, 5, Width::W32);
    out.bitAnd(check.index, check.index, kOccupancyByteMask, Width::W32);
    const Jump noCode = out.branchOnByte(Condition::Equal, check.occupancy.entry(check.index), 0);
    emit_host_call(cs, kRoutineCodeStore, address);
    out.patch(noCode);
}

// KSEG1 starts here; the lookup takes it off addresses at or above it, and only bit 31 off the
// others.
constexpr std::uint32_t kKseg1 = 0xA0000000;

// Taken when the access of `bytes` at the physical address does not lie wholly in the window,
// or, in a window of several maps, is unaligned and so might run from one map into the next.
std::array<std::optional<Jump>, 2> branchOutside(Generator& out, Reg physical, Reg scratch, const DirectWindow& window,
                                                 std::uint32_t bytes) {
    const std::uint32_t room = window.end - window.first - (bytes - 1);
    std::array<std::optional<Jump>, 2> outside{};
    if (window.first == 0) {
        outside[0] = out.branch(Condition::AboveEqual, physical, room, Width::W32);
    } else {
        out.sub(scratch, physical, window.first, Width::W32);
        outside[0] = out.branch(Condition::AboveEqual, scratch, room, Width::W32);
    }
    if (window.joined && bytes > 1) outside[1] = out.branch(Condition::AnyBitSet, physical, bytes - 1, Width::W32);
    return outside;
}

// The bits of an address that no access of `bytes` wholly inside the first window has, bit 31
// aside, when one test finds them: a window from 0 to a power of two, whose accesses are aligned
// where it joins maps (or are single bytes). None otherwise.
std::optional<std::uint32_t> outsideBits(const DirectWindow& window, std::uint32_t bytes) {
    if (window.first != 0 || !std::has_single_bit(window.end) || (!window.joined && bytes > 1)) return std::nullopt;
    return (0x7FFFFFFFu & ~(window.end - 1)) | (bytes - 1);
}

// Where the page flag of `physical` (the folded address) lies; `scratch` may take its index.
Address pageFlag(Generator& out, const DirectWindow& window, Reg physical, Reg scratch, const HostTable& pages) {
    if (!window.ram) return pages.entry(static_cast<std::int32_t>(kFastPathScratchpadPage));
    out.shiftRightLogical(scratch, physical, kFastPathPageShift, Width::W32);
    // A folded address lies in RAM's pages already.
    if (window.fold != kRamMask) out.bitAnd(scratch, scratch, kFastPathRamPages - 1, Width::W32);
    return pages.entry(scratch);
}

// The page flag of `physical` into `scratch`.
void loadPageFlag(Generator& out, const DirectWindow& window, Reg physical, Reg scratch, const HostTable& pages) {
    out.load(Size::Byte, Signedness::Unsigned, scratch, pageFlag(out, window, physical, scratch, pages));
}

// Taken to the host routine when the bit is set in the host's word.
void branchOnNotedBit(compile_state& cs, Reg scratch, const std::uint32_t* word, std::uint32_t bit,
                      std::vector<Jump>& toHost) {
    Generator& out = *cs.out;
    out.load(Size::Word, Signedness::Unsigned, scratch, hostWord(cs, word));
    toHost.push_back(out.branch(Condition::AnyBitSet, scratch, bit, Width::W32));
}

// What the host's note of an access looks at besides its address: the register of a load or of
// a word store, unless that is r0; the filter bit of a word load's instruction word; and the page
// of a word loaded into a register.
struct NoteAsks {
    bool reg;
    bool filter;
    bool page;
};

NoteAsks noteAsks(std::uint32_t word, bool store) {
    const bool reg = rtOf(word) != 0, wordLoad = !store && opOf(word) == OP_LW;
    if (store) return {reg && opOf(word) == OP_SW, false, false};
    return {reg, wordLoad, reg && wordLoad};
}

// Where an access that may have something to tell the host's notes leaves its straight path to
// ask the host's words, out of the way of the accesses that have nothing to tell, and where it
// comes back.
struct NoteDetour {
    Jump taken;
    Label back;
};

// The page flags that send every store into their page to its routine.
std::uint32_t routingFlags(const AccessFastPaths& fastPaths) {
    return 0xFFu & ~(fastPaths.storedRegistersNoted | fastPaths.linesSaved);
}

// The flags of a store's page that its detour sorts out: the noted registers of a word store,
// and in RAM the saved lines.
std::uint32_t detouredFlags(const AccessFastPaths& fastPaths, const DirectWindow& window, bool reg) {
    const bool lines = window.ram && fastPaths.lineStamps != nullptr;
    return (reg ? fastPaths.storedRegistersNoted : 0u) | (lines ? fastPaths.linesSaved : 0u);
}

// With the page's flags in `scratch`: taken to the host routine when the page carries linesSaved
// and the line of `physical` (folded into RAM) was not saved at the current stamp. The line
// stamps lie beside the state pointer when the page flags do (pagesTable); else the page flags'
// register holds their address meanwhile, and the page flags' again afterwards.
void branchOnUnsavedLine(compile_state& cs, Reg physical, Reg scratch, const HostTable& pages,
                         std::vector<Jump>& toHost) {
    Generator& out = *cs.out;
    const AccessFastPaths& fastPaths = *cs.state->fastPaths;
    const Jump noLines = out.branch(Condition::NoBitSet, scratch, fastPaths.linesSaved, Width::W32);
    out.shiftRightLogical(scratch, physical, kFastPathLineShift, Width::W32);
    out.bitAnd(scratch, scratch, kFastPathRamLines - 1, Width::W32);
    if (pages.reg) {
        out.move(*pages.reg, reinterpret_cast<std::uintptr_t>(fastPaths.lineStamps));
        out.load(Size::Word, Signedness::Unsigned, scratch, atScaled(*pages.reg, scratch, 4));
        out.move(*pages.reg, reinterpret_cast<std::uintptr_t>(fastPaths.storePages));
    } else {
        const std::int32_t lines = *fromState(cs, reinterpret_cast<std::intptr_t>(fastPaths.lineStamps));
        out.load(Size::Word, Signedness::Unsigned, scratch, atScaled(kStatePointer, scratch, 4, lines));
    }
    toHost.push_back(out.branch(Condition::NotEqual, hostWord(cs, fastPaths.linesSavedStamp), scratch, Width::W32));
    out.patch(noLines);
}

// The page flags lie beside the state pointer for the accesses that test them when the line
// stamps a store's detour reads with them lie there too.
std::optional<std::int32_t> pagesFromState(const compile_state& cs) {
    const AccessFastPaths& fastPaths = *cs.state->fastPaths;
    const bool linesNear =
        fastPaths.lineStamps == nullptr || fromState(cs, reinterpret_cast<std::intptr_t>(fastPaths.lineStamps));
    return linesNear ? fromState(cs, reinterpret_cast<std::intptr_t>(fastPaths.storePages)) : std::nullopt;
}

// Before an access into a window of memory with routines: taken to the host routine when the
// host's flags ask for it, or when a store into RAM lies next to code, which the routine drops as
// it stores; onto the detour while loads are noted, for a word store whose page carries any
// flag, and for a store into RAM whose page carries a routing flag or linesSaved. `word` is the
// instruction as the routine receives it; `physical` holds the folded address. SWC2 never comes
// here: its transfer goes to the host whole.
std::optional<NoteDetour> guardFastPath(compile_state& cs, const DirectWindow& window, std::uint32_t word, bool store,
                                        Reg physical, Reg scratch, const std::optional<HostTable>& pages,
                                        const std::optional<HostTable>& occupancy, std::vector<Jump>& toHost) {
    Generator& out = *cs.out;
    const AccessFastPaths& fastPaths = *cs.state->fastPaths;
    const NoteAsks asks = noteAsks(word, store);
    if (!store) {
        if (!asks.reg && !asks.filter) return std::nullopt;
        const Jump noted = out.branch(Condition::NotEqual, PSX_REC_FIELD(loadsNoted), 0, Width::W32);
        return NoteDetour{noted, out.label()};
    }
    // In RAM the line's occupancy byte is tested first: its index shifted on is the page's.
    const bool linesFirst = window.ram && occupancy;
    if (linesFirst) {
        static_assert(kOccupancyByteMask >> (kFastPathPageShift - kFastPathLineShift) == kFastPathRamPages - 1);
        out.shiftRightLogical(scratch, physical, kFastPathLineShift, Width::W32);
        if (window.fold != kRamMask) out.bitAnd(scratch, scratch, kOccupancyByteMask, Width::W32);
        toHost.push_back(out.branchOnByte(Condition::NotEqual, occupancy->entry(scratch), 0));
        out.shiftRightLogical(scratch, scratch, kFastPathPageShift - kFastPathLineShift, Width::W32);
    }
    const Address flag = linesFirst ? pages->entry(scratch) : pageFlag(out, window, physical, scratch, *pages);
    std::optional<NoteDetour> detour;
    if (const std::uint32_t detoured = detouredFlags(fastPaths, window, asks.reg); detoured != 0) {
        // These flags take the detour as the routing flags do; it reads the flags again and
        // sorts them out.
        const Jump flagged =
            out.branchOnByte(Condition::AnyBitSet, flag, static_cast<std::uint8_t>(routingFlags(fastPaths) | detoured));
        detour = NoteDetour{flagged, out.label()};
    } else {
        toHost.push_back(out.branchOnByte(Condition::AnyBitSet, flag, static_cast<std::uint8_t>(routingFlags(fastPaths))));
    }
    return detour;
}

// The detour: taken to the host routine when a load's register carries a note, a word load's
// filter bit is set or its page is recorded, or a store's page carries a routing flag, a word
// store's register a note, or a store's line in RAM is not saved; else back.
void emitNoteDetour(compile_state& cs, const DirectWindow& window, const NoteDetour& detour, std::uint32_t word,
                    bool store, Reg physical, Reg scratch, const std::optional<HostTable>& pages,
                    std::vector<Jump>& toHost) {
    Generator& out = *cs.out;
    const AccessFastPaths& fastPaths = *cs.state->fastPaths;
    out.patch(detour.taken);
    if (store) {
        loadPageFlag(out, window, physical, scratch, *pages);
        toHost.push_back(out.branch(Condition::AnyBitSet, scratch, routingFlags(fastPaths), Width::W32));
        if (window.ram && fastPaths.lineStamps != nullptr)
            branchOnUnsavedLine(cs, physical, scratch, *pages, toHost);
    }
    const NoteAsks asks = noteAsks(word, store);
    if (asks.reg) branchOnNotedBit(cs, scratch, fastPaths.notedRegisters, 1u << rtOf(word), toHost);
    if (asks.filter) branchOnNotedBit(cs, scratch, fastPaths.loadFilter, fastPaths.loadFilterBit(word), toHost);
    if (asks.page) {
        // Only a load's detour reads the page flags: a register of theirs is set here.
        if (!store && pages->reg) out.move(*pages->reg, reinterpret_cast<std::uintptr_t>(fastPaths.storePages));
        loadPageFlag(out, window, physical, scratch, *pages);
        toHost.push_back(out.branch(Condition::AnyBitSet, scratch, fastPaths.recordedPage, Width::W32));
    }
    out.patchAt(out.jump(), detour.back);
}

// The registers of a mode-1 access that its slow path hands to the host routine.
struct HostServed {
    std::uint32_t word;  // the instruction, its immediate cleared when the base holds a fused address
    Reg physical;        // free for the slow path
};

// A window's tests and its access: the jumps that leave it, and the detour of its notes.
struct WindowExits {
    std::array<std::optional<Jump>, 2> outside;
    std::optional<NoteDetour> detour;
};

// A load or store of mode 1: its region is found at run time. The translated address is looked
// for in the windows of plain memory, and the access made there with `access` (then, for a store
// into RAM that may hold code, the code check); an address in none of them, in a map with
// routines or in no map, goes to the host routine as an access by opcode, through `byHost`.
//
// Below KSEG1 the translation is the address without bit 31, which puts KUSEG and KSEG0 straight
// into their windows; KSEG1 and KSEG2 come out at 0x20000000 or above, outside every window, and
// are looked for once more with 0xA0000000 taken off.
//
// The paths past the first window's access are kept by value, so that they can wait for the
// block's end (compile_state::cold_paths) and its straight path runs on without a jump.
template <typename Access, typename ByHost>
struct AnyRegionAccess {
    compile_state* cs;
    DirectWindows windows;
    bool store;
    Size size;
    Reg base;
    std::int32_t imm;
    std::uint32_t word;  // as the host routine receives it
    Reg physical, scratch;
    std::optional<HostTable> occupancy, pages;
    std::array<std::optional<Reg>, 3> offsets;
    std::array<std::optional<std::int32_t>, 3> fromStateOffsets;  // where they fit (fromState)
    // Where one test decides the first window, bit 31 stays until the fold or until the address
    // goes on to the other windows.
    std::optional<std::uint32_t> firstOutside;
    emit::Label lookFor, accessed;  // the first window's tests; the code after the whole access
    std::vector<Jump> toHost;
    Access access;
    ByHost byHost;

    WindowExits windowAccess(std::size_t i) {
        Generator& out = *cs->out;
        const DirectWindow& window = windows.windows[i];
        const bool oneTest = i == 0 && firstOutside;
        WindowExits exits;
        if (oneTest)
            exits.outside[0] = out.branch(Condition::AnyBitSet, physical, *firstOutside, Width::W32);
        else
            exits.outside = branchOutside(out, physical, scratch, window, static_cast<std::uint32_t>(size));
        const std::uint32_t fold = oneTest ? window.fold & 0x7FFFFFFF : window.fold;
        if (fold != 0xFFFFFFFF) out.bitAnd(physical, physical, fold, Width::W32);
        if (window.guarded)
            exits.detour = guardFastPath(*cs, window, word, store, physical, scratch, pages, occupancy, toHost);
        if (fromStateOffsets[i]) {
            access(at(kStatePointer, physical, *fromStateOffsets[i]));
        } else {
            if (i > 0 && offsets[i]) out.move(*offsets[i], static_cast<std::uintptr_t>(window.offset));
            access(hostAt(physical, offsets[i], 0));
        }
        if (window.ram && occupancy && !window.guarded) emitCodeStoreCheck(*cs, physical, {scratch, *occupancy});
        return exits;
    }

    // After window i's access (which falls through to `accessed` when joined): its detour and
    // the tests of the next window.
    void windowTail(std::size_t i, const WindowExits& exits, bool joined) {
        Generator& out = *cs->out;
        if (!joined) out.patchAt(out.jump(), accessed);
        if (exits.detour) emitNoteDetour(*cs, windows.windows[i], *exits.detour, word, store, physical, scratch, pages, toHost);
        for (const std::optional<Jump>& jump : exits.outside)
            if (jump) out.patch(*jump);
        if (i == 0 && firstOutside) out.bitAnd(physical, physical, 0x7FFFFFFF, Width::W32);
    }

    // Everything past the first window's access, ending at `accessed`.
    void rest(const WindowExits& first, bool deferred) {
        Generator& out = *cs->out;
        if (windows.count != 0) {
            windowTail(0, first, deferred);
            for (std::size_t i = 1; i < windows.count; ++i) windowTail(i, windowAccess(i), false);
            if (imm != 0)
                out.add(scratch, base, imm, Width::W32);
            else
                out.move(scratch, base);
            const Jump belowKseg1 = out.branch(Condition::Below, scratch, kKseg1, Width::W32);
            out.sub(scratch, scratch, kKseg1, Width::W32);
            const Jump lookedFor = out.branch(Condition::Equal, scratch, physical, Width::W32);
            out.move(physical, scratch);
            out.patchAt(out.jump(), lookFor);
            out.patch(belowKseg1);
            out.patch(lookedFor);
        }
        for (const Jump& jump : toHost) out.patch(jump);
        if (rsOf(word) != 0) out.store(Size::Word, stateField(4 * rsOf(word)), base);
        byHost(HostServed{word, physical});
        if (deferred)
            out.patchAt(out.jump(), accessed);
        else
            out.place(accessed);
    }
};

template <typename Access, typename ByHost>
void accessAnyRegion(compile_state& cs, const opcode_record& record, Reg base, std::int32_t imm, bool store, Size size,
                     Access access, ByHost byHost) {
    Generator& out = *cs.out;
    const DirectWindows windows = directWindows(*cs.state, store);
    const bool checksCode =
        store && !(record.flags & OPF_KEEP_CODE) && !(cs.state->options & kOptionStoresKeepCode);
    const Reg physical = store ? acquireTemp(cs) : kLoadPhysical;
    const Reg scratch = store ? acquireTemp(cs) : kLoadScratch;
    const std::optional<HostTable> occupancy = checksCode ? std::optional{acquireOccupancy(cs)} : std::nullopt;
    const bool guarded = std::any_of(windows.windows.begin(), windows.windows.begin() + windows.count,
                                     [](const DirectWindow& window) { return window.guarded; });
    const std::uint32_t word = record.flags & OPF_FUSED_CONSTANT ? withImm(record.word, 0) : record.word;
    // An access reaches a window's memory, and a store its page flags, from the state pointer
    // where it can. Else the first window's offset and a store's page flags may stay in their
    // registers from one access to the next. The other windows' offsets and the page flags a
    // load's detour reads share one register, which each sets on its own path, where few
    // accesses go.
    std::array<std::optional<std::int32_t>, 3> fromStateOffsets{};
    for (std::size_t i = 0; i < windows.count; ++i) fromStateOffsets[i] = fromState(cs, windows.windows[i].offset);
    bool otherOffsets = false;
    for (std::size_t i = 1; i < windows.count; ++i)
        otherOffsets = otherOffsets || (windows.windows[i].offset != 0 && !fromStateOffsets[i]);
    const bool detourReadsPages = guarded && !store && noteAsks(word, false).page;
    const std::optional<std::int32_t> nearPages = guarded ? pagesFromState(cs) : std::nullopt;
    const bool pagesInSpare = detourReadsPages && !nearPages;
    const std::optional<Reg> spare = otherOffsets || pagesInSpare ? std::optional{acquireTemp(cs)} : std::nullopt;
    std::optional<HostTable> pages;
    if (nearPages && (store || detourReadsPages))
        pages = HostTable{std::nullopt, *nearPages};
    else if (pagesInSpare)
        pages = HostTable{spare, 0};
    else if (guarded && store)
        pages = HostTable{acquireConstant(cs, reinterpret_cast<std::uintptr_t>(cs.state->fastPaths->storePages)), 0};

    AnyRegionAccess<Access, ByHost> paths{.cs = &cs,
                                          .windows = windows,
                                          .store = store,
                                          .size = size,
                                          .base = base,
                                          .imm = imm,
                                          .word = word,
                                          .physical = physical,
                                          .scratch = scratch,
                                          .occupancy = occupancy,
                                          .pages = pages,
                                          .offsets = {},
                                          .fromStateOffsets = fromStateOffsets,
                                          .firstOutside = std::nullopt,
                                          .lookFor = {},
                                          .accessed = out.forwardLabel(),
                                          .toHost = {},
                                          .access = std::move(access),
                                          .byHost = std::move(byHost)};
    if (windows.count != 0 && !fromStateOffsets[0]) paths.offsets[0] = acquireOffset(cs, windows.windows[0].offset);
    for (std::size_t i = 1; i < windows.count; ++i)
        if (windows.windows[i].offset != 0 && !fromStateOffsets[i]) paths.offsets[i] = spare;
    WindowExits first;
    if (windows.count != 0) {
        paths.firstOutside = outsideBits(windows.windows[0], static_cast<std::uint32_t>(size));
        const Reg address = imm != 0 ? physical : base;
        if (imm != 0) out.add(physical, base, imm, Width::W32);
        if (paths.firstOutside) {
            if (imm == 0) out.move(physical, base);
        } else {
            out.bitAnd(physical, address, 0x7FFFFFFF, Width::W32);
        }
        paths.lookFor = out.label();
        first = paths.windowAccess(0);
    }
    // The slow paths wait for the block's end; their host call counts the opcodes pending here.
    if (windows.count != 0) {
        out.place(paths.accessed);
        cs.cold_paths.push_back([paths, first, pending = cs.pending_instructions](compile_state& c) mutable {
            const std::uint32_t now = c.pending_instructions;
            c.pending_instructions = pending;
            paths.rest(first, true);
            c.pending_instructions = now;
        });
    } else {
        paths.rest(first, false);
    }
    releaseOffset(cs, paths.offsets[0]);
    if (pages && !pagesInSpare) releaseTable(cs, pages);
    if (spare) cs.regcache->release(*spare);
    releaseTable(cs, occupancy);
    if (store) {
        cs.regcache->release(scratch);
        cs.regcache->release(physical);
    }
}

// A store of mode 3, 5 or 6 into its known region.
void storeToRegion(compile_state& cs, const opcode_record& record, Size size, Reg base, Reg value) {
    const RecompilerState& s = *cs.state;
    Generator& out = *cs.out;
    const std::uint32_t mode = accessClass(record.flags);
    const Region region = regionOf(s, mode);
    const std::int32_t imm = simmOf(record.word);
    const bool unmasked = record.flags & OPF_UNMASKED_ADDRESS;
    const bool invalidate =
        mode == kAccessRam && !(record.flags & OPF_KEEP_CODE) && !(s.options & kOptionStoresKeepCode);
    // The check after the store needs the whole address.
    const bool addFirst = (!unmasked && !s.mirrorsMapped) || invalidate;
    const Reg scratch = acquireTemp(cs);
    const GuestAddress address =
        maskAddress(out, base, scratch, imm, addFirst, unmasked ? std::nullopt : std::optional{region.mask});
    if (const std::optional<std::int32_t> near = fromState(cs, region.offset)) {
        out.store(size, at(kStatePointer, address.reg, *near + address.displacement), value);
    } else {
        const std::optional<Reg> offset = acquireOffset(cs, region.offset);
        out.store(size, hostAt(address.reg, offset, address.displacement), value);
        releaseOffset(cs, offset);
    }
    if (invalidate) {
        const CodeStoreCheck check = acquireCodeStoreCheck(cs);
        emitCodeStoreCheck(cs, address.reg, check);
        releaseCodeStoreCheck(cs, check);
    }
    cs.regcache->release(scratch);
}

}  // namespace

void emitDirectLoad(compile_state& cs, std::uint32_t index, LoadShape shape, std::uint32_t target) {
    const opcode_record& record = recordAt(cs, index);
    const std::int32_t imm = prepareBase(cs, record);
    const bool unmasked = record.flags & OPF_UNMASKED_ADDRESS;
    // An address used without a mask must be a clean 64-bit value; its bit 31 is known clear.
    const Reg base = acquireInput(cs, rsOf(record.word), unmasked ? kEitherExtension : 0);
    const Reg value = acquireOutput(cs, target, shape.claim);
    const auto load = [&cs, shape, value](Address address) { cs.out->load(shape.size, shape.extension, value, address); };
    const std::uint32_t mode = accessClass(record.flags);
    if (mode == kAccessDirect) {
        accessAnyRegion(cs, record, base, imm, false, shape.size, load, [&cs, target, value](const HostServed& served) {
            // The value comes back through the state record: tempReg for a deferred load.
            if (target == EMU_LOAD_TEMP) {
                cs.out->move(served.physical, 0);
                cs.out->store(Size::Byte, PSX_REC_FIELD(loadDelayPending), served.physical);
            }
            emit_host_call(cs, kRoutineAccessByOpcode, served.word);
            cs.out->load(Size::Word, Signedness::Signed, value, stateField(4 * target));
        });
    } else {
        const Region region = regionOf(*cs.state, mode);
        const GuestAddress address = maskAddress(*cs.out, base, value, imm, !unmasked && !cs.state->mirrorsMapped,
                                                 unmasked ? std::nullopt : std::optional{region.mask});
        if (const std::optional<std::int32_t> near = fromState(cs, region.offset)) {
            load(at(kStatePointer, address.reg, *near + address.displacement));
        } else {
            const std::optional<Reg> offset = acquireOffset(cs, region.offset);
            load(hostAt(address.reg, offset, address.displacement));
            releaseOffset(cs, offset);
        }
    }
    cs.regcache->release(value);
    cs.regcache->release(base);
}

void emitDirectStore(compile_state& cs, std::uint32_t index, Size size, std::uint32_t value) {
    const opcode_record& record = recordAt(cs, index);
    const bool unmasked = record.flags & OPF_UNMASKED_ADDRESS;
    const bool anyRegion = accessClass(record.flags) == kAccessDirect;
    const Reg base = acquireInput(cs, rsOf(record.word), unmasked && !anyRegion ? kEitherExtension : 0);
    const Reg data = acquireInput(cs, value, 0);
    if (anyRegion) {
        const auto store = [&cs, size, data](Address address) { cs.out->store(size, address, data); };
        accessAnyRegion(cs, record, base, simmOf(record.word), true, size, store, [&cs, value, data](const HostServed& served) {
            if (value != 0 && value < 32) cs.out->store(Size::Word, stateField(4 * value), data);
            emit_host_call(cs, kRoutineAccessByOpcode, served.word);
        });
    } else {
        storeToRegion(cs, record, size, base, data);
    }
    cs.regcache->release(data);
    cs.regcache->release(base);
}

}  // namespace psx::rec
