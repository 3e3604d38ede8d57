/*
 * Builds, at compile time, a list with one handler pointer for each combination of polygon opcode,
 * abr, mask test and depth, and copies it into the command table on registration. The opcode bits
 * and the cell's state become template arguments of polygonCommand. Both steps decode a list index
 * through cellOf, so a pointer lands in the cell it was instantiated for.
 */
#include "gpu/raster/polygon_commands.hpp"

#include <array>
#include <utility>

#include "gpu/raster/polygon_command.hpp"

namespace psx::gpu {

namespace {

inline constexpr int kFirstOpcode = 0x20;
inline constexpr int kOpcodes = 32;
inline constexpr int kDepthColumns = kTextureDepths;
inline constexpr int kCellsPerOpcode = kSemiTransparencyModes * 2 * kDepthColumns;

// Cell I of the table below: opcode, then abr, then mask test, innermost the depth.
struct Cell {
    int opcode, abr;
    bool maskTest;
    int depth;
};
// Reads i as mixed-radix digits; with three depths, index 4 is opcode 0x20, abr 0, mask test on,
// depth 1.
constexpr Cell cellOf(std::size_t i) {
    const int n = static_cast<int>(i);
    return Cell{kFirstOpcode + n / kCellsPerOpcode, (n / (2 * kDepthColumns)) % kSemiTransparencyModes,
                (n / kDepthColumns) % 2 == 1, n % kDepthColumns};
}

template <std::size_t I>
constexpr CommandHandler handlerOfCell() {
    constexpr Cell cell = cellOf(I);
    constexpr bool quad = (cell.opcode & 0x08) != 0;
    constexpr bool gouraudShaded = (cell.opcode & 0x10) != 0;
    constexpr auto opcode = static_cast<std::uint32_t>(cell.opcode);
    constexpr auto abr = static_cast<std::uint32_t>(cell.abr);
    constexpr auto texMode = static_cast<std::uint32_t>(cell.depth);
    // Bits without effect drop out here: 0x20 and 0x21 give equal kinds, since bit 0 counts only
    // when bit 2 is set.
    constexpr TriangleKind kind = gouraudShaded ? gouraudTriangleKind(opcode, abr, cell.maskTest, texMode)
                                                : flatTriangleKind(opcode, abr, cell.maskTest, texMode);
    return &polygonCommand<quad, kind>;
}

template <std::size_t... I>
constexpr std::array<CommandHandler, sizeof...(I)> cellHandlers(std::index_sequence<I...>) {
    // The expansion keeps index order, which the registration loop relies on.
    return {handlerOfCell<I>()...};
}

// The instances of all cells; cells of equal parameters share one instance.
constexpr auto kCellHandlers = cellHandlers(std::make_index_sequence<kOpcodes * kCellsPerOpcode>{});

}  // namespace

void registerPolygonCommands(CommandTable& table) {
    for (std::size_t i = 0; i < kCellHandlers.size(); ++i) {
        const Cell cell = cellOf(i);
        setHandler(table[cell.opcode], cell.abr, cell.maskTest, cell.depth, kCellHandlers[i]);
    }
}

}  // namespace psx::gpu
