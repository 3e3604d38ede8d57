#pragma once
// A guest packet chain that runs in a circle: the GPU fault latch when the machine has its GPU
// services, a warning line when it runs bare.

#include <cstdint>
#include <string_view>

namespace psx {
class Core;
}

namespace orvik {

void reportChainCycle(psx::Core& core, std::uint32_t node, std::string_view location, std::string_view detail);

}  // namespace orvik
