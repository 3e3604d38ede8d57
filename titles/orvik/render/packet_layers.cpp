/*
 * Gathers packet keys per layer while a frame is drawn and turns them into a per-word bit table on
 * publish. The collect and add methods touch only the collecting lists, so contains and classify
 * keep answering from the last publish. The published lists are kept beside the table because they
 * tell markPublished which bits to clear next time.
 */
#include "titles/orvik/render/packet_layers.hpp"

#include <algorithm>
#include <bit>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/render/draw_list_cycle.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/packet_chain.hpp"
#include "titles/orvik/session.hpp"
#include "titles/runtime/widescreen_projection.hpp"

namespace orvik {

namespace {

constexpr std::uint8_t kCropBit = 1;

}  // namespace

void appendChainPackets(std::vector<std::uint32_t>& list, const GuestWriter& writer, std::uint32_t first,
                        std::uint32_t last) {
    // Packets are appended during the walk, so those met before a circle is found stay in the
    // list.
    const std::optional<std::uint32_t> circle =
        walkPacketChain(writer, first, last, [&list](std::uint32_t packet) { list.push_back(guestWordAddress(packet)); });
    if (circle)
        reportChainCycle(writer.core(), *circle, "render/packet_layers:appendChainPackets",
                         vantor::log::safe_format("the packet chain from 0x{:08X} to 0x{:08X} returns to 0x{:08X}",
                                                  first, last, *circle));
}

bool FullScreenUiTest::matches(psx::Core& core) const {
    if (values.empty()) return false;
    return std::ranges::find(values, core.read32(word)) != values.end();
}

void PacketLayers::collectCropPacket(psx::Core& core, std::uint32_t packet) {
    if (psx::game::projectionOf(core).cropWindowValid()) crop_.collecting.push_back(guestWordAddress(packet));
}

void PacketLayers::collectCropChain(psx::Core& core, const GuestWriter& writer, std::uint32_t first,
                                    std::uint32_t last) {
    // Tested once, before the walk; without a valid window the chain is not read at all.
    if (psx::game::projectionOf(core).cropWindowValid()) appendChainPackets(crop_.collecting, writer, first, last);
}

void PacketLayers::collectGlyphChain(const GuestWriter& writer, std::uint32_t first, std::uint32_t last) {
    appendChainPackets(glyphs_[0].collecting, writer, first, last);
}

void PacketLayers::addGlyphPacket(std::uint32_t packet, std::uint8_t layer) {
    if (layer >= kGlyphLayerCount) {
        if (vantor::log::dueToLog(glyphRefusals_))
            vantor::log::logf(vantor::log::kError, "render", "glyph layer {} of packet 0x{:08X} refused ({} so far)",
                              layer, packet, glyphRefusals_);
        return;
    }
    glyphs_[layer].collecting.push_back(guestWordAddress(packet));
}

void PacketLayers::publishLayer(Layer& layer) const {
    if (hold_) {
        layer.published.insert(layer.published.end(), layer.collecting.begin(), layer.collecting.end());
    } else {
        // After the swap, collecting holds the previous publish's keys, which the clear below
        // drops while keeping the buffer for reuse.
        layer.published.swap(layer.collecting);
    }
    layer.collecting.clear();
}

// Visits the published keys rather than the whole table. A key listed twice does no harm, as
// setting or clearing a bit again changes nothing.
void PacketLayers::markPublished(bool set) {
    const auto mark = [this, set](const Layer& layer, std::uint8_t bit) {
        for (const std::uint32_t key : layer.published) {
            std::uint8_t& bits = publishedLayers_[key >> 2];
            bits = set ? bits | bit : bits & ~bit;
        }
    };
    mark(crop_, kCropBit);
    // Glyph layers 0 to 3 take bits 2, 4, 8 and 16.
    for (std::size_t i = 0; i < glyphs_.size(); ++i) mark(glyphs_[i], static_cast<std::uint8_t>(kCropBit << (1 + i)));
}

void PacketLayers::publish(bool wholeFrameUi) {
    if (!hold_) wholeFrameUi_ = wholeFrameUi;
    // The old bits must go while the lists still name the old keys; after publishLayer those keys
    // may be gone and their bits would stay set.
    markPublished(false);
    publishLayer(crop_);
    for (Layer& layer : glyphs_) publishLayer(layer);
    markPublished(true);
    // Cleared last because publishLayer reads it; a hold lasts for one publish.
    hold_ = false;
}

bool PacketLayers::contains(std::uint32_t packetAddress) const {
    return wholeFrameUi_ || (publishedLayers_[guestWordAddress(packetAddress) >> 2] & kCropBit) != 0;
}

std::uint16_t PacketLayers::classify(std::uint32_t packetAddress) const {
    // The shift drops the crop bit, and the lowest remaining bit wins: bits 13 (crop, glyph layers
    // 1 and 2) become 6, which answers layer 1.
    const std::uint32_t glyphBits = publishedLayers_[guestWordAddress(packetAddress) >> 2] >> 1;
    if (glyphBits == 0) return 0;
    return static_cast<std::uint16_t>(psx::game::kOutlineText | std::countr_zero(glyphBits));
}

}  // namespace orvik
