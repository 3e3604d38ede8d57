#include "titles/orvik/render/packet_layers.hpp"

#include <algorithm>
#include <bit>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "titles/orvik/render/draw_list_cycle.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/packet_chain.hpp"
#include "titles/orvik/session.hpp"

namespace orvik {

namespace {

bool holds(const std::vector<std::uint32_t>& sorted, std::uint32_t key) {
    const auto found = std::lower_bound(sorted.begin(), sorted.end(), key);
    return found != sorted.end() && *found == key;
}

}  // namespace

void appendChainPackets(std::vector<std::uint32_t>& list, const GuestWriter& writer, std::uint32_t first,
                        std::uint32_t last) {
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
    if (Session::of(core).screen.cropWindowValid()) crop_.collecting.push_back(guestWordAddress(packet));
}

void PacketLayers::collectCropChain(psx::Core& core, const GuestWriter& writer, std::uint32_t first,
                                    std::uint32_t last) {
    if (Session::of(core).screen.cropWindowValid()) appendChainPackets(crop_.collecting, writer, first, last);
}

void PacketLayers::collectGlyphChain(const GuestWriter& writer, std::uint32_t first, std::uint32_t last) {
    appendChainPackets(glyphs_[0].collecting, writer, first, last);
}

void PacketLayers::addGlyphPacket(std::uint32_t packet, std::uint8_t layer) {
    if (layer >= kGlyphLayerCount) {
        // The first refusal and then every power of two, so a native that keeps asking is seen
        // without flooding the log.
        if (std::has_single_bit(++glyphRefusals_))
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
        layer.published.swap(layer.collecting);
    }
    layer.collecting.clear();
    std::sort(layer.published.begin(), layer.published.end());
}

void PacketLayers::publish(bool wholeFrameUi) {
    if (!hold_) wholeFrameUi_ = wholeFrameUi;
    publishLayer(crop_);
    for (Layer& layer : glyphs_) publishLayer(layer);
    hold_ = false;
}

bool PacketLayers::contains(std::uint32_t packetAddress) const {
    return wholeFrameUi_ || holds(crop_.published, guestWordAddress(packetAddress));
}

std::uint16_t PacketLayers::classify(std::uint32_t packetAddress) const {
    const std::uint32_t key = guestWordAddress(packetAddress);
    for (std::size_t i = 0; i < glyphs_.size(); ++i)
        if (holds(glyphs_[i].published, key)) return static_cast<std::uint16_t>(psx::game::kOutlineText | i);
    return 0;
}

}  // namespace orvik
