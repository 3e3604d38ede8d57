/*
 * Passes this title's terrain image to the shared drawer, with no terrain blades.
 */
#include "titles/orvik1/draw/terrain_drawer_pass.hpp"

#include "titles/orvik1/render/terrain/terrain_image.hpp"

namespace orvik1 {

void terrainDrawerNative(psx::Core& core) {
    orvik::drawTerrainImage(core, terrain::terrainImage(), orvik::noTerrainBlades());
}

}  // namespace orvik1
