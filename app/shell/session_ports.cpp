#include "app/shell/session_ports.hpp"

#include "app/watchdog.hpp"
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

void HeadlessPresentation::commit(Core&, std::uint32_t) {
    if (fence_++ == 0) presenterReady();
    heartbeat();
}

}  // namespace psx::host
