#pragma once
// Registration of the polygon commands, GP0 0x20-0x3F, in the command table.

#include "gpu/command_table.hpp"

namespace psx::gpu {

// Fills every cell of rows 0x20-0x3F with the handler of its parameters: the opcode gives the
// shading (bit 4 Gouraud), the form (bit 3 quad), the texture (bit 2) and raw texels (bit 0 of
// textured rows) and whether the cell's abr applies (bit 1); the cell gives abr, the mask test
// and the depth.
void registerPolygonCommands(CommandTable& table);

}  // namespace psx::gpu
