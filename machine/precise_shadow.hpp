#pragma once
// High-precision vertex shadow: beside a guest word or CPU register that holds a projected
// vertex, the unrounded projection and the guest function that produced it, so that geometry
// can be drawn above the native resolution. A record is trusted only while its word or
// register still holds the value it was made for, so guest code that overwrites a word behind
// the shadow's back never yields a stale record. Every change is saved into the undo log while
// a redraw scope is open, so its rollback restores the shadow together with guest RAM.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "machine/ram_undo_log.hpp"

namespace psx {

class Core;

// The unrounded projection of one vertex as its producer made it. The shadow reads only the
// depth and the depth offset; the rest belongs to the producers and is carried unchanged.
struct PrecisePayload {
    float x = 0;
    float y = 0;
    float depth = 0;  // never below 0
    float depthOffset = 0;
    float extra = 0;                    // the producer's fifth projection value
    std::uint32_t provenance = 0;       // entry pc of the function that produced the vertex
    std::array<std::uint8_t, 20> tail{};  // the producer's companion bytes
};
static_assert(sizeof(PrecisePayload) == 44, "the payload is 44 bytes");

struct PreciseRecord {
    std::uint32_t value = 0;  // the word the record was made for
    PrecisePayload payload;
};
static_assert(sizeof(PreciseRecord) == 48, "a record is saved as 48 bytes");

// Lets a guest variable, loaded by one instruction of one function, shift the depth of the
// vertices that function produces.
struct LoadProbe {
    std::uint32_t entryPc = 0;
    std::uint32_t instructionWord = 0;
    std::int32_t (*callback)(std::uint32_t loadedValue) = nullptr;
    float factor = 0;
};

// A word load seen by the executor, offered to the probes.
struct ProbeLoad {
    std::uint32_t entryPc = 0;
    std::uint32_t instructionWord = 0;
    std::uint32_t loadedValue = 0;
};

// How the record render path treats the depth of the primitives one native writes: the native's
// entry, one of the render path's depth treatments and a bias added to the primitive's depth.
struct DepthPlaneHint {
    std::uint32_t writerEntry = 0;
    std::uint8_t mode = 0;
    float bias = 0;

    bool operator==(const DepthPlaneHint&) const = default;
};

struct ProbeResult {
    std::uint32_t key = 0;  // entry pc of the probe that fired last; 0 = none
    std::int32_t result = 0;
    float factor = 0;
};

class PreciseShadow {
public:
    static constexpr std::uint32_t kWordCount = 0x80100;  // RAM words, then scratchpad words
    static constexpr std::uint32_t kNoWord = 0xFFFFFFFF;
    static constexpr std::uint32_t kRegisterCount = 32;
    // Word records are counted by pages of 4 KiB: RAM's 512, then the scratchpad's one.
    static constexpr std::uint32_t kPageWordShift = 10;
    static constexpr std::uint32_t kPageCount = (kWordCount >> kPageWordShift) + 1;

    // Word index of a RAM address (any mirror, any segment) or a scratchpad address; kNoWord
    // for every other address.
    static constexpr std::uint32_t wordIndex(std::uint32_t address) {
        if ((address & 0x1F800000) == 0) return (address >> 2) & 0x7FFFF;
        const std::uint32_t scratchpadOffset = (address & 0x1FFFFFFF) - 0x1F800000;
        return scratchpadOffset < 0x400 ? 0x80000 + (scratchpadOffset >> 2) : kNoWord;
    }
    // The probe-filter bit that a load of this instruction word tests.
    static constexpr std::uint32_t probeFilterBit(std::uint32_t instructionWord) {
        return 1u << ((instructionWord ^ (instructionWord >> 16)) & 31);
    }

    // Back to the power-on state: disabled, no tables, no records, no probes, saving into
    // undoLog. Only together with a reset of that log, whose saved spans may point into the
    // tables released here.
    void reset(cpu::RamUndoLog& undoLog);

    bool enabled() const { return enabled_; }
    // Switching untracks every register; switching off discards every word record, and no
    // rollback of a level open at the time brings a record back.
    void setEnabled(bool on);

    // Word records. The tables exist from the first record or kept range of an enabled shadow.
    bool hasTables() const { return tables_ != nullptr; }
    bool wordValid(std::uint32_t index) const {
        return tables_ != nullptr && index < kWordCount && ((tables_->validBits[index / 64] >> (index % 64)) & 1) != 0;
    }
    // Inline, so that a payload its caller assembles goes straight into the record rather than
    // through a copy whose wide loads would wait on the caller's narrower stores.
    void setWord(std::uint32_t address, std::uint32_t value, const PrecisePayload& payload) {
        const std::uint32_t index = wordIndex(address);
        if (index == kNoWord || !enabled_) return;
        PreciseRecord& record = openRecord(index);
        record.value = value;
        record.payload = payload;
    }
    void clearWord(std::uint32_t index);
    // Every word that [address, address + length) touches.
    void clearRange(std::uint32_t address, std::uint32_t length);
    // The word's payload while the word still holds value.
    std::optional<PrecisePayload> lookup(std::uint32_t address, std::uint32_t value) const {
        const std::uint32_t index = wordIndex(address);
        if (!wordValid(index)) return std::nullopt;
        const PreciseRecord& record = tables_->records[index];
        if (record.value != value) return std::nullopt;
        return record.payload;
    }
    // Marks by `bit` in the lent flags, one byte a page, every page that has held a word record
    // since the tables came, as the record is made, for code that moves words without asking the
    // shadow: no word of an unmarked page has a record. The marks go with the tables; a reset
    // keeps the lending. Flags lent later take the place of these.
    void lendPageFlags(std::uint8_t* flags, std::uint8_t bit);
    // Ends the lending of these flags; nothing when others have taken their place.
    void takeBackPageFlags(const std::uint8_t* flags);

