#pragma once
// The two questions the presenter asks of every recorded packet and only the title's code can
// answer: is it part of the 2D interface kept in the crop window, and is it a text glyph the
// outline font redraws (and in which font). The natives collect packet keys while a frame is
// drawn; a publish makes what was collected the answer until the next publish.
//
// A key is a packet's main-RAM word offset, so every segment's address of a packet finds it.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "titles/runtime/crop_ui_layers.hpp"
#include "titles/runtime/outline_font.hpp"

namespace psx {
class Core;
}

namespace orvik {

class GuestWriter;

// A title's test for a frame that is all interface: the word holds one of the values. An empty
// set never matches.
struct FullScreenUiTest {
    std::uint32_t word = 0;
    std::span<const std::uint32_t> values;

    bool matches(psx::Core& core) const;
};

// Appends the key of every packet from first along the links up to last. A chain that never
// reaches last ends at a link of 0 or 0xFFFFFF, or, when it runs in a circle, where the circle is
// found; a circle is reported as a draw-list fault.
void appendChainPackets(std::vector<std::uint32_t>& list, const GuestWriter& writer, std::uint32_t first,
                        std::uint32_t last);

class PacketLayers final : public psx::game::CropUiLayers, public psx::game::OutlineGlyphs {
public:
    static constexpr std::size_t kGlyphLayerCount = 4;

    // The crop layer collects only while the session's crop window is valid.
    void collectCropPacket(psx::Core& core, std::uint32_t packet);
    void collectCropChain(psx::Core& core, const GuestWriter& writer, std::uint32_t first, std::uint32_t last);
    // Into glyph layer 0, whatever the crop window.
    void collectGlyphChain(const GuestWriter& writer, std::uint32_t first, std::uint32_t last);
    // A layer above 3 is refused with a (throttled) error line and nothing is appended; one bad
    // packet must not end the session.
    void addGlyphPacket(std::uint32_t packet, std::uint8_t layer);
    // The next publish adds to what is published instead of replacing it.
    void holdNextPublish() { hold_ = true; }

    void publish(bool wholeFrameUi);

    bool contains(std::uint32_t packetAddress) const override;
    // 0x100 | the first glyph layer holding the packet, 0 when none does.
    std::uint16_t classify(std::uint32_t packetAddress) const override;

    const std::vector<std::uint32_t>& collectingCrop() const { return crop_.collecting; }
    const std::vector<std::uint32_t>& collectingGlyphs(std::size_t layer) const {
        return glyphs_.at(layer).collecting;
    }

private:
    struct Layer {
        std::vector<std::uint32_t> collecting;
        std::vector<std::uint32_t> published;
    };

    void publishLayer(Layer& layer) const;
    void markPublished(bool set);

    Layer crop_;
    std::array<Layer, kGlyphLayerCount> glyphs_;
    // The published layers of every main-RAM word, one bit a layer (bit 0 the crop layer, bit
    // 1 + i glyph layer i): the presenter asks twice per packet per picture, and a lookup here
    // is one load where five searches of the lists would not meet a picture's budget.
    std::vector<std::uint8_t> publishedLayers_ = std::vector<std::uint8_t>(0x200000 / 4);
    std::uint64_t glyphRefusals_ = 0;
    bool wholeFrameUi_ = false;
    bool hold_ = false;
};

}  // namespace orvik
