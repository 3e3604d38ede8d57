/*
 * Replays a frame's draw into the display buffer that is not current. replay() points the guest's
 * bookkeeping words at that buffer, steps the two leading routines, then hands over to the title's
 * drawCase() and finish(). A refused step ends the replay with 0, and the words written before it
 * are not put back here. whyRefused() is the check to make beforehand.
 */
#include "titles/orvik/draw_section.hpp"

#include "machine/core.hpp"
#include "titles/render/redraw/guest_redraw.hpp"

namespace orvik {

namespace {

// Drops the segment and byte bits, so 0x80012346 and 0xA0012344 both become 0x12344.
constexpr std::uint32_t kRamWordMask = 0x1FFFFC;
// What the closing routine is given: the number of depth bins it links.
constexpr std::uint32_t kClosingArgument = 1408;
// The packet pointer starts this far into the packet area.
constexpr std::uint32_t kPacketAreaStart = 0x1000;
// The low 40 bits: 32 for the table head and eight above it.
constexpr std::uint64_t kHeadAndFlag = 0xFF'FFFF'FFFF;

}  // namespace

// A current word that matches neither record also selects buffer0.
std::uint32_t DrawSection::idleBuffer(psx::Core& core) const {
    return core.read32(layout_->currentBufferWord) == layout_->buffer0 ? layout_->buffer1 : layout_->buffer0;
}

std::uint64_t DrawSection::replay(psx::Core& core, psx::game::GuestRedraw& redraw) {
    const DrawSectionLayout& l = *layout_;
    // Taken before the current-buffer word is switched below, because idleBuffer() depends on that
    // word.
    const std::uint32_t buffer = idleBuffer(core);
    const std::uint32_t table = core.read32(buffer + kBufferTableOffset);
    redraw.writeWord(l.tableBaseWord, table);
    redraw.writeWord(l.packetPointerWord, core.read32(l.packetAreaWord) + kPacketAreaStart);
    redraw.writeWord(l.tableEndWord, table + core.read32(l.tableLengthWord));
    redraw.writeWord(l.currentBufferWord, buffer);
    if (!redraw.step(l.firstRoutine, l.firstArguments)) return 0;
    if (!redraw.step(l.secondRoutine, l.secondArguments)) return 0;
    // Read after the leading routines, so drawCase() and finish() get one and the same value.
    const std::uint32_t state = gameState(core);
    if (!drawCase(core, redraw, state)) return 0;
    return finish(core, redraw, state) & kHeadAndFlag;
}

std::uint64_t DrawSection::finish(psx::Core& core, psx::game::GuestRedraw& redraw, std::uint32_t) {
    return finishSection(core, redraw);
}

std::uint64_t DrawSection::finishSection(psx::Core& core, psx::game::GuestRedraw& redraw) {
    const std::uint32_t argument[] = {kClosingArgument};
    if (!redraw.step(layout_->closingRoutine, argument)) return 0;
    return psx::game::kReplayedHead | core.regs[psx::kRegV0];
}

// Treats both records as one range, from the start of buffer0 to the end of buffer1; this needs
// buffer0 to lie below buffer1.
bool DrawSection::isOutside(std::uint32_t address) const {
    const std::uint32_t word = address & kRamWordMask;
    return word < (layout_->buffer0 & kRamWordMask) || word >= ((layout_->buffer1 + kBufferRecordSize) & kRamWordMask);
}

std::optional<std::string> DrawSection::whyRefused(psx::Core& core) const {
    if (core.read32(layout_->gateWord) != 0) return "the body's gate is set";
    return refusalReason(core, gameState(core));
}

std::uint32_t DrawSection::gameState(psx::Core& core) const { return core.read32(layout_->gameStateWord); }

bool DrawSection::stepLayoutCall(psx::game::GuestRedraw& redraw, std::uint32_t argument) {
    const std::uint32_t arguments[] = {argument};
    return redraw.step(layout_->layoutRoutine, arguments);
}

// A table at 0x80100000 with length 0x1600 gives 0x160080100000.
std::uint64_t DrawSection::idleTable(psx::Core& core) const {
    const std::uint32_t table = core.read32(idleBuffer(core) + kBufferTableOffset);
    return table | std::uint64_t{core.read32(layout_->tableLengthWord)} << 32;
}

std::optional<std::string> PendingDrawSection::refusalReason(psx::Core&, std::uint32_t) const {
    return "the title's draw section is not built yet";
}

bool PendingDrawSection::drawCase(psx::Core&, psx::game::GuestRedraw&, std::uint32_t) { return false; }

}  // namespace orvik
