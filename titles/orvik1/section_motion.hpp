#pragma once
// What the first title's draw section asks of the title's motion while it replays a frame: the
// screen fade and the exit fade it draws itself at the replay's fraction, and the sarven's shrink
// it writes where the game would compute it. The motion rules that answer them come later; until
// then `noSectionMotion` answers that no fade is present and writes no shrink.

#include <cstdint>
#include <optional>

namespace psx {
class Core;
}

namespace psx::game {
class GuestRedraw;
}

namespace orvik1 {

struct FadeLevel {
    std::uint32_t value = 0;
    bool present = false;
};

class SectionMotion {
public:
    virtual ~SectionMotion() = default;
    // t is the replay's fraction; none while a real frame is drawn.
    virtual FadeLevel screenFade(psx::Core& core, std::optional<float> t) = 0;
    virtual FadeLevel exitFade(std::optional<float> t) = 0;
    // Writes the sarven's shrink scales through the redraw.
    virtual void sarvenShrink(psx::Core& core, psx::game::GuestRedraw& redraw, std::optional<float> t) = 0;
};

SectionMotion& noSectionMotion();

}  // namespace orvik1
