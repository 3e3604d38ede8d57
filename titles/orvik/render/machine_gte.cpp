/*
 * Gives the native renderers the Core's GTE as its concrete type, and repacks a projected slot
 * into their own vertex form.
 */
#include "titles/orvik/render/machine_gte.hpp"

#include <cstdlib>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"

namespace orvik {

psx::Gte& machineGte(psx::Core& core) {
    // The cast gives null both for an absent GTE and for one of another type, so either aborts.
    auto* gte = dynamic_cast<psx::Gte*>(core.gte.get());
    if (gte == nullptr) {
        vantor::log::logf(vantor::log::kError, "gte", "a native renderer ran on a machine without its GTE");
        std::abort();
    }
    return *gte;
}

ProjectedVertex projectedVertex(const psx::Gte& gte, std::uint32_t slot) {
    const psx::ProjectedVertex p = gte.projected(slot);
    return {.word = p.screenXY, .companion = {.x = p.x, .y = p.y, .depth = p.depth, .layer = p.depthOffset, .w = p.extra}};
}

}  // namespace orvik
