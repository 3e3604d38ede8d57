#include "app/shell/session_ports.hpp"

#include "machine/game_hardware.hpp"

namespace psx::host {

void HeldPad::serviceFrame() {
    const std::uint16_t word = withheld_ ? std::uint16_t{0xFFFF} : held;
    edges_ = static_cast<std::uint16_t>(previous_ & ~word);
    previous_ = word;
    game_->padPort1Word = word;
}

void HeldPad::clearButtons() {
    held = 0xFFFF;
    previous_ = 0xFFFF;
    game_->padPort1Word = 0xFFFF;
}

void HeadlessPresentation::commit(Core& core, std::uint32_t fields) {
    clock_->flushDue();
    clock_->presentStep(PresentClock::kPresenterPicture);
    const PresentTicket ticket{.fence = ++fence_, .n = static_cast<std::int32_t>(fields)};
    // The field clock has already advanced the display clock by the frame's fields.
    clock_->schedule(pacer_->paceOnly(core, static_cast<std::int32_t>(fields), 1), ticket);
}

}  // namespace psx::host
