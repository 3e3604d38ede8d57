// GP0 0x60-0x7F: rectangles of variable or fixed size, untextured or textured. The command
// decodes its words, brings the CLUT cache up to date and hands the rectangle to one sprite
// drawer instance; clipping, the line skip and the per-line charges belong to the drawer.

#include <array>
#include <utility>

#include "gpu/clut_load.hpp"
#include "gpu/command_table.hpp"
#include "gpu/rectangle_drawer.hpp"
#include "gpu/renderer_type.hpp"

namespace psx::gpu {

namespace {

constexpr std::int32_t kCommandCost = 16;
constexpr std::uint32_t kUnmodulated = 0x808080;  // modulation that leaves every texel unchanged

// Opcode bits 3-4.
enum class RectSize : std::uint8_t { Variable, One, Eight, Sixteen };
constexpr std::int32_t kFixedSide[] = {0, 1, 8, 16};

template <TextureDepth D>
void loadClutFor(GpuState& state, std::uint16_t clut) {
    if constexpr (D == TextureDepth::Bits4) loadClut4(state, clut);
    else if constexpr (D == TextureDepth::Bits8) loadClut8(state, clut);
}

}  // namespace

// Words: colour | opcode; position (x bits 0-10, y bits 16-26); textured: u, v and the CLUT
// halfword; variable size: w bits 0-9, h bits 16-24. RawTexels is set by textured opcodes with
// bit 0 set.
template <RectSize Z, bool Textured, bool RawTexels, Blend B, bool MaskTest, TextureDepth D>
void rectangleCommand(GpuState& state, const std::uint32_t* words) {
    state.DrawTimeAvail -= kCommandCost;
    const std::uint32_t colour = words[0] & 0xFFFFFF;
    if constexpr (Textured) loadClutFor<D>(state, static_cast<std::uint16_t>(words[2] >> 16));

    // The offset joins the raw 11-bit field before the sign extension, so positions wrap
    // within -1024..1023.
    const std::int32_t x = signExtend11(words[1] + static_cast<std::uint32_t>(state.OffsX));
    const std::int32_t y = signExtend11((words[1] >> 16) + static_cast<std::uint32_t>(state.OffsY));
    std::int32_t w = kFixedSide[static_cast<int>(Z)];
    std::int32_t h = w;
    if constexpr (Z == RectSize::Variable) {
        const std::uint32_t size = words[Textured ? 3 : 2];
        w = static_cast<std::int32_t>(size & 0x3FF);
        h = static_cast<std::int32_t>((size >> 16) & 0x1FF);
    }
    if (!softwareRendererActive()) return;

    if constexpr (!Textured) {
        spriteDrawer<B, MaskTest>(state, x, y, w, h, colour);
    } else {
        const auto u = static_cast<std::uint8_t>(words[2]);
        const auto v = static_cast<std::uint8_t>(words[2] >> 8);
        const int flip = static_cast<int>((state.SpriteFlip >> 12) & 3);
        const TexelColour texel = RawTexels || colour == kUnmodulated ? TexelColour::Raw : TexelColour::Modulated;
        if (const TexturedSpriteDrawer drawer = texturedSpriteDrawer(B, MaskTest, D, flip, texel))
            drawer(state, x, y, w, h, u, v, colour);
    }
}

namespace {

constexpr int kDepthColumns = kTextureDepths;
constexpr int kCellsPerOpcode = kBlendKinds * 2 * kDepthColumns;

constexpr int cellIndex(Blend blend, bool maskTest, int depth) {
    return (static_cast<int>(blend) * 2 + (maskTest ? 1 : 0)) * kDepthColumns + depth;
}

using OpcodeHandlers = std::array<CommandHandler, kCellsPerOpcode>;

// Every instance of one opcode's size and texturing, indexed by cellIndex. Untextured
// opcodes ignore bit 0 and the depth, so their cells share the instances of one depth.
template <int Opcode, std::size_t... I>
constexpr OpcodeHandlers opcodeHandlers(std::index_sequence<I...>) {
    constexpr auto size = static_cast<RectSize>((Opcode >> 3) & 3);
    constexpr bool textured = (Opcode & 0x04) != 0;
    constexpr bool raw = textured && (Opcode & 0x01) != 0;
    return {&rectangleCommand<size, textured, raw, static_cast<Blend>(I / (2 * kDepthColumns)),
                              (I / kDepthColumns) % 2 == 1,
                              textured ? static_cast<TextureDepth>(I % kDepthColumns) : TextureDepth::Bits15>...};
}

template <std::size_t... Row>
constexpr std::array<OpcodeHandlers, sizeof...(Row)> rectangleRows(std::index_sequence<Row...>) {
    return {opcodeHandlers<0x60 + static_cast<int>(Row)>(std::make_index_sequence<kCellsPerOpcode>{})...};
}

constexpr auto kRectangleRows = rectangleRows(std::make_index_sequence<32>{});

}  // namespace

void registerRectangleCommands(CommandTable& table) {
    for (int opcode = 0x60; opcode <= 0x7F; ++opcode) {
        const OpcodeHandlers& handlers = kRectangleRows[opcode - 0x60];
        const bool semiTransparent = (opcode & 0x02) != 0;
        for (int abr = 0; abr < kSemiTransparencyModes; ++abr) {
            const Blend blend = semiTransparent ? blendOfAbr(static_cast<std::uint32_t>(abr)) : Blend::Opaque;
            for (const bool maskTest : {false, true}) {
                for (int depth = 0; depth < kDepthColumns; ++depth)
                    setHandler(table[opcode], abr, maskTest, depth, handlers[cellIndex(blend, maskTest, depth)]);
            }
        }
    }
}

}  // namespace psx::gpu
