/*
 * Splits one nine-byte report over the guest's two pad buffers, finding each through a pointer
 * cell in guest memory or a fixed address. A pad with neither is skipped, so an address of 0 is
 * never written.
 */
#include "titles/orvik1/pad_delivery.hpp"

#include "machine/core.hpp"

namespace orvik1 {

namespace {

constexpr std::uint32_t kDefaultSecondOffset = 4;
constexpr std::uint8_t kNotConnected = 0xFF;

// The word the game's pad cell holds for the pad when it names one, else the fixed buffer.
std::uint32_t bufferOf(psx::Core& core, std::uint32_t cell, std::uint32_t fixed) {
    // A cell that still holds 0 counts as unset and falls back to the fixed buffer.
    if (cell != 0)
        if (const std::uint32_t pointed = core.read32(cell); pointed != 0) return pointed;
    return fixed;
}

void writeReport(psx::Core& core, std::uint32_t buffer, std::span<const std::uint8_t, 4> report) {
    for (std::uint32_t i = 0; i < report.size(); ++i)
        core.write8(buffer + i, report[i], psx::InvalidationSource::MappedStore);
}

}  // namespace

void deliverPadsToGuest(const facts::PadBuffers& buffers, psx::Core& core, std::span<const std::uint8_t, 9> report) {
    if (const std::uint32_t first = bufferOf(core, buffers.cell, buffers.first); first != 0)
        writeReport(core, first, report.first<4>());

    // Without a given offset the second pad's pointer is the word after the first's. A missing
    // cell must stay 0, or the offset alone would be read as an address.
    const std::uint32_t offset = buffers.offset != 0 ? buffers.offset : kDefaultSecondOffset;
    const std::uint32_t second = bufferOf(core, buffers.cell != 0 ? buffers.cell + offset : 0, buffers.second);
    if (second == 0) return;
    if (report[8] == 0) core.write8(second, kNotConnected, psx::InvalidationSource::MappedStore);
    else
        writeReport(core, second, report.subspan<4, 4>());
}

}  // namespace orvik1
