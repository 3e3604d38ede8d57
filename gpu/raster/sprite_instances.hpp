#pragma once
// The 240 textured sprite drawer instances and their installation into the rectangle
// commands' drawer slots.

namespace psx::gpu {

// Fills every textured sprite drawer slot with its instance. The command table builder calls
// it, so the slots are full before any textured rectangle command can run.
void registerTexturedSpriteDrawers();

}  // namespace psx::gpu
