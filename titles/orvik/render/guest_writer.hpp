#pragma once
// The one path by which the native renderers read and write guest memory: stores land exactly
// where the game's own draw code would put them, and a projected vertex word carries its float
// companion in the Core's precise shadow, tagged with the native routine that wrote it.

#include <cstdint>
#include <span>

#include "machine/host_pointer.hpp"
#include "titles/orvik/render/vertex_companion.hpp"

namespace orvik {

class EmitMemory;

// A word of a run that carries a companion, by its place in the run.
struct RunCompanion {
    std::uint32_t index = 0;
    VertexCompanion companion;
};

// Reads go to the overlay's ranges first when there is one, else to the Core; with an overlay
// every write goes to its ranges and none to the Core. Every writer of the renderers has none.
class GuestWriter {
public:
    explicit GuestWriter(psx::Core& core, EmitMemory* overlay = nullptr) : core_(&core), overlay_(overlay) {}

    psx::Core& core() const { return *core_; }

    // Inline: the passes read their guest words one at a time, many per vertex.
    std::uint32_t readWord(std::uint32_t address) const {
        return overlay_ == nullptr ? psx::loadGuestValue<std::uint32_t>(*core_, address) : readOverlayWord(address);
    }
    std::uint8_t readByte(std::uint32_t address) const {
        return overlay_ == nullptr ? psx::loadGuestValue<std::uint8_t>(*core_, address) : readOverlayByte(address);
    }
    // The Core's own read; size is 1, 2 or 4 and out receives the value zero-extended.
    void readGuest(std::uint32_t address, std::uint32_t& out, std::uint32_t size) const;
    void readWords(std::uint32_t address, std::span<std::uint32_t> out) const;
    // The companion of each word that still holds the value it was written with.
    void readShadows(std::uint32_t address, std::span<ShadowRecord> out) const;
    // The tag shared by every recorded word of the run; 0 when none is recorded or two differ,
    // and always 0 with an overlay.
    std::uint32_t sharedShadowTag(std::uint32_t address, std::span<const std::uint32_t> words) const;

    // size is 1, 2 or 4. A plain store leaves the touched words without a companion.
    void write(std::uint32_t address, std::uint32_t value, std::uint32_t size) const;
    void write8(std::uint32_t address, std::uint8_t value) const { write(address, value, 1); }
    void write16(std::uint32_t address, std::uint16_t value) const { write(address, value, 2); }
    void write32(std::uint32_t address, std::uint32_t value) const { write(address, value, 4); }
    void writeShadowed(std::uint32_t address, std::uint32_t value, const VertexCompanion& companion) const;
    // Consecutive words from address as a write32 of each would leave them, the listed ones (in
    // rising order) as writeShadowed would; the Core takes the run in one store when it can.
    void writeRun(std::uint32_t address, std::span<const std::uint32_t> words,
                  std::span<const RunCompanion> companions = {}) const;
    // Consecutive halfwords as a write16 of each would leave them.
    void writeRun(std::uint32_t address, std::span<const std::uint16_t> halfwords) const;

    // Links first..last after the tail of the {tail, head} chain block; returns the previous
    // tail, 0 for a chain that was empty.
    std::uint32_t appendToChain(std::uint32_t block, std::uint32_t first, std::uint32_t last) const;
    // Points the 24-bit link of the packet at `packet` to `next`, keeping its length byte.
    void setLink(std::uint32_t packet, std::uint32_t next) const;

private:
    std::uint32_t readOverlayWord(std::uint32_t address) const;
    std::uint8_t readOverlayByte(std::uint32_t address) const;

    psx::Core* core_;
    EmitMemory* overlay_;
};

// The packet becomes the tail of the {tail, head} block whose address the list word holds.
// Returns the block in the low and the previous tail in the high 32 bits.
std::uint64_t linkOverlayPacket(const GuestWriter& writer, std::uint32_t listWord, std::uint32_t packet);

}  // namespace orvik
