// GP0 0x40-0x5F: single lines and polylines, flat or Gouraud, opaque or semi-transparent. A
// polyline's first segment comes as a whole command; every later vertex is a continuation that
// the runner hands to the same handler while InCmd says a polyline continues.

#include <array>
#include <cstdlib>
#include <utility>

#include "gpu/command_table.hpp"
#include "gpu/line_drawer.hpp"
#include "gpu/renderer_type.hpp"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kCommandCost = 16;
constexpr int kMaxWidth = 1023;
constexpr int kMaxHeight = 511;
constexpr int kDepthColumns = 3;  // 4-bit, 8-bit and 15-bit; lines draw alike in all of them

// Position word: x in bits 0-10, y in bits 16-26, both signed; colour: red 0-7, green 8-15,
// blue 16-23.
LinePoint linePoint(const GpuState& state, std::uint32_t position, std::uint32_t colour) {
    return LinePoint{signExtend11(position) + state.OffsX, signExtend11(position >> 16) + state.OffsY,
                     static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                     static_cast<std::uint8_t>(colour >> 16)};
}

bool withinSizeRule(const std::array<LinePoint, 2>& segment) {
    return std::abs(segment[1].x - segment[0].x) <= kMaxWidth && std::abs(segment[1].y - segment[0].y) <= kMaxHeight;
}

}  // namespace

// Whole command: flat [colour | opcode, position 0, position 1], Gouraud [colour 0 | opcode,
// position 0, colour 1, position 1]. Continuation: flat [position], Gouraud [colour, position].
template <bool Polyline, Shading S, Blend B, bool MaskTest>
void lineCommand(GpuState& state, const std::uint32_t* words) {
    state.DrawTimeAvail -= kCommandCost;
    const bool continuation = Polyline && state.InCmd == kPhasePolyline;

    std::array<LinePoint, 2> segment;
    segment[0] = continuation ? state.InPLine_PrevPoint : linePoint(state, words[1], words[0]);
    const std::uint32_t* end = continuation ? words : words + 2;
    if constexpr (S == Shading::Gouraud) {
        segment[1] = linePoint(state, end[1], end[0]);
    } else {
        segment[1] = segment[0];
        const LinePoint position = linePoint(state, end[0], 0);
        segment[1].x = position.x;
        segment[1].y = position.y;
    }

    if constexpr (Polyline) {
        state.InPLine_PrevPoint = segment[1];
        if (!continuation) {
            state.InCmd = kPhasePolyline;
            state.InCmd_CC = static_cast<std::uint8_t>(words[0] >> 24);
        }
    }

    if (!withinSizeRule(segment) || !softwareRendererActive()) return;
    lineDrawer<S, B, MaskTest>(state, segment);
}

namespace {

// The ten instances of one (polyline, shading) pair, indexed [blend][mask test].
template <bool Polyline, Shading S, std::size_t... I>
constexpr std::array<std::array<CommandHandler, 2>, kBlendKinds> lineHandlers(std::index_sequence<I...>) {
    return {{{&lineCommand<Polyline, S, static_cast<Blend>(I), false>,
              &lineCommand<Polyline, S, static_cast<Blend>(I), true>}...}};
}

template <bool Polyline, Shading S>
constexpr auto kLineHandlers = lineHandlers<Polyline, S>(std::make_index_sequence<kBlendKinds>{});

// Bit 1 semi-transparent, bit 3 polyline, bit 4 Gouraud; bits 0 and 2 change nothing.
const std::array<std::array<CommandHandler, 2>, kBlendKinds>& handlersOfOpcode(int opcode) {
    const bool polyline = (opcode & 0x08) != 0;
    const bool gouraud = (opcode & 0x10) != 0;
    if (polyline) return gouraud ? kLineHandlers<true, Shading::Gouraud> : kLineHandlers<true, Shading::Flat>;
    return gouraud ? kLineHandlers<false, Shading::Gouraud> : kLineHandlers<false, Shading::Flat>;
}

}  // namespace

void registerLineCommands(CommandTable& table) {
    for (int opcode = 0x40; opcode <= 0x5F; ++opcode) {
        const auto& handlers = handlersOfOpcode(opcode);
        const bool semiTransparent = (opcode & 0x02) != 0;
        for (int abr = 0; abr < kSemiTransparencyModes; ++abr) {
            const Blend blend = semiTransparent ? blendOfAbr(static_cast<std::uint32_t>(abr)) : Blend::Opaque;
            for (const bool maskTest : {false, true}) {
                for (int depth = 0; depth < kDepthColumns; ++depth) {
                    setHandler(table[opcode], abr, maskTest, depth, handlers[static_cast<int>(blend)][maskTest]);
                }
            }
        }
    }
}

}  // namespace psx::gpu
