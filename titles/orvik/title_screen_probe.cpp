/*
 * Compares up to three words of guest memory with the record's values, giving up at the first that
 * differs.
 */
#include "titles/orvik/title_screen_probe.hpp"

#include "machine/core.hpp"

namespace orvik {

bool GuestStateMatch::matches(psx::Core& core) const {
    if (logoPieces.empty()) return false;
    if (core.read32(addressA) != valueA) return false;
    if (addressB != 0 && core.read32(addressB) != valueB) return false;
    return (core.read32(addressC) & mask) == expected;
}

}  // namespace orvik
