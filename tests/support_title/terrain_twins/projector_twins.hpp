#pragma once
// The terrain sector projector and the vertex-list projector as guest twins: C for the console's
// CPU, compiled at build time at the tests' own addresses, with the calls of projector_cases.

#include "tests/support_title/orvik1_twins/twins.hpp"

namespace terrain_twins {

const orvik1_twins::GuestTwin& sectorProjectorTwin();
const orvik1_twins::GuestTwin& vertexListProjectorTwin();

}  // namespace terrain_twins
