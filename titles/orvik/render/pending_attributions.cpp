/*
 * Ignores both arguments and leaves the ordering table as it stands.
 */
#include "titles/orvik/render/pending_attributions.hpp"

namespace orvik {

void PendingAttributions::flush(psx::Core&, std::uint32_t) {}

}  // namespace orvik
