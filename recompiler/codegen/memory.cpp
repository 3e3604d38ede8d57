// Loads and stores: which path each access class takes, and the host call that serves every
// access whose memory is not plain host memory, or not known when the block is compiled.

#include "recompiler/codegen/access.hpp"
#include "recompiler/codegen/emitter.hpp"

namespace psx::rec {

using namespace emit;
using regcache::WANT_SEXT;
using regcache::WANT_ZEXT;

namespace {

// What a host-served access does with its rt register, which the routine reads or writes in the
// state record.
enum class RtUse : std::uint8_t { Loaded, Stored, None };

void emitHostAccess(compile_state& cs, std::uint32_t index, RtUse rtUse) {
    const opcode_record& record = recordAt(cs, index);
    prepareBase(cs, record);
    const std::uint32_t word = record.flags & OPF_FUSED_CONSTANT ? withImm(record.word, 0) : record.word;
    const std::uint32_t rs = rsOf(word);
    const std::uint32_t rt = rtOf(word);
    RegisterCache& cache = *cs.regcache;
    cache.writeBackIfCached(rs, false);
    if (rtUse == RtUse::Loaded) {
        const std::uint32_t target = readTarget(cs, record);
        if (rt != 0) cache.writeBackIfCached(target, true);
        if (target == EMU_LOAD_TEMP) {
            // LWL and LWR merge with rt's old value.
            cache.writeBackIfCached(rt, false);
            emitDeferNextHostRead(cs);
        }
    } else if (rtUse == RtUse::Stored) {
        cache.writeBackIfCached(rt, false);
    }
    if (accessClass(record.flags) == kAccessUnclassified)
        emit_host_call(cs, kRoutineAccessByBlockIndex, ((cs.block->pc & 0xFFFF) >> 2) << 16 | index);
    else
        emit_host_call(cs, kRoutineAccessByOpcode, word);
}

bool loadIsDirect(std::uint32_t mode) { return mode == kAccessDirect || mode >= kAccessRam; }
bool storeIsDirect(std::uint32_t mode) {
    return mode == kAccessDirect || mode == kAccessRam || mode == kAccessScratchpad || mode == kAccessDirectHardware;
}

// A GTE transfer whose region is found only at run time goes to the host as a whole: a slow path
// of its own could not join the coprocessor move that follows the access.
bool gteTransferIsDirect(std::uint32_t mode, bool (*direct)(std::uint32_t)) {
    return mode != kAccessDirect && direct(mode);
}

constexpr LoadShape kSignedByte{Size::Byte, Signedness::Signed, WANT_SEXT};
constexpr LoadShape kUnsignedByte{Size::Byte, Signedness::Unsigned, WANT_SEXT | WANT_ZEXT};
constexpr LoadShape kSignedHalf{Size::Half, Signedness::Signed, WANT_SEXT};
constexpr LoadShape kUnsignedHalf{Size::Half, Signedness::Unsigned, WANT_SEXT | WANT_ZEXT};
constexpr LoadShape kWord{Size::Word, Signedness::Signed, WANT_SEXT};

void emitLoad(compile_state& cs, std::uint32_t index, LoadShape shape) {
    const opcode_record& record = recordAt(cs, index);
    if (!loadIsDirect(accessClass(record.flags))) return emitHostAccess(cs, index, RtUse::Loaded);
    // Reading plain memory has no side effect: a value nobody keeps is not read.
    const std::uint32_t target = readTarget(cs, record);
    if (target != 0) emitDirectLoad(cs, index, shape, target);
}

void emitStore(compile_state& cs, std::uint32_t index, Size size) {
    const opcode_record& record = recordAt(cs, index);
    if (!storeIsDirect(accessClass(record.flags))) return emitHostAccess(cs, index, RtUse::Stored);
    emitDirectStore(cs, index, size, rtOf(record.word));
}

}  // namespace

// The host sees every instruction executed before its call counted, these included; the paths
// that do not call it leave them to the count at the block's exit.
void emit_host_call(compile_state& cs, HostRoutineIndex routine, emit::Operand argument) {
    const auto address = reinterpret_cast<std::uintptr_t>(cs.state->hostRoutines[routine]);
    const auto pending = static_cast<std::int32_t>(cs.pending_instructions);
    constexpr std::size_t kExecuted = offsetof(RecompilerState, counters.jitInstructions);
    if (pending != 0) emitCounterAdd(*cs.out, kExecuted, pending);
    cs.regcache->markLive();
    cs.out->call(cs.state->rwWrapperEntry, {address, argument});
    cs.regcache->markLive();
    if (pending != 0) emitCounterAdd(*cs.out, kExecuted, -pending);
}

void emitDeferNextHostRead(compile_state& cs) {
    const Reg zero = acquireInput(cs, 0, 0);
    cs.out->store(Size::Byte, PSX_REC_FIELD(loadDelayPending), zero);
    cs.regcache->release(zero);
}

std::int32_t prepareBase(compile_state& cs, const opcode_record& record) {
    if (!(record.flags & OPF_FUSED_CONSTANT)) return simmOf(record.word);
    const std::uint32_t rs = rsOf(record.word);
    const auto address =
        static_cast<std::int32_t>((std::uint32_t{cs.lui_upper[rs]} << 16) + static_cast<std::uint32_t>(simmOf(record.word)));
    const Reg base = acquireOutput(cs, rs, address < 0 ? WANT_SEXT : WANT_SEXT | WANT_ZEXT);
    cs.out->move(base, address);
    cs.regcache->release(base);
    return 0;
}

void rec_LB(compile_state& cs, std::uint32_t index) { emitLoad(cs, index, kSignedByte); }
void rec_LH(compile_state& cs, std::uint32_t index) { emitLoad(cs, index, kSignedHalf); }
void rec_LW(compile_state& cs, std::uint32_t index) { emitLoad(cs, index, kWord); }
void rec_LBU(compile_state& cs, std::uint32_t index) { emitLoad(cs, index, kUnsignedByte); }
void rec_LHU(compile_state& cs, std::uint32_t index) { emitLoad(cs, index, kUnsignedHalf); }
// The partial-word and unaligned forms merge or split words: the host routine does it.
void rec_LWL(compile_state& cs, std::uint32_t index) { emitHostAccess(cs, index, RtUse::Loaded); }
void rec_LWR(compile_state& cs, std::uint32_t index) { emitHostAccess(cs, index, RtUse::Loaded); }
void rec_meta_LWU(compile_state& cs, std::uint32_t index) { emitHostAccess(cs, index, RtUse::Loaded); }

void rec_SB(compile_state& cs, std::uint32_t index) { emitStore(cs, index, Size::Byte); }
void rec_SH(compile_state& cs, std::uint32_t index) { emitStore(cs, index, Size::Half); }
void rec_SW(compile_state& cs, std::uint32_t index) { emitStore(cs, index, Size::Word); }
void rec_SWL(compile_state& cs, std::uint32_t index) { emitHostAccess(cs, index, RtUse::Stored); }
void rec_SWR(compile_state& cs, std::uint32_t index) { emitHostAccess(cs, index, RtUse::Stored); }
void rec_meta_SWU(compile_state& cs, std::uint32_t index) { emitHostAccess(cs, index, RtUse::Stored); }

// The GTE transfers pass their word through tempReg, where a direct path moves it on.
void rec_LWC2(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    if (!gteTransferIsDirect(accessClass(record.flags), loadIsDirect)) return emitHostAccess(cs, index, RtUse::None);
    emitDirectLoad(cs, index, kWord, EMU_LOAD_TEMP);
    rec_cp2_do_mtc2(cs, index, rtOf(record.word), EMU_LOAD_TEMP);
    cs.regcache->discardIfCached(EMU_LOAD_TEMP);
}

void rec_SWC2(compile_state& cs, std::uint32_t index) {
    const opcode_record& record = recordAt(cs, index);
    if (!gteTransferIsDirect(accessClass(record.flags), storeIsDirect)) return emitHostAccess(cs, index, RtUse::None);
    rec_cp2_do_mfc2(cs, index, rtOf(record.word), EMU_LOAD_TEMP);
    emitDirectStore(cs, index, Size::Word, EMU_LOAD_TEMP);
    cs.regcache->discardIfCached(EMU_LOAD_TEMP);
}

}  // namespace psx::rec
