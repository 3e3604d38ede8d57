#pragma once
// The first title's draw passes in the order its install binds them, each under the registration
// that binds it; passes whose body is not built yet are in the table without one and are skipped.

#include <span>
#include <string_view>
#include <vector>

#include "titles/orvik/draw_registration.hpp"

namespace psx {
class Core;
}

namespace orvik1 {

struct DrawPassRow {
    std::string_view registration;
    orvik::DrawNativeRow row;
};

std::span<const DrawPassRow> drawPassRows();

// Binds the built passes of one registration, with their hints; answers the names bound.
std::vector<std::string_view> registerDrawPasses(psx::Core& core, std::string_view registration);

}  // namespace orvik1
