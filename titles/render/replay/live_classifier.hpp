#pragma once
// What the title classifies of an in-between's packets while the replayed guest state is live:
// the guest words its classifiers read exist only inside the redraw scope, so the in-between
// keeps their answers for the assembly. The title's widescreen projection and packet layers
// answer them; without those nothing is widened, cropped or outlined.

#include <array>
#include <cstdint>

namespace psx {
class Core;
}

namespace psx::game {

class OutlineGlyphs;

class LiveClassifier {
public:
    virtual ~LiveClassifier() = default;
    // The widened picture's left and right insets with their limits; zero when not widened.
    virtual std::array<std::int32_t, 4> widescreenInsets(Core& core) {
        (void)core;
        return {};
    }
    // Whether the packet belongs to a cropped UI layer of the title.
    virtual bool isCroppedUiPacket(Core& core, std::uint32_t packet) {
        (void)core;
        (void)packet;
        return false;
    }
    // The classifier of the title's outline text, or null when the title outlines none now.
    virtual const OutlineGlyphs* outlineGlyphs(Core& core) {
        (void)core;
        return nullptr;
    }
};

}  // namespace psx::game
