/*
 * Reads a program's start-up code without running it and works out the addresses and constants it
 * uses. scanCrt0 feeds instructions in address order to a Scanner, which tracks for each register
 * not a run-time value but where it came from, and recognises start-up steps by the kinds of value
 * that meet in an instruction. Findings go into the shared Crt0Scan, with a mark for each part
 * resolved. The scan ends at the first jal, jr or break, or at the instruction limit.
 */
#include "titles/runtime/crt0/crt0_scan.hpp"

#include <array>

#include "machine/core.hpp"

namespace psx::game {

namespace {

// What the scan knows of one guest register.
struct Abstract {
    // HeapSize carries no number: it only says that the register holds a difference of loaded
    // words. A constant becomes HeapBase once it is shifted left by 3.
    enum class Kind : std::uint8_t { Unknown = 0, Constant = 1, MemoryWord = 2, HeapSize = 3, HeapBase = 4 };
    Kind kind = Kind::Unknown;
    std::uint32_t value = 0;    // Constant, HeapBase
    std::uint32_t address = 0;  // MemoryWord: the word that was loaded
    std::int32_t bias = 0;      // MemoryWord: the immediates added to it since

    bool is(Kind k) const { return kind == k; }
    bool constant(std::uint32_t v) const { return kind == Kind::Constant && value == v; }
    static Abstract known(std::uint32_t v) { return {.kind = Kind::Constant, .value = v}; }
    static Abstract heapBase(std::uint32_t v) { return {.kind = Kind::HeapBase, .value = v}; }
    static Abstract memoryWord(std::uint32_t address) { return {.kind = Kind::MemoryWord, .address = address}; }
};
using Kind = Abstract::Kind;

constexpr std::uint32_t kSp = kRegSp;
constexpr std::uint32_t kGp = kRegGp;
constexpr std::uint32_t kA1 = kRegA1;

// The BIOS A0 thunk of InitHeap: addiu t2, zero, 0xA0; jr t2; addiu t1, zero, 0x39.
constexpr std::array<std::uint32_t, 3> kInitHeapThunk = {0x240A00A0, 0x01400008, 0x24090039};

struct Fields {
    std::uint32_t opcode, rs, rt, rd, shift, function;
    std::uint32_t immediate;  // zero-extended
    std::int32_t signedImmediate;
    std::uint32_t index;  // J-type
};

// Fills the fields of every instruction format at once; the opcode decides which of them mean
// anything.
Fields decode(std::uint32_t word) {
    return {
        .opcode = word >> 26,
        .rs = (word >> 21) & 31,
        .rt = (word >> 16) & 31,
        .rd = (word >> 11) & 31,
        .shift = (word >> 6) & 31,
        .function = word & 63,
        .immediate = word & 0xFFFF,
        .signedImmediate = static_cast<std::int16_t>(word & 0xFFFF),
        .index = word & 0x03FFFFFF,
    };
}

// The sign-extended immediate, as the 32-bit addition uses it.
std::uint32_t offset(const Fields& f) { return static_cast<std::uint32_t>(f.signedImmediate); }

class Scanner {
public:
    Scanner(Core& core, Crt0Scan& scan) : core_(core), scan_(scan) { regs_[0] = Abstract::known(0); }

    // False once the instruction ended the scan.
    bool step(std::uint32_t pc, std::uint32_t word) {
        const Fields f = decode(word);
        switch (f.opcode) {
        case 0x00: return special(f);
        case 0x03: jal(pc, f); return false;
        case 0x08:
        case 0x09: addImmediate(f); return true;
        // ADDI and ADDIU share a path, as the overflow trap that separates them is not modelled.
        case 0x0D:
            set(f.rt, reg(f.rs).is(Kind::Constant) ? Abstract::known(reg(f.rs).value | f.immediate) : Abstract{});
            return true;
        // Usually half of an address: lui 0x8008 followed by addiu -16 ends as the constant
        // 0x8007FFF0.
        case 0x0F: set(f.rt, Abstract::known(f.immediate << 16)); return true;
        case 0x23:
            set(f.rt, reg(f.rs).is(Kind::Constant) ? Abstract::memoryWord(reg(f.rs).value + offset(f)) : Abstract{});
            return true;
        case 0x2B: store(f); return true;
        // Branches end up here and are not followed, so a loop body is seen once, in address
        // order.
        default: return true;
        }
    }

private:
    const Abstract& reg(std::uint32_t r) const { return regs_[r]; }
    // r0 stays the constant 0, as on the machine.
    void set(std::uint32_t r, const Abstract& value) {
        if (r != 0) regs_[r] = value;
    }

