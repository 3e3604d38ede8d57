/*
 * Interprets guest code one instruction at a time, as a plain reading against which other
 * execution can be compared. A run repeats single steps until the end address comes up; each step
 * fetches a word through the byte callback, takes its operands, executes, lets the previous load
 * land and then moves the program counter pair on. That pair and the one pending load carry the
 * delay slots from step to step. Any failure leaves its text behind and stops the run, with
 * registers and memory as they were at that point.
 */
#include "tests/support_mips/reference_cpu.hpp"

#include <format>

namespace psx::testing {

namespace {

std::int32_t s32(std::uint32_t v) { return static_cast<std::int32_t>(v); }
// The widened value stays unsigned so that adding it wraps: 0xFFFC becomes 0xFFFFFFFC, and adding
// that subtracts 4.
std::uint32_t signExtend16(std::uint32_t v) { return static_cast<std::uint32_t>(static_cast<std::int16_t>(v & 0xFFFF)); }

}  // namespace

// Returns false in every case, so callers can return its result directly. pc_ moves only at the
// end of a step, so the address reported is that of the failing instruction.
bool ReferenceCpu::fail(std::string text) {
    error_ = std::format("at 0x{:08X}: {}", pc_, text);
    return false;
}

std::uint8_t* ReferenceCpu::at(std::uint32_t address) { return byteAt_(address); }

// Assembles the value lowest byte first, whatever the host's byte order: bytes 78 56 34 12 give
// 0x12345678.
bool ReferenceCpu::read(std::uint32_t address, std::uint32_t bytes, std::uint32_t& value) {
    value = 0;
    for (std::uint32_t i = 0; i < bytes; ++i) {
        const std::uint8_t* byte = at(address + i);
        if (!byte) return fail(std::format("no memory at 0x{:08X}", address + i));
        value |= std::uint32_t{*byte} << (8 * i);
    }
    return true;
}

// Bytes stored before a missing one stay stored when this fails.
bool ReferenceCpu::write(std::uint32_t address, std::uint32_t bytes, std::uint32_t value) {
    for (std::uint32_t i = 0; i < bytes; ++i) {
        std::uint8_t* byte = at(address + i);
        if (!byte) return fail(std::format("no memory at 0x{:08X}", address + i));
        *byte = static_cast<std::uint8_t>(value >> (8 * i));
    }
    return true;
}

// A write by the instruction in a load's delay slot lands after the load's: the load is lost.
void ReferenceCpu::set(std::uint32_t r, std::uint32_t value) {
    gpr[r] = value;
    if (r == pendingRegister_) pendingRegister_ = 0;
}

// Registers, HI and LO are not reset: the caller sets them before the run and reads them after it.
bool ReferenceCpu::run(std::uint32_t pc, std::uint32_t end, std::uint64_t maxSteps) {
    pc_ = pc;
    next_ = pc + 4;
    pendingRegister_ = 0;
    inDelaySlot_ = false;
    error_.clear();
    // The end is tested only before a step, so a program of 3 instructions needs maxSteps of at
    // least 4.
    for (std::uint64_t steps = 0; steps < maxSteps; ++steps) {
        // When end is itself a delay slot, it must still run before the jump completes.
        if (pc_ == end && !inDelaySlot_) {
            // Without this, a load as the last instruction would be missing from the final
            // registers.
            if (pendingRegister_) gpr[pendingRegister_] = pendingValue_;
            return true;
        }
        if (!step()) return false;
    }
    return fail("steps ran out");
}

bool ReferenceCpu::step() {
    std::uint32_t word;
    if (!read(pc_, 4, word)) return false;
    const std::uint32_t op = word >> 26, rs = (word >> 21) & 31, rt = (word >> 16) & 31, rd = (word >> 11) & 31;
    const std::uint32_t sa = (word >> 6) & 31, funct = word & 63, imm = word & 0xFFFF, simm = signExtend16(imm);
    // Both operands are read before anything is written, so the instruction after a load sees the
    // register's old value, and a JALR whose rd equals rs still jumps to the old address.
    const std::uint32_t a = gpr[rs], b = gpr[rt];
    // The load in flight from the instruction before: its value lands after this instruction.
    const std::uint32_t inFlightRegister = pendingRegister_, inFlightValue = pendingValue_;
    std::uint32_t loadRegister = 0, loadValue = 0;
    // next_ is already fixed as the delay slot, so a jump can only change what follows it.
    std::uint32_t after = next_ + 4;
    const bool jumps = op == 0x01 || (op >= 0x02 && op <= 0x07) || (op == 0x00 && (funct == 0x08 || funct == 0x09));
    if (jumps && inDelaySlot_) return fail("a branch in a delay slot is outside the reference");
    // Set for untaken branches too: the instruction after them still counts as a delay slot.
    inDelaySlot_ = jumps;
    auto branch = [&](bool taken) {
        // The offset counts words from the delay slot. A branch at 0x100 with immediate 4 has
        // next_ 0x104 and goes to 0x114; immediate 0xFFFF leads back to 0x100.
        if (taken) after = next_ + (simm << 2);
    };
    switch (op) {
    case 0x00:
        switch (funct) {
        case 0x00: set(rd, b << sa); break;
        case 0x02: set(rd, b >> sa); break;
        case 0x03: set(rd, static_cast<std::uint32_t>(s32(b) >> sa)); break;
        case 0x04: set(rd, b << (a & 31)); break;
        case 0x06: set(rd, b >> (a & 31)); break;
        case 0x07: set(rd, static_cast<std::uint32_t>(s32(b) >> (a & 31))); break;
        case 0x08: after = a; break;
        case 0x09:
            after = a;
            set(rd, pc_ + 8);
            break;
        case 0x0C:
            // The exception lets the load in flight land before the service runs.
            if (pendingRegister_) gpr[pendingRegister_] = inFlightValue;
            // Cleared so that the landing at the end of the step cannot overwrite what the service
            // puts in that register.
            pendingRegister_ = 0;
            if (syscall) syscall(gpr);
            break;
        case 0x0D: break;
        case 0x10: set(rd, hi); break;
        case 0x11: hi = a; break;
        case 0x12: set(rd, lo); break;
        case 0x13: lo = a; break;
        case 0x18: {
            const std::int64_t p = std::int64_t{s32(a)} * std::int64_t{s32(b)};
            lo = static_cast<std::uint32_t>(p);
            hi = static_cast<std::uint32_t>(static_cast<std::uint64_t>(p) >> 32);
            break;
        }
        case 0x19: {
            const std::uint64_t p = std::uint64_t{a} * std::uint64_t{b};
            lo = static_cast<std::uint32_t>(p);
            hi = static_cast<std::uint32_t>(p >> 32);
            break;
        }
        case 0x1A:
            // Division by zero and 0x80000000 / -1 are undefined in C++, so both get explicit
            // results. Otherwise the quotient truncates toward zero: -7 / 2 gives LO -3 and HI -1.
            if (b == 0) {
                lo = s32(a) < 0 ? 1 : 0xFFFFFFFF;
                hi = a;
            } else if (a == 0x80000000 && b == 0xFFFFFFFF) {
                lo = 0x80000000;
                hi = 0;
            } else {
                lo = static_cast<std::uint32_t>(s32(a) / s32(b));
                hi = static_cast<std::uint32_t>(s32(a) % s32(b));
            }
            break;
        case 0x1B:
            lo = b == 0 ? 0xFFFFFFFF : a / b;
            hi = b == 0 ? a : a % b;
            break;
        case 0x20:
        case 0x21: set(rd, a + b); break;
        case 0x22:
        case 0x23: set(rd, a - b); break;
        case 0x24: set(rd, a & b); break;
        case 0x25: set(rd, a | b); break;
        case 0x26: set(rd, a ^ b); break;
        case 0x27: set(rd, ~(a | b)); break;
        case 0x2A: set(rd, s32(a) < s32(b) ? 1 : 0); break;
        case 0x2B: set(rd, a < b ? 1 : 0); break;
        default: return fail(std::format("SPECIAL funct 0x{:02X} is outside the reference", funct));
        }
        break;
    case 0x01: {
        // Bit 0 of rt selects the condition and 0x10 the link; the link is written whether or not
        // the branch is taken.
        const bool links = (rt & 0x1E) == 0x10;
        if ((rt & 0x1E) != 0 && !links) return fail("REGIMM outside the reference");
        const bool taken = (rt & 1) ? s32(a) >= 0 : s32(a) < 0;
        if (links) set(31, pc_ + 8);
        branch(taken);
        break;
    }
    case 0x02:
    case 0x03:
        // The top four address bits come from the delay slot, not from the jump itself.
        after = (next_ & 0xF0000000) | ((word & 0x03FFFFFF) << 2);
        if (op == 0x03) set(31, pc_ + 8);
        break;
    case 0x04: branch(a == b); break;
    case 0x05: branch(a != b); break;
    case 0x06: branch(s32(a) <= 0); break;
    case 0x07: branch(s32(a) > 0); break;
    case 0x08:
    case 0x09: set(rt, a + simm); break;
    case 0x0A: set(rt, s32(a) < s32(simm) ? 1 : 0); break;
    // The immediate is sign-extended even for this unsigned comparison, so 0xFFFF compares as
    // 0xFFFFFFFF.
    case 0x0B: set(rt, a < simm ? 1 : 0); break;
    case 0x0C: set(rt, a & imm); break;
    case 0x0D: set(rt, a | imm); break;
    case 0x0E: set(rt, a ^ imm); break;
    case 0x0F: set(rt, imm << 16); break;
    case 0x20:
    case 0x21:
    case 0x23:
    case 0x24:
    case 0x25: {
        const std::uint32_t bytes = op == 0x23 ? 4 : (op & 1) ? 2 : 1;
        const std::uint32_t address = a + simm;
        if (address & (bytes - 1)) return fail("unaligned load (an address error on the console)");
        std::uint32_t value;
        if (!read(address, bytes, value)) return false;
        if (op == 0x20) value = static_cast<std::uint32_t>(static_cast<std::int8_t>(value));
        if (op == 0x21) value = signExtend16(value);
        // Bypasses set(), since the value must not be visible to the next instruction. A load to
        // r0 leaves nothing pending.
        loadRegister = rt;
        loadValue = value;
        break;
    }
    case 0x22:
    case 0x26: {
        // The part of the register kept comes from a load still in flight to it.
        const std::uint32_t old = inFlightRegister == rt && pendingRegister_ == rt ? inFlightValue : b;
        const std::uint32_t address = a + simm, shift = 8 * (address & 3);
        std::uint32_t memory;
        if (!read(address & ~3u, 4, memory)) return false;
        loadRegister = rt;
        // To load the word at 0x101, LWL at 0x104 (shift 0) fills the top byte and keeps the low
        // 24 bits, then LWR at 0x101 (shift 8) fills those 24 bits and keeps the top byte.
        loadValue = op == 0x22 ? (old & (0x00FFFFFFu >> shift)) | (memory << (24 - shift))
                               : (old & ~(0xFFFFFFFFu >> shift)) | (memory >> shift);
        break;
    }
    case 0x28:
    case 0x29:
    case 0x2B: {
        const std::uint32_t bytes = op == 0x2B ? 4 : op == 0x29 ? 2 : 1;
        const std::uint32_t address = a + simm;
        if (address & (bytes - 1)) return fail("unaligned store (an address error on the console)");
        if (!write(address, bytes, b)) return false;
        break;
    }
    case 0x2A:
    case 0x2E: {
        const std::uint32_t address = a + simm, shift = 8 * (address & 3);
        std::uint32_t memory;
        if (!read(address & ~3u, 4, memory)) return false;
        // Mirrors the loads: SWL at shift 0 puts the register's top byte in the word's lowest
        // byte, and SWR at shift 8 puts its low 24 bits in the upper three. The other bytes are
        // written back as read.
        memory = op == 0x2A ? (memory & ~(0xFFFFFFFFu >> (24 - shift))) | (b >> (24 - shift))
                            : (memory & ~(0xFFFFFFFFu << shift)) | (b << shift);
        if (!write(address & ~3u, 4, memory)) return false;
        break;
    }
    case 0x3C:
        // Undefined: the host goes on after it, as after BREAK.
        if (pendingRegister_) gpr[pendingRegister_] = inFlightValue;
        pendingRegister_ = 0;
        break;
    default: return fail(std::format("opcode 0x{:02X} is outside the reference", op));
    }
    // The older load lands before the new one takes its place, and not at all if set() cancelled
    // it by writing the same register.
    if (pendingRegister_) gpr[pendingRegister_] = inFlightValue;
    pendingRegister_ = loadRegister;
    pendingValue_ = loadValue;
    // Instructions may name r0 as their destination, so it is zeroed again before the next step
    // reads it.
    gpr[0] = 0;
    pc_ = next_;
    next_ = after;
    return true;
}

}  // namespace psx::testing
