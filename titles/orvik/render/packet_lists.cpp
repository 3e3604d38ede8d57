/*
 * Stores packets as word addresses in separate lists; the crop window gates push, while pushInto
 * stores regardless of it.
 */
#include "titles/orvik/render/packet_lists.hpp"

#include "titles/orvik/session.hpp"

namespace orvik {

void PacketLists::push(psx::Core& core, std::uint32_t packet) {
    if (Session::of(core).screen.cropWindowValid()) pushInto(packet, 0);
}

void PacketLists::pushInto(std::uint32_t packet, std::uint8_t list) {
    lists_.at(list).push_back(guestWordAddress(packet));
}

}  // namespace orvik
