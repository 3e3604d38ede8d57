#pragma once
// The zero-ended lists of sector words the sector list leaves in the work area for the far and
// detail passes.

#include <cstdint>
#include <string_view>

#include "titles/orvik/guest_ram.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/terrain/guest_span.hpp"

namespace orvik1::terrain {

// Calls visit with each word of the list at start up to its 0; a list that runs past main RAM
// ends there with a throttled warning.
template <class Visit>
void forEachListedSector(const orvik::GuestWriter& w, std::uint32_t start, std::string_view list,
                         std::uint64_t& refusals, Visit&& visit) {
    for (std::uint64_t at = start;; at += 4) {
        if (!orvik::inMainRam(at, 4)) {
            orvik::guest_terrain::refuseThrottled(refusals, "the {} list runs past main RAM", list);
            return;
        }
        const std::uint32_t word = w.readWord(static_cast<std::uint32_t>(at));
        if (word == 0) return;
        visit(word);
    }
}

}  // namespace orvik1::terrain