    // Register records (r0-r31; r0 never has one).
    std::uint32_t trackedRegisters() const { return registers_.tracked; }
    // Registers whose record came from memory by a word load.
    std::uint32_t derivedRegisters() const { return registers_.derived; }
    // The tracked mask itself, for code that reads it as it changes.
    const std::uint32_t* trackedRegistersWord() const { return &registers_.tracked; }
    // The record of a tracked register, else null.
    const PreciseRecord* trackedRecord(std::uint32_t r) const;
    void setRegister(std::uint32_t r, std::uint32_t value, const PrecisePayload& payload);
    void clearRegister(std::uint32_t r);
    // A word load into r: it takes the record found for the loaded word, or loses its own.
    void loadRegister(std::uint32_t r, const std::optional<PrecisePayload>& found, std::uint32_t value);

    // Load probes; one per function entry pc.
    void addLoadProbe(const LoadProbe& probe);
    std::uint32_t probeFilter() const { return probeFilter_; }
    const std::uint32_t* probeFilterWord() const { return &probeFilter_; }
    void runLoadProbe(const ProbeLoad& load);
    void clearProbeResult();
    const ProbeResult& probeResult() const { return probeResult_; }
    // A copy of payload with its depth shifted by the last probe result.
    PrecisePayload applyProbe(const PrecisePayload& payload) const;

    // At most one hint per writer entry: a second one for the same entry is dropped (false).
    bool addDepthPlaneHint(const DepthPlaneHint& hint);
    std::span<const DepthPlaneHint> depthPlaneHints() const { return depthPlaneHints_; }

    // The shadow's part of a kept span: the records and valid bits of its words survive the
    // rollback of the newest undo level.
    void keepRange(std::uint32_t address, std::uint32_t length);

private:
    static constexpr std::uint32_t kGroupCount = kWordCount / 64;

    struct Tables {
        std::array<std::uint64_t, kGroupCount> validBits;
        std::array<std::uint32_t, kGroupCount> groupStamps;  // undo stamp of each group's last save
        std::array<PreciseRecord, kWordCount> records;
    };
    struct FreeTables {
        void operator()(Tables* tables) const;
    };
    // Saved whole, masks included.
    struct RegisterTable {
        std::uint32_t tracked = 0;
        std::uint32_t derived = 0;
        std::array<PreciseRecord, kRegisterCount> records{};
    };

    Tables& tables();
    // The word's record, saved for an open undo level and marked valid, for its caller to fill.
    PreciseRecord& openRecord(std::uint32_t index);
    bool recordable(std::uint32_t r) const { return enabled_ && r != 0 && r < kRegisterCount; }
    bool undoOpen() const { return undoLog_ != nullptr && undoLog_->levelOpen(); }
    void save(void* bytes, std::uint32_t length);
    void saveOncePerLevel(std::uint32_t& savedAt, void* bytes, std::uint32_t length);
    void saveGroup(std::uint32_t index);
    void recordPage(std::uint32_t index);
    void forgetPages();

    cpu::RamUndoLog* undoLog_ = nullptr;
    bool enabled_ = false;
    std::unique_ptr<Tables, FreeTables> tables_;
    std::array<std::uint8_t, kPageCount> recordedPages_{};
    std::uint8_t* lentFlags_ = nullptr;
    std::uint8_t lentBit_ = 0;
    RegisterTable registers_;
    std::uint32_t registerStamp_ = 0;
    std::vector<LoadProbe> probes_;
    std::uint32_t probeFilter_ = 0;
    ProbeResult probeResult_;
    std::uint32_t probeStamp_ = 0;
    std::vector<DepthPlaneHint> depthPlaneHints_;
};

// Entry pc of the guest function that is running, for the payloads that guest code produces:
// the top of the dispatch ring, 0 when the ring is empty. Native routines name themselves with
// the Core's dispatch pc instead.
std::uint32_t guestProvenance(const Core& core);

// Declares a guest span (address | length << 32) kept by the newest undo level (nothing while
// none is open): stores into it survive the rollback and drop recompiled code as usual. A span
// that is not wholly RAM or wholly scratchpad is a broken invariant and ends the process.
void keepSpan(Core& core, std::uint64_t span);

}  // namespace psx
