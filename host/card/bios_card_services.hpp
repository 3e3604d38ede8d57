#pragma once
// The BIOS calls that the emulated kernel hands to the memory card: the file calls on the card
// device "bu", the guest's writes to its standard output and error, the raw frame calls and the
// card library's A0 calls. Arguments come in a0-a2 and the answer goes to v0; the card's events
// tell the guest's card code that an operation ended, well (I/O end) or not (error).

#include <cstdint>
#include <string_view>

#include "host/card/card_image.hpp"

namespace psx {
class Core;
}
namespace psx::hle {
class BiosHle;
}

namespace psx::host {

inline constexpr std::string_view kCardDevice = "bu";

// The guest device "bu", once per boot.
void install_card_device(hle::BiosHle& bios);

// True when the call was served; either way it is counted in the card's call statistics. A call
// that is not served leaves the guest untouched.
bool bios_card_b0(CardImage& card, std::uint8_t number, Core& core);
bool bios_card_a0(CardImage& card, std::uint8_t number, Core& core);

}  // namespace psx::host