    bool special(const Fields& f) {
        // Copies, not references: set() may overwrite a source when rd is the same register, and
        // the SLL case still reads rt.value afterwards.
        const Abstract rs = reg(f.rs);
        const Abstract rt = reg(f.rt);
        switch (f.function) {
        case 0x00:  // SLL
            // Shifting left and then right by 3 is how the code strips the segment: 0x80080000
            // becomes 0x00400000, then 0x00080000. The unshifted constant is recorded, so the plan
            // has to mask it itself.
            if (f.shift == 3 && rt.is(Kind::Constant)) {
                set(f.rd, Abstract::heapBase(rt.value * 8));
                scan_.heapBaseConstant = rt.value;
                scan_.mark(Crt0Part::HeapBase);
            } else {
                set(f.rd, {});
            }
            return true;
        case 0x02:  // SRL
            set(f.rd, f.shift == 3 && rt.is(Kind::HeapBase) ? Abstract::heapBase(rt.value >> 3) : Abstract{});
            return true;
        // Ending here leaves LibcInit unmarked, so the plan will refuse and quote this reason.
        case 0x08: scan_.stopReason = "jr"; return false;
        case 0x0D: scan_.stopReason = "break"; return false;
        case 0x21:  // ADDU
            // Adding register zero is a move, so the value keeps its kind and a loaded word can
            // still be recognised in its new register.
            if (rs.is(Kind::Constant) && rt.is(Kind::Constant)) set(f.rd, Abstract::known(rs.value + rt.value));
            else if (rs.constant(0)) set(f.rd, rt);
            else if (rt.constant(0)) set(f.rd, rs);
            else set(f.rd, {});
            return true;
        case 0x23: subu(f, rs, rt); return true;
        case 0x25: orSpecial(f, rs, rt); return true;
        case 0x2B:  // SLTU: the loop bound of the .bss clear
            set(f.rd, {});
            // Only the first comparison against a constant counts; later ones leave bssHigh alone.
            if (rt.is(Kind::Constant) && !scan_.has(Crt0Part::BssZeroHi)) {
                scan_.bssHigh = rt.value;
                scan_.mark(Crt0Part::BssZeroHi);
            }
            return true;
        default: set(f.rd, {}); return true;
        }
    }

    // Follows stack top - second word - heap base. The first subtraction of two loaded words
    // yields HeapSize, and taking the heap base away keeps that kind, so a later store of the
    // result is recognised.
    void subu(const Fields& f, const Abstract& rs, const Abstract& rt) {
        if (rs.is(Kind::HeapSize) && rt.is(Kind::HeapBase)) {
            set(f.rd, {.kind = Kind::HeapSize});
        } else if (rs.is(Kind::MemoryWord) && rt.is(Kind::MemoryWord)) {
            // The second word is accepted only when the left operand came from the address already
            // seen going into sp, so the OR into sp has to come before this subtraction.
            if (stackRegisterKnown_ && rs.address == scan_.stackTopAddress) {
                scan_.stackSizeAddress = rt.address;
                scan_.mark(Crt0Part::StackTopBase2);
            }
            set(f.rd, {.kind = Kind::HeapSize});
        } else {
            set(f.rd, {});
        }
    }

    void orSpecial(const Fields& f, const Abstract& rs, const Abstract& rt) {
        // An OR into sp with a loaded word on either side is taken as the stack set-up, and the
        // word's address and accumulated bias are recorded.
        if (f.rd == kSp) {
            const Abstract* word = rs.is(Kind::MemoryWord) ? &rs : rt.is(Kind::MemoryWord) ? &rt : nullptr;
            if (word != nullptr) {
                scan_.stackTopAddress = word->address;
                scan_.stackBias = word->bias;
                stackRegisterKnown_ = true;
                scan_.mark(Crt0Part::StackTopBase);
                scan_.mark(Crt0Part::StackBias);
            }
        }
        // OR-ing something into a heap base, such as the segment bits, leaves its tracked value as
        // it was. An OR into sp without a heap base leaves the tracked sp unchanged.
        if (rs.is(Kind::HeapBase)) set(f.rd, rs);
        else if (rt.is(Kind::HeapBase)) set(f.rd, rt);
        else if (f.rd != kSp) set(f.rd, {});
    }

