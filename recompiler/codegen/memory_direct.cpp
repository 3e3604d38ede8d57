// Loads and stores that reach guest memory as host memory: the guest address is masked into its
// region, the region's host offset added, and the access made; a store into RAM next to code
// also revokes the code of the blocks that hold the word it wrote, so that the guest's new code
// is built again.
//
// Every register-cache operation that may emit code happens before the first branch of an
// access, so that all paths leave the cache as it believes them to be.

#include <bit>
#include <optional>

#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/codegen/access.hpp"
#include "recompiler/codegen/emitter.hpp"

namespace psx::rec {

using namespace emit;
using regcache::WANT_SEXT;
using regcache::WANT_ZEXT;

namespace {

constexpr std::uint32_t kSegmentBit = 0x10000000;  // clear for RAM, set for BIOS and scratchpad
constexpr std::uint32_t kBiosBit = 0x00400000;     // with kSegmentBit: BIOS rather than scratchpad
constexpr std::uint32_t kRamMask = 0x1FFFFF;
constexpr std::uint32_t kBiosMask = 0x1FC7FFFF;
constexpr std::uint32_t kScratchpadMask = 0x1F800FFF;
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
// Drops the mirror bits of RAM addresses and keeps BIOS and scratchpad addresses whole.
constexpr std::uint32_t kFoldMirrorsMask = 0x1F9FFFFF;
// The byte of the occupancy bitmap that holds a RAM word's bit, as address >> 5, mirrors folded.
constexpr std::uint32_t kOccupancyByteMask = 0xFFFF;
constexpr std::uint8_t kEitherExtension = WANT_SEXT | WANT_ZEXT;

struct Region {
    std::intptr_t offset;
    std::uint32_t mask;
};

// Map 4's address bits, covering its length, on top of the hardware-register page.
std::uint32_t hardwareMask(const RecompilerState& state) {
    const std::uint32_t last = state.maps[kMapHardwareRegisters].length - 1;
    const std::uint32_t ones = last == 0 ? 0 : 0xFFFFFFFFu >> std::countl_zero(last);
    return ones | 0x1F800000;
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

void releaseOffset(compile_state& cs, std::optional<Reg> reg) {
    if (reg) cs.regcache->release(*reg);
}

Address hostAt(Reg guest, std::optional<Reg> offset, std::int32_t displacement) {
    return offset ? at(guest, *offset, displacement) : at(guest, displacement);
}

// The registers the check after a store into RAM needs, taken before the access branches.
struct CodeStoreCheck {
    Reg index;
    Reg occupancy;  // the block cache's occupancy bitmap
};

CodeStoreCheck acquireCodeStoreCheck(compile_state& cs) {
    return {acquireTemp(cs), acquireConstant(cs, reinterpret_cast<std::uintptr_t>(cs.state->blockCache->occupancy.data()))};
}

void releaseCodeStoreCheck(compile_state& cs, const CodeStoreCheck& check) {
    cs.regcache->release(check.occupancy);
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
    out.load(Size::Byte, Signedness::Unsigned, check.index, at(check.occupancy, check.index));
    const Jump noCode = out.branch(Condition::Equal, check.index, 0, Width::W32);
    emit_host_call(cs, kRoutineCodeStore, address);
    out.patch(noCode);
}

// A load of mode 1: the region is told apart at run time by the address bits, unless all three
// regions share one host offset.
template <typename Load>
void loadAnyRegion(compile_state& cs, Reg base, Reg value, std::int32_t imm, Load&& load) {
    const RecompilerState& s = *cs.state;
    Generator& out = *cs.out;
    const bool oneOffset = s.ramOffset == s.biosOffset && s.biosOffset == s.scratchpadOffset;
    const GuestAddress address = maskAddress(out, base, value, imm, !oneOffset || !s.mirrorsMapped, std::nullopt);
    if (oneOffset) {
        if (s.mirrorsMapped) {
            out.bitAnd(value, address.reg, kPhysicalMask);
        } else {
            // Bit 28 keeps bit 22, which BIOS addresses need and RAM mirrors lose.
            const Reg mask = acquireTemp(cs);
            out.bitAnd(mask, address.reg, kSegmentBit);
            out.shiftRightLogical(mask, mask, 6);
            out.bitOr(mask, mask, kFoldMirrorsMask);
            out.bitAnd(value, address.reg, mask);
            cs.regcache->release(mask);
        }
        const std::optional<Reg> offset = acquireOffset(cs, s.ramOffset);
        load(hostAt(value, offset, address.displacement));
        releaseOffset(cs, offset);
        return;
    }
    const bool biosApart = s.biosOffset != s.scratchpadOffset;
    const std::optional<Reg> ram = acquireOffset(cs, s.ramOffset);
    const std::optional<Reg> bios = acquireOffset(cs, s.biosOffset);
    const std::optional<Reg> scratchpad = biosApart ? acquireOffset(cs, s.scratchpadOffset) : bios;
    const Jump notRam = out.branch(Condition::AnyBitSet, address.reg, kSegmentBit);
    out.bitAnd(value, address.reg, kRamMask);
    load(hostAt(value, ram, 0));
    const Jump ramDone = out.jump();
    out.patch(notRam);
    std::optional<Jump> biosDone;
    if (biosApart) {
        const Jump notBios = out.branch(Condition::NoBitSet, address.reg, kBiosBit);
        out.bitAnd(value, address.reg, kBiosMask);
        load(hostAt(value, bios, 0));
        biosDone = out.jump();
        out.patch(notBios);
        out.bitAnd(value, address.reg, kScratchpadMask);
        load(hostAt(value, scratchpad, 0));
    } else {
        out.bitAnd(value, address.reg, kBiosMask);
        load(hostAt(value, bios, 0));
    }
    out.patch(ramDone);
    if (biosDone) out.patch(*biosDone);
    releaseOffset(cs, ram);
    releaseOffset(cs, bios);
    if (biosApart) releaseOffset(cs, scratchpad);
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
    const std::optional<Reg> offset = acquireOffset(cs, region.offset);
    out.store(size, hostAt(address.reg, offset, address.displacement), value);
    releaseOffset(cs, offset);
    if (invalidate) {
        const CodeStoreCheck check = acquireCodeStoreCheck(cs);
        emitCodeStoreCheck(cs, address.reg, check);
        releaseCodeStoreCheck(cs, check);
    }
    cs.regcache->release(scratch);
}

// A store of mode 1: RAM or scratchpad by address bit 28, or by the RAM size when the store
// clears its lookup-table slot.
void storeAnyRegion(compile_state& cs, const opcode_record& record, Size size, Reg base, Reg value) {
    const RecompilerState& s = *cs.state;
    Generator& out = *cs.out;
    const std::int32_t imm = simmOf(record.word);
    const bool invalidate = !(record.flags & OPF_KEEP_CODE) && !(s.options & kOptionStoresKeepCode);
    const std::uint32_t mask = s.mirrorsMapped ? kPhysicalMask : kFoldMirrorsMask;
    const bool oneOffset = s.ramOffset == s.scratchpadOffset;
    const Reg scratch = acquireTemp(cs);
    const std::optional<Reg> ram = acquireOffset(cs, s.ramOffset);
    const std::optional<Reg> scratchpad = oneOffset ? ram : acquireOffset(cs, s.scratchpadOffset);
    const std::optional<CodeStoreCheck> check = invalidate ? std::optional{acquireCodeStoreCheck(cs)} : std::nullopt;
    const GuestAddress address = maskAddress(out, base, scratch, imm, invalidate || !s.mirrorsMapped, mask);
    const std::uint32_t ramSize = s.mirrorsMapped ? 0x800000 : 0x200000;
    if (oneOffset) {
        out.store(size, hostAt(address.reg, ram, address.displacement), value);
        if (check) {
            const Jump outsideRam = out.branch(Condition::AboveEqual, address.reg, ramSize);
            emitCodeStoreCheck(cs, address.reg, *check);
            out.patch(outsideRam);
        }
    } else {
        const Jump toScratchpad = invalidate ? out.branch(Condition::AboveEqual, address.reg, ramSize)
                                             : out.branch(Condition::AnyBitSet, address.reg, kSegmentBit);
        out.store(size, hostAt(address.reg, ram, address.displacement), value);
        if (check) emitCodeStoreCheck(cs, address.reg, *check);
        const Jump done = out.jump();
        out.patch(toScratchpad);
        out.store(size, hostAt(address.reg, scratchpad, address.displacement), value);
        out.patch(done);
    }
    if (check) releaseCodeStoreCheck(cs, *check);
    releaseOffset(cs, ram);
    if (!oneOffset) releaseOffset(cs, scratchpad);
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
    const auto load = [&](Address address) { cs.out->load(shape.size, shape.extension, value, address); };
    const std::uint32_t mode = accessClass(record.flags);
    if (mode == kAccessDirect) {
        loadAnyRegion(cs, base, value, imm, load);
    } else {
        const Region region = regionOf(*cs.state, mode);
        const GuestAddress address = maskAddress(*cs.out, base, value, imm, !unmasked && !cs.state->mirrorsMapped,
                                                 unmasked ? std::nullopt : std::optional{region.mask});
        const std::optional<Reg> offset = acquireOffset(cs, region.offset);
        load(hostAt(address.reg, offset, address.displacement));
        releaseOffset(cs, offset);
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
    if (anyRegion)
        storeAnyRegion(cs, record, size, base, data);
    else
        storeToRegion(cs, record, size, base, data);
    cs.regcache->release(data);
    cs.regcache->release(base);
}

}  // namespace psx::rec
