#include "titles/orvik/render/machine_gte.hpp"

#include <cstdlib>

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"

namespace orvik {

psx::Gte& machineGte(psx::Core& core) {
    auto* gte = dynamic_cast<psx::Gte*>(core.gte.get());
    if (gte == nullptr) {
        vantor::log::logf(vantor::log::kError, "gte", "a native renderer ran on a machine without its GTE");
        std::abort();
    }
    return *gte;
}

}  // namespace orvik
