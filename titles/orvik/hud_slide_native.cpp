/*
 * Runs the game's letterbox routine, compares the slide word before and after it, and gives the
 * bar packets float y values part of the way between the two.
 */
#include "titles/orvik/hud_slide_native.hpp"

#include "hle/guest_dispatch.hpp"
#include "machine/core.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/runtime/game_runtime.hpp"
#include "titles/runtime/in_between_replay.hpp"

namespace orvik {

std::optional<float> inBetweenFraction(psx::Core& core) {
    if (core.runtime == nullptr) return std::nullopt;
    const psx::game::InBetweenReplay* replay = core.runtime->replayState(core);
    return replay != nullptr ? replay->replayT() : std::nullopt;
}

bool hudSlideNative(psx::Core& core, const HudSlideRecord& record, std::optional<float> fraction) {
    const GuestWriter writer(core);
    // Read before the call, while the cursor still points at where the bars will go.
    const std::uint32_t packets = writer.readWord(record.cursorCell);
    const std::uint32_t before = writer.readWord(record.slideCell);
    if (!psx::hle::callOriginalGuest(core, record.native.entry)) return false;
    const std::uint32_t after = writer.readWord(record.slideCell);
    // The routine has run, so the answer is true even when there is nothing to blend.
    if (after == 0 || !record.enabled || after == before || !fraction) return true;
    // The difference is taken as signed so that a falling slide works: from 10 to 4 at fraction
    // 0.5 gives 7.
    const float slide = static_cast<float>(static_cast<std::int32_t>(after - before)) * *fraction +
                        static_cast<float>(static_cast<std::int32_t>(before));
    const float top = static_cast<float>(record.top) + slide;
    const float bottom = static_cast<float>(record.bottom) - slide;
    const struct {
        std::uint32_t offset;
        float y;
    } bars[] = {{16, top}, {20, top}, {40, bottom}, {44, bottom}};
    for (const auto& bar : bars) {
        // The integer word goes back unchanged; x is its low half.
        const std::uint32_t word = writer.readWord(packets + bar.offset);
        writer.writeShadowed(packets + bar.offset, word,
                             {.x = static_cast<float>(word & 0xFFFF), .y = bar.y, .depth = 0, .layer = 0, .w = 0});
    }
    return true;
}

}  // namespace orvik
