#pragma once
// One decoded guest instruction of a block, its flag bits, the R3000A and meta encodings the
// passes produce, and the predicates on instruction words that the block decoder, the optimizer
// and the interpreter share.

#include <cstdint>
#include <optional>

namespace psx::rec {

struct opcode_record {
    std::uint32_t word;   // rewritten in place by the passes; 0 is a NOP
    std::uint32_t flags;  // OPF_* bits
    std::uint32_t pc;     // guest address the word was read from; moves with the word
};
static_assert(sizeof(opcode_record) == 12);

// Bits 3 to 5 mean different things on different kinds of opcode: readers check the kind first.
inline constexpr std::uint32_t OPF_SLOT_HOISTED = 1u << 0;
inline constexpr std::uint32_t OPF_JOIN_POINT = 1u << 1;
inline constexpr std::uint32_t OPF_FUSED_CONSTANT = 1u << 2;
inline constexpr std::uint32_t OPF_INTERPRET_BRANCH = 1u << 3;  // branches and jumps
inline constexpr std::uint32_t OPF_DEFERRED_LOAD = 1u << 3;     // loads and coprocessor reads
inline constexpr std::uint32_t OPF_SKIP_LO = 1u << 3;           // MULT/DIV family
inline constexpr std::uint32_t OPF_IN_BLOCK_BRANCH = 1u << 4;   // conditional branches
inline constexpr std::uint32_t OPF_SELF_STORE = 1u << 4;        // stores
inline constexpr std::uint32_t OPF_SKIP_HI = 1u << 4;           // MULT/DIV family
inline constexpr std::uint32_t OPF_WAIT_LOOP = 1u << 5;         // backward local branches
inline constexpr std::uint32_t OPF_KEEP_CODE = 1u << 5;         // stores
inline constexpr std::uint32_t OPF_DIVISOR_NONZERO = 1u << 5;   // DIV, DIVU
inline constexpr std::uint32_t OPF_UNMASKED_ADDRESS = 1u << 6;  // loads and stores
inline constexpr std::uint32_t OPF_ACCESS_CLASS_SHIFT = 7;
inline constexpr std::uint32_t OPF_ACCESS_CLASS = 7u << OPF_ACCESS_CLASS_SHIFT;
inline constexpr std::uint32_t OPF_RS_ACTION_SHIFT = 26;
inline constexpr std::uint32_t OPF_RT_ACTION_SHIFT = 28;
inline constexpr std::uint32_t OPF_RD_ACTION_SHIFT = 30;

enum AccessClass : std::uint32_t {
    kAccessUnclassified = 0,
    kAccessDirect = 1,
    kAccessHardware = 2,
    kAccessRam = 3,
    kAccessBios = 4,
    kAccessScratchpad = 5,
    kAccessDirectHardware = 6,
};

constexpr std::uint32_t accessClass(std::uint32_t flags) { return (flags & OPF_ACCESS_CLASS) >> OPF_ACCESS_CLASS_SHIFT; }
constexpr std::uint32_t withAccessClass(std::uint32_t flags, std::uint32_t mode) {
    return (flags & ~OPF_ACCESS_CLASS) | (mode << OPF_ACCESS_CLASS_SHIFT);
}

enum RegisterAction : std::uint32_t { kActionNone = 0, kActionUnload = 1, kActionDiscard = 2, kActionClean = 3 };

// Primary opcodes, including the meta opcodes the passes write.
enum Opcode : std::uint32_t {
    OP_SPECIAL = 0x00, OP_REGIMM = 0x01, OP_J = 0x02, OP_JAL = 0x03,
    OP_BEQ = 0x04, OP_BNE = 0x05, OP_BLEZ = 0x06, OP_BGTZ = 0x07,
    OP_ADDI = 0x08, OP_ADDIU = 0x09, OP_SLTI = 0x0A, OP_SLTIU = 0x0B,
    OP_ANDI = 0x0C, OP_ORI = 0x0D, OP_XORI = 0x0E, OP_LUI = 0x0F,
    OP_COP0 = 0x10, OP_COP2 = 0x12,
    META_MULT2 = 0x19, META_MULTU2 = 0x1A, META_LWU = 0x1B, META_SWU = 0x1C,
    OP_LB = 0x20, OP_LH = 0x21, OP_LWL = 0x22, OP_LW = 0x23, OP_LBU = 0x24, OP_LHU = 0x25, OP_LWR = 0x26,
    OP_SB = 0x28, OP_SH = 0x29, OP_SWL = 0x2A, OP_SW = 0x2B, OP_SWR = 0x2E,
    OP_LWC2 = 0x32, OP_SWC2 = 0x3A, OP_META = 0x3C,
};

enum SpecialFunct : std::uint32_t {
    FN_SLL = 0x00, FN_SRL = 0x02, FN_SRA = 0x03, FN_SLLV = 0x04, FN_SRLV = 0x06, FN_SRAV = 0x07,
    FN_JR = 0x08, FN_JALR = 0x09, FN_SYSCALL = 0x0C, FN_BREAK = 0x0D,
    FN_MFHI = 0x10, FN_MTHI = 0x11, FN_MFLO = 0x12, FN_MTLO = 0x13,
    FN_MULT = 0x18, FN_MULTU = 0x19, FN_DIV = 0x1A, FN_DIVU = 0x1B,
    FN_ADD = 0x20, FN_ADDU = 0x21, FN_SUB = 0x22, FN_SUBU = 0x23,
    FN_AND = 0x24, FN_OR = 0x25, FN_XOR = 0x26, FN_NOR = 0x27, FN_SLT = 0x2A, FN_SLTU = 0x2B,
};

// Functs of op 0x3C.
enum MetaFunct : std::uint32_t { META_MOV = 0, META_EXTC = 1, META_EXTS = 2, META_NOT = 3 };

enum RegimmRt : std::uint32_t { RT_BLTZ = 0x00, RT_BGEZ = 0x01, RT_BLTZAL = 0x10, RT_BGEZAL = 0x11 };

// The rs field of coprocessor words.
enum CopRs : std::uint32_t { COP_MF = 0, COP_CF = 2, COP_MT = 4, COP_CT = 6, COP_RFE = 0x10 };

constexpr std::uint32_t opOf(std::uint32_t w) { return w >> 26; }
constexpr std::uint32_t rsOf(std::uint32_t w) { return (w >> 21) & 31; }
constexpr std::uint32_t rtOf(std::uint32_t w) { return (w >> 16) & 31; }
constexpr std::uint32_t rdOf(std::uint32_t w) { return (w >> 11) & 31; }
constexpr std::uint32_t saOf(std::uint32_t w) { return (w >> 6) & 31; }
constexpr std::uint32_t functOf(std::uint32_t w) { return w & 63; }
constexpr std::uint32_t immOf(std::uint32_t w) { return w & 0xFFFF; }
constexpr std::int32_t simmOf(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }
constexpr std::uint32_t targetOf(std::uint32_t w) { return w & 0x03FFFFFF; }

constexpr std::uint32_t withRs(std::uint32_t w, std::uint32_t r) { return (w & ~(31u << 21)) | (r << 21); }
constexpr std::uint32_t withRt(std::uint32_t w, std::uint32_t r) { return (w & ~(31u << 16)) | (r << 16); }
constexpr std::uint32_t withRd(std::uint32_t w, std::uint32_t r) { return (w & ~(31u << 11)) | (r << 11); }
constexpr std::uint32_t withSa(std::uint32_t w, std::uint32_t sa) { return (w & ~(31u << 6)) | (sa << 6); }
constexpr std::uint32_t withImm(std::uint32_t w, std::uint32_t imm) { return (w & ~0xFFFFu) | (imm & 0xFFFF); }

constexpr std::uint32_t encodeSpecial(std::uint32_t funct, std::uint32_t rs, std::uint32_t rt, std::uint32_t rd,
                                      std::uint32_t sa = 0) {
    return (rs << 21) | (rt << 16) | (rd << 11) | (sa << 6) | funct;
}
constexpr std::uint32_t encodeImmediate(std::uint32_t op, std::uint32_t rs, std::uint32_t rt, std::uint32_t imm) {
    return (op << 26) | (rs << 21) | (rt << 16) | (imm & 0xFFFF);
}
constexpr std::uint32_t encodeMeta(std::uint32_t funct, std::uint32_t rs, std::uint32_t rd) {
    return (OP_META << 26) | (rs << 21) | (rd << 11) | funct;
}
// BEQ $zero, $zero: the always-taken form the passes turn decided branches into.
constexpr std::uint32_t encodeAlwaysTaken(std::uint32_t offset) { return encodeImmediate(OP_BEQ, 0, 0, offset); }

inline constexpr std::uint32_t kWordSyscall = 0x0000000C;
inline constexpr std::uint32_t kWordBreak7 = 0x0007000D;

// Register masks: bits 0-31 the general registers, 32 LO, 33 HI.
using RegisterMask = std::uint64_t;
constexpr RegisterMask regBit(std::uint32_t r) { return RegisterMask{1} << r; }

constexpr bool isSpecial(std::uint32_t w, std::uint32_t funct) { return opOf(w) == OP_SPECIAL && functOf(w) == funct; }
constexpr bool isSyscall(std::uint32_t w) { return isSpecial(w, FN_SYSCALL); }
constexpr bool isBreak(std::uint32_t w) { return isSpecial(w, FN_BREAK); }
constexpr bool isMeta(std::uint32_t w, std::uint32_t funct) { return opOf(w) == OP_META && functOf(w) == funct; }
// LB..LWR and META_LWU: memory loads into a general register.
constexpr bool isLoad(std::uint32_t w) {
    std::uint32_t op = opOf(w);
    return (op >= OP_LB && op <= OP_LWR) || op == META_LWU;
}
constexpr bool isStore(std::uint32_t w) {
    std::uint32_t op = opOf(w);
    return (op >= OP_SB && op <= OP_SW) || op == OP_SWR;
}
constexpr bool isConditionalBranch(std::uint32_t w) {
    std::uint32_t op = opOf(w);
    return op == OP_REGIMM || (op >= OP_BEQ && op <= OP_BGTZ);
}
constexpr bool isJump(std::uint32_t w) {
    std::uint32_t op = opOf(w);
    return op == OP_J || op == OP_JAL || isSpecial(w, FN_JR) || isSpecial(w, FN_JALR);
}
constexpr bool isMultDiv(std::uint32_t w) {
    std::uint32_t op = opOf(w);
    if (op == META_MULT2 || op == META_MULTU2) return true;
    return op == OP_SPECIAL && functOf(w) >= FN_MULT && functOf(w) <= FN_DIVU;
}
constexpr bool isDivide(std::uint32_t w) { return isSpecial(w, FN_DIV) || isSpecial(w, FN_DIVU); }
// A coprocessor register move of COP0 (by rs alone) or COP2 (funct 0).
constexpr bool isCopMove(std::uint32_t w, std::uint32_t rs) {
    std::uint32_t op = opOf(w);
    return (op == OP_COP0 || (op == OP_COP2 && functOf(w) == 0)) && rsOf(w) == rs;
}
constexpr bool isRfe(std::uint32_t w) { return opOf(w) == OP_COP0 && rsOf(w) == COP_RFE; }
constexpr bool isCopInstruction(std::uint32_t w) {
    std::uint32_t op = opOf(w);
    return op == OP_COP0 || op == OP_COP2 || op == OP_LWC2 || op == OP_SWC2;
}

bool takes_delay_slot(std::uint32_t word);
bool always_jumps(std::uint32_t word);
bool ends_block_like_syscall(std::uint32_t word);
bool sits_in_delay_slot(const opcode_record* list, std::uint32_t index);
bool loads_with_delay(std::uint32_t word);
bool accesses_memory(std::uint32_t word);
bool interprets_branch(const opcode_record& record);
RegisterMask registers_read(std::uint32_t word);
RegisterMask registers_written(std::uint32_t word);
bool does_nothing(std::uint32_t word);
// LWL or LWR of the register a load still in flight goes to: the bytes it keeps come from that
// load's value, as the R3000A forwards it.
bool merges_with_pending_load(std::uint32_t word, std::uint32_t loaded);
// Whether the word reads the old value of `loaded` while a load to it is in flight (a merging
// LWL or LWR reads it only through its base).
bool reads_before_load_lands(std::uint32_t word, std::uint32_t loaded);
// Words the interpreter stops at with EXIT_BAD_OPCODE.
bool is_undefined_opcode(std::uint32_t word);
// Words at which the host sees the guest registers in the middle of a block: the values
// written before them must be there.
bool handsRegistersOver(std::uint32_t word);

// The instruction right after a memory load or coprocessor read that sits in no delay slot, as
// the load-delay swap sees it: it does not read the loaded register before the value lands; it
// reads it and runs first, in front of the load; it overwrites the register, so that the load
// keeps only its memory access (a load to it only when its own next instruction does not read
// it); or it needs the old value where it stands, so that the block ends after the load and the
// value waits in tempReg (a store, a branch or jump, an instruction that hands the registers
// over, a reader of the load's base, a merging LWL/LWR through the loaded register, anything
// after a coprocessor read, and a load whose own next instruction, `after`, reads its register
// in turn or is not known).
enum class LoadFollower { Independent, RunsFirst, Overwrites, NeedsOldValue };
LoadFollower classify_load_follower(std::uint32_t load, std::uint32_t next, std::optional<std::uint32_t> after);
// The guest address a branch or jump at pc goes to when taken (JR and JALR: the register value).
std::uint32_t branch_target(std::uint32_t word, std::uint32_t pc, std::uint32_t rsValue);

}  // namespace psx::rec
