/*
 * Links packets into the guest overlay list and reports them to the session's packet layers, one
 * at a time or as the chain a text routine has added.
 */
#include "titles/orvik/overlay_link_natives.hpp"

#include <algorithm>

#include "hle/guest_dispatch.hpp"
#include "machine/core.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/session.hpp"

namespace orvik {

void overlayLinkNative(psx::Core& core, const OverlayLinkRecord& record) {
    const std::uint32_t packet = core.regs[psx::kRegA0];
    const GuestWriter writer(core);
    const std::uint64_t linked = linkOverlayPacket(writer, record.listCell, packet);
    // The result carries the old tail in its high half and the block in its low half.
    const auto tail = static_cast<std::uint32_t>(linked >> 32);
    core.regs[psx::kRegV1] = static_cast<std::uint32_t>(linked);
    core.regs[psx::kRegAt] = tail;
    if (tail != 0) core.regs[psx::kRegA0] = packet >> 16;
    // Only a packet from a caller not in the known list is collected here.
    if (std::ranges::find(record.knownCallers, core.regs[psx::kRegRa]) == record.knownCallers.end())
        Session::of(core).packetLayers.collectCropPacket(core, packet);
}

void textRoutineNative(psx::Core& core, const OverlayLinkRecord& record, std::uint32_t routine) {
    const GuestWriter writer(core);
    // Cursor and tail are read before the routine runs: its packets start at the old cursor, and
    // an unchanged tail means it linked none.
    const std::uint32_t first = writer.readWord(record.cursorCell);
    const std::uint32_t block = writer.readWord(record.listCell);
    const std::uint32_t before = writer.readWord(block);
    psx::hle::callOriginalGuest(core, routine);
    const std::uint32_t after = writer.readWord(block);
    if (after == before) return;
    PacketLayers& layers = Session::of(core).packetLayers;
    layers.collectCropChain(core, writer, first, after);
    layers.collectGlyphChain(writer, first, after);
}

}  // namespace orvik
