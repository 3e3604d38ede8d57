// COP2 (GTE) register moves and commands. While the host watches COP2 transfers (cop2Notify),
// the moves it is told of go through the host routines that tell it; every other move reads and
// writes the GTE registers in the state record itself, by the same rules as those routines.

#include "recompiler/coprocessors.hpp"
#include "recompiler/codegen/access.hpp"
#include "recompiler/codegen/emitter.hpp"

namespace psx::rec {

using namespace emit;
using regcache::WANT_SEXT;
using regcache::WANT_ZEXT;

namespace {

constexpr std::uint8_t kBothExtensions = WANT_SEXT | WANT_ZEXT;

bool hostWatchesTransfers(const compile_state& cs) { return cs.state->ops.cop2Notify != nullptr; }

bool hostWatchesWrite(const compile_state& cs, std::uint32_t word) {
    return hostWatchesTransfers(cs) && cop2WriteIsTold(cs.state->ops, word);
}

void loadInto(compile_state& cs, std::uint32_t gpr, Size size, Signedness extension, std::uint8_t claim,
              Address source) {
    const Reg value = acquireOutput(cs, gpr, claim);
    cs.out->load(size, extension, value, source);
    cs.regcache->release(value);
}

// IRGB: IR1..IR3 as 5-bit channels, each the signed 16-bit value / 128 limited to 0..31.
void packColour(compile_state& cs, std::uint32_t gpr) {
    Generator& out = *cs.out;
    const Reg value = acquireOutput(cs, gpr, kBothExtensions);
    const Reg channel = acquireTemp(cs);
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Reg r = i == 0 ? value : channel;
        out.load(Size::Half, Signedness::Signed, r, cp2DataWord(9 + i));
        out.shiftRightArithmetic(r, r, 7);
        const Jump notNegative = out.branch(Condition::GreaterEqual, r, 0);
        out.move(r, 0);
        out.patch(notNegative);
        const Jump inRange = out.branch(Condition::LessEqual, r, 31);
        out.move(r, 31);
        out.patch(inRange);
        if (i == 0) continue;
        out.shiftLeft(r, r, 5 * i);
        out.bitOr(value, value, r);
    }
    cs.regcache->release(channel);
    cs.regcache->release(value);
}

void readData(compile_state& cs, std::uint32_t reg, std::uint32_t gpr) {
    switch (reg) {
    case 1: case 3: case 5: case 8: case 9: case 10: case 11:
        return loadInto(cs, gpr, Size::Half, Signedness::Signed, WANT_SEXT, cp2DataWord(reg));
    case 7: case 16: case 17: case 18: case 19:
        return loadInto(cs, gpr, Size::Half, Signedness::Unsigned, kBothExtensions, cp2DataWord(reg));
    case 15: return loadInto(cs, gpr, Size::Word, Signedness::Signed, WANT_SEXT, cp2DataWord(14));
    case 28:
    case 29: return packColour(cs, gpr);
    default: return loadInto(cs, gpr, Size::Word, Signedness::Signed, WANT_SEXT, cp2DataWord(reg));
    }
}

void readControl(compile_state& cs, std::uint32_t reg, std::uint32_t gpr) {
    if (cop2ControlIsHalf(reg))
        loadInto(cs, gpr, Size::Half, Signedness::Signed, WANT_SEXT, cp2ControlWord(reg));
    else
        loadInto(cs, gpr, Size::Word, Signedness::Unsigned, WANT_ZEXT, cp2ControlWord(reg));
}

void writeData(compile_state& cs, std::uint32_t reg, std::uint32_t gpr) {
    if (reg == 31) return;  // read-only
    Generator& out = *cs.out;
    const Reg value = acquireInput(cs, gpr, 0);
    switch (reg) {
    case 15: {  // pushes the screen-coordinate queue
        const Reg t = acquireTemp(cs);
        out.load(Size::Word, Signedness::Unsigned, t, cp2DataWord(13));
        out.store(Size::Word, cp2DataWord(12), t);
        out.load(Size::Word, Signedness::Unsigned, t, cp2DataWord(14));
        out.store(Size::Word, cp2DataWord(13), t);
        out.store(Size::Word, cp2DataWord(14), value);
        cs.regcache->release(t);
        break;
    }
    case 28: {  // IRGB: 5-bit channels into IR1..IR3, scaled by 128
        const Reg t = acquireTemp(cs);
        for (std::uint32_t i = 0; i < 3; ++i) {
            if (i == 0) {
                out.bitAnd(t, value, 0x1F, Width::W32);
            } else {
                out.shiftRightLogical(t, value, 5 * i, Width::W32);
                out.bitAnd(t, t, 0x1F, Width::W32);
            }
            out.shiftLeft(t, t, 7, Width::W32);
            out.store(Size::Word, cp2DataWord(9 + i), t);
        }
        cs.regcache->release(t);
        break;
    }
    case 30: {  // LZCS, and LZCR := the count of leading bits equal to bit 31
        const Reg t = acquireTemp(cs);
        out.store(Size::Word, cp2DataWord(30), value);
        out.shiftRightArithmetic(t, value, 31, Width::W32);
        out.bitXor(t, t, value, Width::W32);
        out.countLeadingZeros(t, t, Width::W32);
        out.store(Size::Word, cp2DataWord(31), t);
        cs.regcache->release(t);
        break;
    }
    default: out.store(Size::Word, cp2DataWord(reg), value); break;
    }
    cs.regcache->release(value);
}

void writeControl(compile_state& cs, std::uint32_t reg, std::uint32_t gpr) {
    Generator& out = *cs.out;
    const Reg value = acquireInput(cs, gpr, 0);
    if (cop2ControlIsHalf(reg)) {
        out.store(Size::Half, cp2ControlWord(reg), value);
    } else if (reg == 31) {  // FLAG: bit 31 sums up the error bits
        const Reg t = acquireTemp(cs);
        out.bitAnd(t, value, 0x7FFFF000, Width::W32);
        const Jump noError = out.branch(Condition::NoBitSet, value, 0x7F87E000, Width::W32);
        out.bitOr(t, t, 0x80000000u, Width::W32);
        out.patch(noError);
        out.store(Size::Word, cp2ControlWord(31), t);
        cs.regcache->release(t);
    } else {
        out.store(Size::Word, cp2ControlWord(reg), value);
    }
    cs.regcache->release(value);
}

using DirectMove = void (*)(compile_state& cs, std::uint32_t reg, std::uint32_t gpr);

// A read into `gpr`: through routine 2, which writes the register in the state record, or
// directly. A direct read whose value nobody keeps is not made. With fast paths, an MFC2 or CFC2
// the host watches moves directly and then, only while loads are noted, tells the host through
// routine 6: the shadow that learns from these moves is on exactly then.
void emitRead(compile_state& cs, std::uint32_t index, std::uint32_t reg, std::uint32_t gpr, DirectMove direct) {
    const std::uint32_t word = recordAt(cs, index).word;
    if (hostWatchesTransfers(cs) && cs.state->fastPaths != nullptr && opOf(word) == OP_COP2) {
        if (gpr != 0) direct(cs, reg, gpr);
        const Jump quiet = cs.out->branch(Condition::Equal, PSX_REC_FIELD(loadsNoted), 0, Width::W32);
        emit_host_call(cs, kRoutineCopReadNote, word);
        cs.out->patch(quiet);
        return;
    }
    if (hostWatchesTransfers(cs)) {
        cs.regcache->writeBackIfCached(gpr, true);
        // SWC2's read always lands in tempReg.
        if (gpr == EMU_LOAD_TEMP && opOf(word) != OP_SWC2) emitDeferNextHostRead(cs);
        emit_host_call(cs, kRoutineCopRead, word);
        return;
    }
    if (gpr != 0) direct(cs, reg, gpr);
}

// A write from `gpr`: through routine 3, which reads it in the state record, when the host is
// told of it; otherwise directly.
void emitWrite(compile_state& cs, std::uint32_t index, std::uint32_t reg, std::uint32_t gpr, DirectMove direct) {
    const std::uint32_t word = recordAt(cs, index).word;
    if (hostWatchesWrite(cs, word)) {
        cs.regcache->writeBackIfCached(gpr, false);
        emit_host_call(cs, kRoutineCopWrite, word);
        return;
    }
    direct(cs, reg, gpr);
}

void rec_cp2_basic_MFC2(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    rec_cp2_do_mfc2(cs, index, rdOf(record.word), readTarget(cs, record));
}

void rec_cp2_basic_CFC2(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    emitRead(cs, index, rdOf(record.word), readTarget(cs, record), readControl);
}

void rec_cp2_basic_MTC2(compile_state& cs, std::uint32_t index) {
    const std::uint32_t word = recordAt(cs, index).word;
    rec_cp2_do_mtc2(cs, index, rdOf(word), rtOf(word));
}

void rec_cp2_basic_CTC2(compile_state& cs, std::uint32_t index) {
    const std::uint32_t word = recordAt(cs, index).word;
    emitWrite(cs, index, rdOf(word), rtOf(word), writeControl);
}

}  // namespace

void rec_cp2_do_mfc2(compile_state& cs, std::uint32_t index, std::uint32_t dataRegister, std::uint32_t gpr) {
    emitRead(cs, index, dataRegister, gpr, readData);
}

void rec_cp2_do_mtc2(compile_state& cs, std::uint32_t index, std::uint32_t dataRegister, std::uint32_t gpr) {
    emitWrite(cs, index, dataRegister, gpr, writeData);
}

void rec_cop2(compile_state& cs, std::uint32_t index) {
    const std::uint32_t word = recordAt(cs, index).word;
    if (functOf(word) != 0) return rec_CP(cs, index);
    switch (rsOf(word)) {
    case COP_MF: return rec_cp2_basic_MFC2(cs, index);
    case COP_CF: return rec_cp2_basic_CFC2(cs, index);
    case COP_MT: return rec_cp2_basic_MTC2(cs, index);
    case COP_CT: return rec_cp2_basic_CTC2(cs, index);
    default: return rec_CP(cs, index);
    }
}

// GTE commands and every coprocessor word without an emitter of its own.
void rec_CP(compile_state& cs, std::uint32_t index) {
    emit_host_call(cs, kRoutineCoprocessorOp, recordAt(cs, index).word);
}

}  // namespace psx::rec