    void jal(std::uint32_t pc, const Fields& f) {
        // The jump keeps the top four bits of the delay slot's address: index 0x4000 at pc
        // 0x80010040 gives 0x80010000.
        const std::uint32_t target = ((pc + 4) & 0xF0000000) | (f.index << 2);
        scan_.stopReason = "jal (libcInit)";
        scan_.mark(Crt0Part::Prologue);
        scan_.mark(Crt0Part::LibcInit);
        scan_.libcInit = target;
        // Judged before the delay slot, which the scan does not decode.
        scan_.a1Live = reg(kA1).is(Kind::HeapSize);
        scan_.initHeapThunk = true;
        // The first mismatch stops further guest reads through the short circuit.
        for (std::uint32_t i = 0; i < kInitHeapThunk.size(); ++i)
            scan_.initHeapThunk = scan_.initHeapThunk && core_.read32(target + 4 * i) == kInitHeapThunk[i];
    }

    void addImmediate(const Fields& f) {
        const Abstract rs = reg(f.rs);
        const std::uint32_t delta = offset(f);
        // Stays Unknown for the remaining kinds, so adding to a HeapSize loses the trace.
        Abstract result;
        if (rs.is(Kind::Constant)) {
            result = Abstract::known(rs.value + delta);
        } else if (rs.is(Kind::HeapBase)) {
            result = Abstract::heapBase(rs.value + delta);
        } else if (rs.is(Kind::MemoryWord)) {
            result = rs;
            // Collects the offsets added after the load: lw followed by addiu -8 leaves bias -8.
            result.bias = static_cast<std::int32_t>(static_cast<std::uint32_t>(rs.bias) + delta);
        }
        set(f.rt, result);
        // A later constant written to gp this way replaces an earlier one.
        if (f.rt == kGp && result.is(Kind::Constant)) {
            scan_.gp = result.value;
            scan_.mark(Crt0Part::Gp);
        }
    }

    void store(const Fields& f) {
        const Abstract base = reg(f.rs);
        // Without a constant base the target address cannot be known.
        if (!base.is(Kind::Constant)) return;
        const std::uint32_t address = base.value + offset(f);
        const Abstract value = reg(f.rt);
        if (value.is(Kind::HeapBase)) {
            scan_.heapBaseStore = address;
            scan_.hasHeapBaseStore = true;
        } else if (value.is(Kind::HeapSize)) {
            scan_.heapSizeStore = address;
            scan_.hasHeapSizeStore = true;
        } else if (value.constant(0) && !scan_.has(Crt0Part::BssZeroLo)) {
            scan_.bssLow = address;
            scan_.mark(Crt0Part::BssZeroLo);
        }
    }

    Core& core_;
    Crt0Scan& scan_;
    std::array<Abstract, 32> regs_{};
    // Guards the address comparison in subu, since stackTopAddress means nothing until an OR into
    // sp has set it.
    bool stackRegisterKnown_ = false;
};

}  // namespace

std::string_view crt0PartName(Crt0Part part) {
    // Indexed by the enum's value, so the names must stay in the enum's order.
    static constexpr std::array<std::string_view, kCrt0PartCount> kNames = {
        "prologue", "bssZeroLo", "bssZeroHi", "stackTopBase", "stackBias", "stackTopBase2", "heapBase", "gp", "libcInit",
    };
    return kNames[static_cast<std::size_t>(part)];
}

// Marks LibcInit only if a jal is reached within kCrt0ScanLimit words; a scan that runs out
// returns without it.
Crt0Scan scanCrt0(Core& core, std::uint32_t entry) {
    Crt0Scan scan;
    Scanner scanner(core, scan);
    for (std::uint32_t i = 0; i < kCrt0ScanLimit; ++i) {
        const std::uint32_t pc = entry + 4 * i;
        const std::uint32_t word = core.read32(pc);
        scan.instructions = i + 1;
        // A zero word is a nop. It is skipped, yet it still counts as an instruction and towards
        // the limit.
        if (word == 0) {
            ++scan.zeroWords;
            continue;
        }
        if (!scanner.step(pc, word)) break;
    }
    return scan;
}

}  // namespace psx::game
