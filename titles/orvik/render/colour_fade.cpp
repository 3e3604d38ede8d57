/*
 * Drives the GTE's DPCS command to blend colours towards a far colour. The far colour sits in
 * control registers that persist between calls, so fadeColourList uses whatever was loaded last,
 * while fadeColourListWith loads it first. depthCueColour also overwrites those registers, along
 * with the weight in IR0.
 */
#include "titles/orvik/render/colour_fade.hpp"

#include "devices/gte/gte.hpp"
#include "titles/orvik/render/machine_gte.hpp"

namespace orvik {

namespace {

constexpr std::uint32_t kDpcs = 0x4A780010;
constexpr std::uint32_t kRegRgbc = 6, kRegIr0 = 8, kRegRgb2 = 22;
constexpr std::uint32_t kRegRfc = 21;

}  // namespace

void loadFarColourWords(const GuestWriter& writer, psx::Core& core, std::uint32_t address) {
    psx::Gte& gte = machineGte(core);
    for (std::uint32_t i = 0; i < 3; ++i) gte.writeControl(kRegRfc + i, writer.readWord(address + 4 * i));
}

std::uint32_t depthCueColour(psx::Core& core, const DepthCue& cue) {
    psx::Gte& gte = machineGte(core);
    // Each 8-bit channel is scaled by 16. For 0x804020, red becomes 0x200, green 0x400 and blue
    // 0x804, whose low nibble is the top of green.
    gte.writeControl(kRegRfc, (cue.farColour & 0xFF) << 4);
    gte.writeControl(kRegRfc + 1, (cue.farColour >> 4) & 0xFF0);
    gte.writeControl(kRegRfc + 2, cue.farColour >> 12);
    gte.writeData(kRegRgbc, cue.colour);
    gte.writeData(kRegIr0, static_cast<std::uint32_t>(cue.weight));
    gte.execute(kDpcs);
    return gte.readData(kRegRgb2);
}

std::uint32_t fadeColourList(const GuestWriter& writer, psx::Core& core, std::uint32_t list, std::uint32_t listEnd,
                             std::int32_t weight, std::uint32_t out) {
    psx::Gte& gte = machineGte(core);
    // DPCS leaves IR0 alone, so one load of the weight serves the whole list.
    gte.writeData(kRegIr0, static_cast<std::uint32_t>(weight));
    gte.writeData(kRegRgbc, writer.readWord(list));
    // Each round fades the colour read before it, so the last word is read and never faded.
    for (std::uint64_t a = std::uint64_t{list} + 4; a < listEnd; a += 4) {
        // DPCS must run before RGBC takes the next colour. The read stays one word ahead of the
        // write, so out may equal list.
        gte.execute(kDpcs);
        gte.writeData(kRegRgbc, writer.readWord(static_cast<std::uint32_t>(a)));
        writer.write32(out, gte.readData(kRegRgb2));
        out += 4;
    }
    return out;
}

std::uint32_t fadeColourListWith(const GuestWriter& writer, psx::Core& core, const FadeTarget& target,
                                 std::uint32_t list, std::uint32_t listEnd, std::int32_t weight) {
    loadFarColourWords(writer, core, target.farColour);
    return fadeColourList(writer, core, list, listEnd, weight, target.output);
}

}  // namespace orvik
