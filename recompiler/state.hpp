#pragma once
// The record of one recompiler. The guest registers come first, so that the record can be handed
// out as the register file; generated code reaches every other field by its offset, so the order
// and types below are fixed. The code lookup table follows the record in the same allocation.

#include <array>
#include <cstddef>
#include <cstdint>

namespace psx::rec {

struct RecompilerState;
struct Block;
struct BlockCache;
struct compile_state;  // scratch of the code generator
struct CodePool;       // allocator over the process-wide code arena

using CodeAddress = const void*;

// Emulated register numbers: the index of the register's 32-bit word in the state record.
inline constexpr std::uint32_t EMU_LO = 32;
inline constexpr std::uint32_t EMU_HI = 33;
inline constexpr std::uint32_t EMU_LOAD_TEMP = 130;
inline constexpr std::uint32_t EMU_PC_WORD = 131;

struct GuestRegisters {
    std::array<std::uint32_t, 34> gpr;  // r0-r31, LO (32), HI (33)
    std::array<std::uint32_t, 32> cp0;  // SR is 12, CAUSE 13, EPC 14
    std::array<std::uint32_t, 32> cp2d;
    std::array<std::uint32_t, 32> cp2c;
};

inline constexpr std::uint32_t COP0_SR = 12;
inline constexpr std::uint32_t COP0_CAUSE = 13;
inline constexpr std::uint32_t COP0_EPC = 14;

// Exit flags of a run.
inline constexpr std::uint32_t EXIT_CHECK_INTERRUPT = 0x1;
inline constexpr std::uint32_t EXIT_BREAK = 0x2;
inline constexpr std::uint32_t EXIT_SYSCALL = 0x4;
inline constexpr std::uint32_t EXIT_SEGFAULT = 0x8;
inline constexpr std::uint32_t EXIT_NOMEM = 0x10;
inline constexpr std::uint32_t EXIT_BAD_OPCODE = 0x20;
inline constexpr std::uint32_t EXIT_HOST_STOP = 0x40;
inline constexpr std::uint32_t EXIT_FALLBACK_REFUSED = 0x80;
inline constexpr std::uint32_t EXIT_DELAY_SLOT = 0x100;
inline constexpr std::uint32_t EXIT_HOOK_REFUSED = 0x200;

// Error numbers returned by the recompiler's operations.
inline constexpr int kErrNoMemory = -12;
inline constexpr int kErrBadAddress = -14;
inline constexpr int kErrBusy = -16;
inline constexpr int kErrInvalid = -22;

enum class FallbackReason : std::uint32_t {
    None = 0,
    SelfModifyingCode = 1,
    UnsupportedControlFlow = 2,
    JitCompileFailure = 3,
    LoadDelayHazard = 4,
    UnsafeFetch = 5,
};
inline constexpr std::size_t kFallbackReasonCount = 6;

struct FallbackRequest {
    std::uint32_t reason;
    std::uint32_t pc;
    std::int32_t detail;  // 0 or a negative error number
};

struct RecompilerCounters {
    std::uint64_t blockEntries;
    std::uint64_t jitInstructions;
    std::uint64_t fallbackCalls;
    std::uint64_t fallbackInstructions;
    std::array<std::uint64_t, kFallbackReasonCount> admittedByReason;
    std::array<std::uint64_t, kFallbackReasonCount> instructionsByReason;
    std::uint64_t refusedCalls;
    std::array<std::uint64_t, kFallbackReasonCount> refusedByReason;
    std::uint64_t compiledBlocks;
    std::uint64_t compiledOpcodes;
    std::uint64_t lookupHits;
    std::uint64_t lookupMisses;
    std::uint64_t invalidationCalls;
    std::uint64_t invalidatedWords;
    std::uint64_t guardedCalls;
    std::uint64_t blockScans;
    std::uint64_t revokedBlocks;
    FallbackRequest request;
};

// Host callbacks. The block-entry callback answers 0 to go on, 2 to resume at *newPc, anything
// else to stop before the block; the fallback callback 0 to admit, anything else to refuse.
using Cop2NotifyFn = void (*)(RecompilerState* state, std::uint32_t opcode, std::uint32_t value);
using Cop2OpFn = void (*)(RecompilerState* state, std::uint32_t opcode);
using EnableRamFn = void (*)(RecompilerState* state, bool enable);
using HwDirectFn = bool (*)(std::uint32_t address, bool isWrite, std::uint8_t sizeBits);
using CodeEmittedFn = void (*)(CodeAddress code, std::size_t size);
using BlockEntryCallback = int (*)(RecompilerState* state, std::uint32_t pc, std::uint32_t* newPc, void* opaque);
using FallbackCallback = int (*)(RecompilerState* state, FallbackRequest* request, void* opaque);
using PcHookCallback = void (*)(RecompilerState* state, std::uint32_t pc, std::uint32_t phase, std::uint32_t cycle,
                                void* opaque);

// cop2Notify is told of every move out of the GTE (MFC2, CFC2, SWC2) and of CTC2 into the control
// registers whose bits cop2NotifiedControls sets; moves into the data registers (MTC2, LWC2) and
// other control writes go inline in compiled code, untold. With access fast paths installed,
// compiled MFC2 and CFC2 move inline too and tell the host only while loads are noted.
struct RecompilerOps {
    Cop2NotifyFn cop2Notify;  // optional
    Cop2OpFn cop2Op;          // required
    EnableRamFn enableRam;    // required
    HwDirectFn hwDirect;      // optional
    CodeEmittedFn codeEmitted;  // optional
    BlockEntryCallback blockEntry;
    void* blockEntryOpaque;
    FallbackCallback fallback;
    void* fallbackOpaque;
    void* userPointer;
    std::uint32_t cop2NotifiedControls;
};
static_assert(sizeof(RecompilerOps) == 88);

// Access routines of one memory map. The host pointer is the map's host address plus the offset
// of the guest address (after following mirrors); routines of maps that are not plain memory may
// ignore it.
using StoreByteFn = void (*)(RecompilerState* state, std::uint32_t opcode, void* host, std::uint32_t address,
                             std::uint8_t value);
using StoreHalfFn = void (*)(RecompilerState* state, std::uint32_t opcode, void* host, std::uint32_t address,
                             std::uint16_t value);
using StoreWordFn = void (*)(RecompilerState* state, std::uint32_t opcode, void* host, std::uint32_t address,
                             std::uint32_t value);
using LoadByteFn = std::uint8_t (*)(RecompilerState* state, std::uint32_t opcode, void* host, std::uint32_t address);
using LoadHalfFn = std::uint16_t (*)(RecompilerState* state, std::uint32_t opcode, void* host, std::uint32_t address);
using LoadWordFn = std::uint32_t (*)(RecompilerState* state, std::uint32_t opcode, void* host, std::uint32_t address);

// True while the map's owner must be handed every word that a replaced memset loop writes.
using WatchesStoresFn = bool (*)(RecompilerState* state);

struct MemoryMapOps {
    StoreByteFn storeByte;
    StoreHalfFn storeHalf;
    StoreWordFn storeWord;
    LoadByteFn loadByte;
    LoadHalfFn loadHalf;
    LoadWordFn loadWord;
    LoadWordFn loadWordUnaligned;    // for META_LWU; the address need not be aligned
    StoreWordFn storeWordUnaligned;  // for META_SWU
    WatchesStoresFn watchesStores;   // optional; none: a memset writes the map's memory at once
};

struct MemoryMap {
    std::uint32_t pc;      // guest base, without segment bits
    std::uint32_t length;  // bytes; 0 matches nothing
    void* address;         // host address of the guest base
    const MemoryMapOps* ops;  // none: plain host memory through the default routines
    const MemoryMap* mirrorOf;
};

enum MemoryMapIndex : std::uint32_t {
    kMapRam = 0,
    kMapBios = 1,
    kMapScratchpad = 2,
    kMapParallelPort = 3,
    kMapHardwareRegisters = 4,
    kMapCacheControl = 5,
    kMapRamMirror1 = 6,
    kMapRamMirror2 = 7,
    kMapRamMirror3 = 8,
    kMapCodeBuffer = 17,
    kMapNone = 18,
};
inline constexpr std::uint32_t kMapCount = 18;

// Bit 0: the default store routines leave compiled code alone; bit 1: stack-pointer accesses are
// taken as RAM. Nothing in this system sets either.
inline constexpr std::uint32_t kOptionStoresKeepCode = 1u << 0;
inline constexpr std::uint32_t kOptionStackIsRam = 1u << 1;

// Routines that compiled code calls through the RW wrapper, each with one argument.
using HostRoutine = void (*)(RecompilerState* state, std::uint32_t argument);
enum HostRoutineIndex : std::uint32_t {
    kRoutineAccessByOpcode = 0,
    kRoutineAccessByBlockIndex = 1,
    kRoutineCopRead = 2,
    kRoutineCopWrite = 3,
    kRoutineCoprocessorOp = 4,
    // A compiled store wrote next to code: revoke the blocks that hold the written word.
    kRoutineCodeStore = 5,
    // A compiled MFC2 or CFC2 that moved inline tells the host of its move.
    kRoutineCopReadNote = 6,
};
inline constexpr std::size_t kHostRoutineCount = 7;

// What lets a block be entered without asking the block-entry callback. Generated code tests every
// block entry against it and asks the callback unless every test below passes; when they all
// pass, it writes the pc into the entry word (the ring's lastPc) and runs the block. The host
// keeps the record such that an entry passing every test is one at which the callback would
// answer 0 having done nothing but write that word. A pc is word-aligned, so kGateNeverPc
// matches none.
//
// An entry that fails only the tests of the ring's lastRa against r31, r31, callRegister,
// callTarget and stopPcs[1] is one at which the callback would answer 0 having also noted the
// entry in the call ring, which generated code then does itself: a pc that is the top's ra pops
// it; else, unless the pc is r31, r31 becomes the last ra (its call word read again when it
// moved) and {pc, r31} is pushed when the call word called the pc, unless the top holds it
// already. Generated code keeps the fields that follow from the ring (stopPcs[1],
// callRegister, callTarget) in the state, taking them from the gate at each of its versions.
inline constexpr std::uint32_t kGateNeverPc = 1;
inline constexpr std::uint32_t kGateQuietSlots = 16384;
inline constexpr std::uint32_t kGatePcMask = 0x1FFFFFFF;
inline constexpr std::uint32_t kGateRingSlots = 64;

// The call ring as compiled code finds it at GateCallRing::entries, each field at its offset here.
struct GateRingLayout {
    std::array<std::uint32_t, 2 * kGateRingSlots> entries;  // {pc, ra} pairs, the top at (count - 1) mod slots
    std::uint64_t count;
    std::uint32_t lastPc;  // an entry word
    std::uint32_t lastRa;
    std::uint32_t callWord;  // the word at lastRa - 8 when that lies in RAM (or a mirror), else 0
};

struct GateCallRing {
    std::uint32_t* entries;   // laid out as GateRingLayout; none: every entry asks
    const std::uint8_t* ram;  // 2 MiB; given with the entries
};

// One slot of the host's cache of pcs it classified: class 0 is plain guest code, which the gate
// lets pass while the generation stands.
struct GateQuietEntry {
    std::uint64_t generation = 0;
    std::uint32_t pc = 0;
    std::uint16_t classification = 0;
};
static_assert(sizeof(GateQuietEntry) == 16, "an entry reads one 16-byte slot");

struct BlockEntryGate {
    std::uint32_t attention;     // not 0: every entry asks
    std::uint32_t callRegister;  // an entry asks at the pc this register holds
    std::uint32_t callTarget;    // an entry asks at the pc whose low 29 bits are these
    std::array<std::uint32_t, 2> stopPcs;  // an entry asks at these pcs
    const std::uint32_t* work;   // an entry asks while this word is not 0
    // kGateQuietSlots entries, at slot (pc >> 2) mod kGateQuietSlots; an entry asks unless its
    // slot holds its pc, class 0 and *generation. None: nothing to look up.
    const GateQuietEntry* quietEntries;
    const std::uint64_t* generation;
    GateCallRing ring;
    // Changed by the host whenever it changes a field or an entry of quietEntries: an entry
    // whose pc passed the tests of attention, stopPcs[0] and quietEntries at this version and
    // *generation passes them again. *generation may move on its own, from a device routine
    // inside a run.
    std::uint64_t version;
};

struct GatePassRecord;

// Where compiled code may serve accesses to RAM (with mirrors that link to it) and the scratchpad
// itself although their maps have routines: as the maps' plain host memory, while the host's flags
// say the routines have nothing to add. A store into RAM next to code always goes to its routine.
inline constexpr std::uint32_t kFastPathPageShift = 12;
inline constexpr std::uint32_t kFastPathRamPages = 0x200000 >> kFastPathPageShift;
inline constexpr std::uint32_t kFastPathScratchpadPage = kFastPathRamPages;
inline constexpr std::uint32_t kFastPathLineShift = 5;
inline constexpr std::uint32_t kFastPathRamLines = 0x200000 >> kFastPathLineShift;

struct AccessFastPaths {
    // Not 0: loads go to their routine as the words below ask, and compiled MFC2 and CFC2 tell
    // the host of their moves.
    const std::uint8_t* loadsNoted;
    // kFastPathRamPages flags of RAM's 4 KiB pages, then one of the scratchpad; any flag but
    // storedRegistersNoted: a store into that page goes to its routine.
    const std::uint8_t* storePages;
    // Bit r: a load into general register r goes to its routine while loads are noted, and so
    // does a word store (SW) from r into a page that carries storedRegistersNoted.
    const std::uint32_t* notedRegisters;
    // While loads are noted, a word load goes to its routine when its instruction word's bit,
    // as loadFilterBit gives it, is set here, or when its page carries recordedPage.
    const std::uint32_t* loadFilter;
    std::uint32_t (*loadFilterBit)(std::uint32_t word);
    std::uint8_t recordedPage;
    std::uint8_t storedRegistersNoted;
    // A store into a RAM page that carries linesSaved goes to its routine unless the stamp of its
    // 32-byte line (kFastPathRamLines stamps, by RAM offset >> kFastPathLineShift) equals
    // *linesSavedStamp: the host has saved that line already.
    const std::uint32_t* lineStamps;
    const std::uint32_t* linesSavedStamp;
    std::uint8_t linesSaved;
};

inline constexpr std::uint32_t kLookupTableSlots = 0xA0000;
inline constexpr std::uint32_t kMaxPcHooks = 8;

struct RecompilerState {
    GuestRegisters registers;
    std::uint32_t tempReg;  // a loaded value whose register write is deferred
    std::uint32_t currPc;
    std::uint32_t nextPc;
    std::uint8_t loadDelayPending;  // 0: the next host load goes to tempReg; 0xFF: none
    std::uint32_t currentCycle;
    std::uint32_t targetCycle;
    std::uint32_t exitFlags;
    std::uint32_t lastPrintedCycleBits;
    std::uint32_t cyclesPerOp;
    CodeAddress rwWrapperEntry;
    Block* dispatcherBlock;
    Block* wrapperBlock;
    std::array<HostRoutine, kHostRoutineCount> hostRoutines;
    BlockCache* blockCache;
    compile_state* compileState;
    CodePool* codePool;
    CodeAddress endOfBlockEntry;
    CodeAddress interpreterEntry;
    CodeAddress loadDelayEntry;
    CodeAddress memsetEntry;
    CodeAddress getNextBlockEntry;
    CodeAddress lookupEntry;
    RecompilerOps ops;
    std::uint32_t mapCount;
    const MemoryMap* maps;  // the caller's array; it outlives the state
    std::intptr_t ramOffset;
    std::intptr_t biosOffset;
    std::intptr_t scratchpadOffset;
    std::intptr_t ioOffset;
    std::uint32_t options;
    RecompilerCounters counters;
    std::uint32_t currentFallbackReason;
    PcHookCallback pcHook;
    void* pcHookOpaque;
    std::array<std::uint32_t, kMaxPcHooks> hookedPcs;
    std::uint64_t hookCount;
    std::uint8_t executing;
    std::uint8_t lut32;
    std::uint8_t mirrorsMapped;
    BlockEntryGate* blockEntryGate;        // none: every entry asks the callback
    // The gate's pass records stand while their key is gateKeyBase plus their sign-extended pc
    // (gate_epoch.hpp); compiled code reads these, host code keeps them.
    std::uint64_t gateKeyBase;
    // What a record's calm key is matched against: gateKeyBase while the ring is calm, else
    // kGateClosedKeyBase (gate_epoch.hpp). Compiled code closes and opens it as well.
    std::uint64_t gateCalmKeyBase;
    std::uint64_t gateSeenVersion;
    std::uint64_t gateSeenGeneration;
    std::uint32_t gateEpoch;
    std::uint32_t* gateRing;  // the gate's ring entries; an empty ring's without a gate or ring
    // The pc of the last block entry, which the ring's lastPc receives whenever host code is
    // about to run: compiled code writes this word alone.
    std::uint32_t gateEntryPc;
    // The ring's last ra and its call word, which the ring receives with the entry word: after a
    // compiled call they are constants of its site, written here alone.
    std::uint32_t gateLastRa;
    std::uint32_t gateCallWord;
    // The gate's fields that follow from the ring, as compiled code keeps them.
    std::uint32_t gateCallRegisterOffset;  // callRegister's, in the state's register block
    std::uint32_t gateCallTarget;
    std::uint32_t gateTopRa;  // stopPcs[1]
    // The ra of the call compiled code entered last and left for the ring to take later
    // (gate_epoch.hpp), kGateNeverPc while there is none.
    std::uint32_t gatePendingRa;
    // The top's ra of the ring itself, which the pending call hides from gateTopRa; and
    // kGateNeverPc always, so that one 8-byte move takes the call back into both words above.
    std::uint32_t gateRingTopRa;
    std::uint32_t gateNoPendingRa;
    // The state offset of the pending call's ra's pass record, where its return looks first.
    std::uint32_t gatePendingRecord;
    // Per ring slot, the pass record of the ra that compiled code pushed there: where the return
    // to it looks first. Always some record: one that is not the ra's does not pass for it.
    std::array<const GatePassRecord*, kGateRingSlots> gateReturnRecords;
    const AccessFastPaths* fastPaths;      // none: maps with routines are served by them alone
    std::uint32_t loadsNoted;              // *fastPaths->loadsNoted as host code left it (host_words.hpp)
};

static_assert(offsetof(RecompilerState, tempReg) == EMU_LOAD_TEMP * 4);
static_assert(offsetof(RecompilerState, currPc) == EMU_PC_WORD * 4);
static_assert(sizeof(RecompilerState) % alignof(CodeAddress) == 0, "the lookup table follows the record");

}  // namespace psx::rec
