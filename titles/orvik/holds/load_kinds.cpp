/*
 * Tests the kind in a title's load-kind word against a bit mask first, then against the triples.
 */
#include "titles/orvik/holds/load_kinds.hpp"

namespace orvik {

bool coversLoadKind(psx::Core& core, const LoadKinds& loads) {
    if (loads.word == 0) return false;
    const std::uint32_t kind = core.read32(loads.word);
    // A kind above 31 can match only through a triple.
    if (kind <= 31 && ((loads.mask >> kind) & 1) != 0) return true;
    for (const LoadTriple& triple : loads.triples)
        if (triple.kind == kind && core.read32(triple.word) == static_cast<std::uint32_t>(triple.value)) return true;
    return false;
}

}  // namespace orvik
