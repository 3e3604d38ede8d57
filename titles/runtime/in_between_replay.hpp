#pragma once
// What the frame presenter and the rest of the machine ask of a title's in-between replay: the
// replay keeps a short ring of replayed intervals, each filed under the drawing record that ended
// it, and makes the in-between records of an interval on demand.

#include <cstdint>
#include <optional>
#include <span>

#include "gpu/record/frame_record.hpp"

namespace psx {
class Core;
}

namespace psx::game {

class InBetweenReplay {
public:
    virtual ~InBetweenReplay() = default;
    // A drawing record with this sequence number was committed.
    virtual void noteRecord(Core& core, std::uint64_t sequence, bool draws) = 0;
    // Whether in-betweens were made for the record with this sequence number.
    virtual bool hasInBetweens(std::uint64_t sequence) const = 0;
    // Whether the current record's in-betweens were replayed from exactly that previous record
    // over exactly that many fields.
    virtual bool matchesInterval(std::uint64_t current, std::uint64_t previous, std::int32_t fields) const = 0;
    // In-between k (1 ≤ k < its count) between the two records; null when refused or out of range.
    // The presenter marks the record's text, as it does a committed record's.
    virtual gpu::FrameRecord* inBetween(const gpu::FrameRecord& current, const gpu::FrameRecord& previous,
                                        std::int32_t k, std::span<const std::uint16_t> vram) = 0;
    // A loaded machine state moved the game elsewhere: every replayed interval is forgotten, also
    // those filed under sequence numbers the loaded records may number again.
    virtual void machineStateLoaded() = 0;
    // The fraction of the frame interval the draw section is being replayed at; none outside a
    // replay.
    virtual std::optional<float> replayT() const = 0;
};

}  // namespace psx::game
