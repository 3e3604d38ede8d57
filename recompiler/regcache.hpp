#pragma once
// Which host register holds which emulated register while one block is compiled. Every decision
// is taken at compile time and emitted as plain loads, stores, moves and extensions into the
// block; the generated code itself knows nothing of the cache.
//
// Emulated registers are named by their word index in the state record (0-31 general, EMU_LO,
// EMU_HI, EMU_LOAD_TEMP, EMU_PC_WORD), so that the n-th register always lives at word n.
//
// The cache manages V0..V5 and R1, R2 in that order; V6 (state pointer) and R0 (cycle counter)
// never enter it. Emulated registers are placed from V0 upwards and temporaries from R2
// downwards, so scratch values sit in caller-saved registers and guest values survive calls.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "recompiler/emit/generator.hpp"
#include "recompiler/state.hpp"

namespace psx::rec {

namespace regcache {

// Extension requests and reports: bit 0 sign-extended, bit 1 zero-extended to 64 bits. Both bits
// in a request accept either form; none means the upper half does not matter.
inline constexpr std::uint8_t WANT_SEXT = 1;
inline constexpr std::uint8_t WANT_ZEXT = 2;

enum class Priority : std::uint8_t {
    Scratch = 0,          // free
    ScratchConstant = 1,  // free, still holds `value`
    GuestZero = 2,        // holds general register 0
    Clean = 3,            // a copy of the state record's word
    Modified = 4,         // newer than the state record
};

inline constexpr std::size_t kEntryCount = 8;
inline constexpr std::array<emit::Reg, kEntryCount> kManaged{emit::V0, emit::V1, emit::V2, emit::V3,
                                                           emit::V4, emit::V5, emit::R1, emit::R2};

struct Entry {
    bool used = false;    // taken by the opcode being emitted
    bool output = false;  // written by the opcode that took it last
    bool extend = false;  // extension once the writing opcode is done
    bool extended = false;
    bool zeroExtend = false;
    bool zeroExtended = false;
    bool locked = false;  // carries the next pc; never handed out as an output mapping
    std::int16_t emulated = -1;
    std::uintptr_t value = 0;  // while ScratchConstant
    Priority priority = Priority::Scratch;

    bool mappedTo(std::int32_t n) const { return priority >= Priority::GuestZero && emulated == n; }
    bool dirty() const { return priority == Priority::Modified; }
    bool operator==(const Entry&) const = default;
};

using Snapshot = std::array<Entry, kEntryCount>;

// The guest register each entry holds at a loop's head, -1 for none.
using Kept = std::array<std::int16_t, kEntryCount>;
inline constexpr Kept kNothingKept{-1, -1, -1, -1, -1, -1, -1, -1};
// The entries a loop's registers go to: V1 up, clear of V0 (the next pc of exits) and of R1 and
// R2 (the temporaries, and R2 the gate's scratch on a back-edge).
inline constexpr std::array<std::size_t, 4> kKeptEntries{1, 2, 3, 4};

}  // namespace regcache

class RegisterCache {
public:
    // Counted as the recompiler's own memory.
    static RegisterCache* create();
    static void destroy(RegisterCache* cache);

    // Starts a block: nothing used, nothing mapped; later operations emit into `generator`.
    void begin(emit::Generator& generator);

    // Allocation fails (none) when every entry is used or locked; the failure is reported on
    // standard error.
    std::optional<emit::Reg> acquireInput(std::uint32_t n, std::uint8_t extension);
    std::optional<emit::Reg> acquireOutput(std::uint32_t n, std::uint8_t extension);
    std::optional<emit::Reg> acquireTemp();
    std::optional<emit::Reg> acquireConstant(std::uintptr_t value);
    void release(emit::Reg reg);
    void releaseAll();

    // Sync points: dirty entries are stored (and become clean with writeBackAll).
    void writeBackAll();
    void storeBackAll();
    void writeBackIfCached(std::uint32_t n, bool unload);
    void discardIfCached(std::uint32_t n);
    // `reg` becomes the output of n without a copy; its old register is stored when dirty. A
    // locked `reg` keeps the next pc: n then gets a register of its own holding a copy of it.
    // Answers n's register (none when that allocation fails).
    std::optional<emit::Reg> rebindOutput(emit::Reg reg, std::uint32_t n, bool discard);
    void forgetAll();

    regcache::Snapshot snapshot() const { return entries_; }
    void restore(const regcache::Snapshot& snapshot) { entries_ = snapshot; }

    // At a loop's head and its back-edges: every entry that does not hold what the head keeps
    // there is stored when dirty and forgotten, each kept register not in its entry is loaded
    // there, and the cache takes the kept ones as modified, of no known extension, so that every
    // way into the head leaves it as the head believes. A locked entry stays as it is.
    void enterKept(const regcache::Kept& kept);

    void markLive();
    bool hasDirty() const;

    // Block exits: the next pc goes to V0, which stays locked for the exit.
    void loadImmediate(emit::Reg reg, std::uint32_t blockPc, std::uint32_t value);
    void setNextPcImmediate(std::uint32_t blockPc, std::uint32_t value);
    // V0 is locked for a next pc that only the exit's ways to the dispatcher load.
    void reserveNextPc();
    void setNextPcRegister(std::uint32_t n);
    // At the entry of a block that receives its pc in V0.
    void preloadPc();

    std::uint8_t inputExtension(emit::Reg reg) const;
    void setOutputExtension(emit::Reg reg, std::uint8_t extension);

    const regcache::Entry& entry(emit::Reg reg) const { return entries_[indexOf(reg)]; }

private:
    using Entry = regcache::Entry;

    static std::size_t indexOf(emit::Reg reg);
    static emit::Address word(std::uint32_t n);

    std::optional<std::size_t> mapped(std::uint32_t n, bool includeLocked) const;
    template <typename Order>
    std::optional<std::size_t> choose(const Order& order) const;
    std::optional<std::size_t> chooseForRegister() const;

    void storeIfDirty(std::size_t index);
    void markCleanAfterStore(std::size_t index);
    void forget(std::size_t index);
    void unload(std::size_t index);
    void loadWord(std::size_t index, std::uint32_t n, bool zeroExtend);
    void fixExtension(std::size_t index, std::uint8_t extension);

    emit::Generator* out_ = nullptr;
    regcache::Snapshot entries_{};
};

}  // namespace psx::rec
