// Every combination of blend, mask test, texture depth, flip and texel colour as one instance
// of spriteDrawer, listed with the blend outermost and the texel colour innermost.

#include "gpu/raster/sprite_instances.hpp"

#include <array>
#include <cstddef>
#include <utility>

#include "gpu/raster/sprite_drawer.hpp"

namespace psx::gpu {

namespace {

constexpr int kTexelColours = 2;
constexpr int kSpriteInstances = kBlendKinds * 2 * kTextureDepths * kFlipVariants * kTexelColours;

// The parameters of instance I of the list.
struct SpriteKind {
    Blend blend;
    bool maskTest;
    TextureDepth depth;
    int flip;
    TexelColour texel;
};
constexpr SpriteKind spriteKind(int index) {
    const int texel = index % kTexelColours;
    index /= kTexelColours;
    const int flip = index % kFlipVariants;
    index /= kFlipVariants;
    const int depth = index % kTextureDepths;
    index /= kTextureDepths;
    return SpriteKind{static_cast<Blend>(index / 2), index % 2 == 1, static_cast<TextureDepth>(depth), flip,
                      static_cast<TexelColour>(texel)};
}

template <int I>
constexpr TexturedSpriteDrawer spriteInstance() {
    constexpr SpriteKind k = spriteKind(I);
    return &spriteDrawer<k.blend, k.maskTest, k.depth, k.flip, k.texel>;
}

constexpr auto kSpriteDrawers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<TexturedSpriteDrawer, kSpriteInstances>{spriteInstance<static_cast<int>(I)>()...};
}(std::make_index_sequence<kSpriteInstances>{});

}  // namespace

void registerTexturedSpriteDrawers() {
    for (int i = 0; i < kSpriteInstances; ++i) {
        const SpriteKind k = spriteKind(i);
        texturedSpriteDrawer(k.blend, k.maskTest, k.depth, k.flip, k.texel) = kSpriteDrawers[i];
    }
}

}  // namespace psx::gpu
