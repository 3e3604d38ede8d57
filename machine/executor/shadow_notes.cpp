/*
 * Carries precise vertex data alongside the integer words that guest code moves, by decoding each
 * instruction and updating the shadow. A payload starts at the GTE's screen-XY FIFO, enters a
 * register or memory word, and follows later word stores and loads. Before it leaves the GTE or a
 * register, the integer there must equal the value moved, so a changed word does not inherit old
 * precision. A move into control register 7 hands the payload's tail back to the GTE.
 */
#include "machine/executor/shadow_notes.hpp"

#include <algorithm>

#include "machine/core.hpp"

namespace psx {

namespace {

// Primary opcodes, from the top six bits of the word: 0x8C820000 >> 26 is 0x23, a word load, and
// rtOf gives register 2.
constexpr std::uint32_t kOpCop2 = 0x12, kOpLw = 0x23, kOpSw = 0x2B, kOpSwc2 = 0x3A;
// Opcodes below this one count as loads in noteShadowLoad, the unaligned LWL and LWR included.
constexpr std::uint32_t kFirstNonLoad = 0x27;
constexpr std::uint32_t kMoveFrom = 0, kControlFrom = 2, kControlTo = 6;
constexpr std::uint32_t kDepthCueControl = 7;
// The header's mask and the register tested here must name the same register.
static_assert(kShadowNotedControls == 1u << kDepthCueControl);

std::uint32_t rtOf(std::uint32_t word) { return (word >> 16) & 31; }

bool tracked(const PreciseShadow& shadow, std::uint32_t r) { return ((shadow.trackedRegisters() >> r) & 1) != 0; }

void clearIfTracked(PreciseShadow& shadow, std::uint32_t r) {
    if (tracked(shadow, r)) shadow.clearRegister(r);
}

// The projected vertex of screen-XY register 12-15 (15 reads as 14), when it still holds value.
std::optional<PrecisePayload> projectedPayload(Core& core, std::uint32_t r, std::uint32_t value) {
    // Registers 12 to 14 map to slots 0 to 2, and 15 also gives slot 2. The range test must come
    // first, since r - 12 would wrap for smaller numbers.
    if (core.gte == nullptr || r < 12 || r > 15) return std::nullopt;
    const ProjectedVertex vertex = core.gte->projected(std::min(r, 14u) - 12);
    if (vertex.screenXY != value) return std::nullopt;
    return PrecisePayload{.x = vertex.x,
                          .y = vertex.y,
                          .depth = vertex.depth,
                          .depthOffset = vertex.depthOffset,
                          .extra = vertex.extra,
                          .provenance = guestProvenance(core),
                          .tail = {}};
}

}  // namespace

void noteShadowCop2Transfer(Core& core, std::uint32_t word, std::uint32_t value) {
    if ((word >> 26) != kOpCop2) return;
    const std::uint32_t rs = (word >> 21) & 31, rt = rtOf(word), rd = (word >> 11) & 31;
    PreciseShadow& shadow = core.preciseShadow;
    // Handled before the enabled test, so that with the shadow off the GTE's companion is cleared
    // and does not outlive the register value it belonged to.
    if (rs == kControlTo && rd == kDepthCueControl) {
        const PreciseRecord* record = shadow.enabled() ? shadow.trackedRecord(rt) : nullptr;
        if (core.gte != nullptr) {
            if (record != nullptr && record->value == value)
                core.gte->setControl7Companion(std::span<const std::uint8_t, GtePort::kCompanionBytes>(record->payload.tail));
            else
                core.gte->clearControl7Companion();
        }
        shadow.clearProbeResult();
        return;
    }
    if (!shadow.enabled()) return;
    if (rs == kMoveFrom) {
        if (std::optional<PrecisePayload> payload = projectedPayload(core, rd, value)) {
            shadow.setRegister(rt, value, *payload);
            return;
        }
        // The move has overwritten rt with something that is no known vertex, so its former record
        // must go.
        clearIfTracked(shadow, rt);
    } else if (rs == kControlFrom) {
        clearIfTracked(shadow, rt);
    }
}

void noteShadowStore(Core& core, std::uint32_t word, std::uint32_t address, std::uint32_t value) {
    PreciseShadow& shadow = core.preciseShadow;
    if (!shadow.enabled()) return;
    const std::uint32_t op = word >> 26, rt = rtOf(word);
    // For SWC2, rt names a GTE data register, so the payload comes from the FIFO and not from a
    // tracked CPU register.
    if (op == kOpSwc2) {
        if (std::optional<PrecisePayload> payload = projectedPayload(core, rt, value))
            shadow.setWord(address, value, *payload);
        return;
    }
    if (op != kOpSw) return;
    const PreciseRecord* record = shadow.trackedRecord(rt);
    if (record == nullptr || record->value != value) return;
    const ProbeResult& probe = shadow.probeResult();
    const bool derived = ((shadow.derivedRegisters() >> rt) & 1) != 0;
    // The probe's adjustment applies only to a derived register whose payload has the probe's key
    // as its provenance; key 0 matches nothing.
    if (derived && probe.key != 0 && probe.key == record->payload.provenance) {
        shadow.setWord(address, value, shadow.applyProbe(record->payload));
    } else {
        shadow.setWord(address, value, record->payload);
    }
}

void noteShadowLoad(Core& core, std::uint32_t word, std::uint32_t address, std::uint32_t value) {
    PreciseShadow& shadow = core.preciseShadow;
    if (!shadow.enabled()) return;
    const std::uint32_t op = word >> 26, rt = rtOf(word);
    if (op >= kFirstNonLoad) return;
    // A narrower or unaligned load replaces or merges rt without carrying a whole vertex word.
    if (op != kOpLw) {
        clearIfTracked(shadow, rt);
        return;
    }
    // Runs before the register 0 test, so a load whose result is discarded can still feed the
    // probe.
    if ((shadow.probeFilter() & PreciseShadow::probeFilterBit(word)) != 0)
        shadow.runLoadProbe({.entryPc = guestProvenance(core), .instructionWord = word, .loadedValue = value});
    if (rt == 0) return;
    // With neither a tracked register nor a valid word there is nothing to carry or replace. A
    // tracked register goes on regardless, because its old record no longer fits the loaded value.
    if (!tracked(shadow, rt)) {
        const std::uint32_t index = PreciseShadow::wordIndex(address);
        if (index == PreciseShadow::kNoWord || !shadow.wordValid(index)) return;
    }
    shadow.loadRegister(rt, shadow.lookup(address, value), value);
}

}  // namespace psx
