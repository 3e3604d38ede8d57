#include "gpu/command_table.hpp"

#include "gpu/control_commands.hpp"
#include "gpu/draw_mode_commands.hpp"
#include "gpu/raster/polygon_commands.hpp"
#include "gpu/raster/sprite_instances.hpp"
#include "gpu/vram_transfer.hpp"

namespace psx::gpu {

namespace {

struct RowShape {
    int first, last;
    std::uint8_t wordCount, fallbackLength, stateCommand;
};

// Rows without an entry here keep the default shape: one word, fallback 1, a state command.
// The polygon rows get their shape now and their handlers with the polygon commands; until
// then they take their words and draw nothing.
constexpr RowShape kRowShapes[] = {
    {0x01, 0x01, 1, 2, 0},  // clear cache
    {0x02, 0x02, 3, 3, 0},  // fill
    {0x1F, 0x1F, 1, 1, 0},  // interrupt request
    {0x20, 0x23, 4, 1, 0},  // flat triangle
    {0x24, 0x27, 7, 1, 0},  // flat triangle, textured
    {0x28, 0x2B, 4, 1, 0},  // flat quad, first half
    {0x2C, 0x2F, 7, 1, 0},  // flat quad, textured, first half
    {0x30, 0x33, 6, 1, 0},  // Gouraud triangle
    {0x34, 0x37, 9, 1, 0},  // Gouraud triangle, textured
    {0x38, 0x3B, 6, 1, 0},  // Gouraud quad, first half
    {0x3C, 0x3F, 9, 1, 0},  // Gouraud quad, textured, first half
    {0x40, 0x4F, 3, 1, 0},  // flat line and polyline
    {0x50, 0x5F, 4, 1, 0},  // Gouraud line and polyline
    {0x60, 0x63, 3, 3, 0},  // rectangle, variable size
    {0x64, 0x67, 4, 3, 0},  // rectangle, variable size, textured
    {0x68, 0x6B, 2, 2, 0},  // rectangle 1 x 1
    {0x6C, 0x6F, 3, 3, 0},  // rectangle 1 x 1, textured
    {0x70, 0x73, 2, 2, 0},  // rectangle 8 x 8
    {0x74, 0x77, 3, 3, 0},  // rectangle 8 x 8, textured
    {0x78, 0x7B, 2, 2, 0},  // rectangle 16 x 16
    {0x7C, 0x7F, 3, 3, 0},  // rectangle 16 x 16, textured
    {0x80, 0x9F, 4, 2, 0},  // VRAM copy
    {0xA0, 0xBF, 3, 2, 0},  // CPU-to-VRAM set-up
    {0xC0, 0xDF, 3, 2, 0},  // VRAM-to-CPU set-up
    {0xE1, 0xE2, 1, 2, 0},  // draw mode, texture window
    {0xE3, 0xE5, 1, 1, 1},  // drawing area, drawing offset
    {0xE6, 0xE6, 1, 2, 0},  // mask bits
};

struct SingleHandler {
    int opcode;
    CommandHandler handler;
};

// Commands whose one handler stands in all 32 cells. The copy and transfer set-ups are run
// by the command runner itself; the copy is entered here too so its row is complete.
constexpr SingleHandler kSingleHandlers[] = {
    {0x01, clearCache},           {0x02, fillRect},           {0x1F, requestIrq},
    {0xE1, setDrawMode},          {0xE2, setTextureWindow},   {0xE3, setDrawAreaTopLeft},
    {0xE4, setDrawAreaBottomRight}, {0xE5, setDrawOffset},    {0xE6, setMaskBits},
};

}  // namespace

CommandTable buildCommandTable() {
    CommandTable table{};
    for (const RowShape& shape : kRowShapes) {
        for (int op = shape.first; op <= shape.last; ++op) {
            table[op].wordCount = shape.wordCount;
            table[op].fallbackLength = shape.fallbackLength;
            table[op].stateCommand = shape.stateCommand;
        }
    }
    for (const SingleHandler& single : kSingleHandlers) setAllHandlers(table[single.opcode], single.handler);
    for (int op = 0x80; op <= 0x9F; ++op) setAllHandlers(table[op], copyVram);
    registerLineCommands(table);
    registerRectangleCommands(table);
    registerTexturedSpriteDrawers();
    registerPolygonCommands(table);
    return table;
}

void setHandler(CommandEntry& row, int abr, bool maskTest, int depth, CommandHandler handler) {
    const int column = handlerColumn(maskTest, static_cast<std::uint32_t>(depth));
    row.handlers[abr & 3][column] = handler;
    if (depth == 2) row.handlers[abr & 3][column + 1] = handler;
}

void setAllHandlers(CommandEntry& row, CommandHandler handler) {
    for (auto& mode : row.handlers)
        for (CommandHandler& cell : mode) cell = handler;
}

}  // namespace psx::gpu
