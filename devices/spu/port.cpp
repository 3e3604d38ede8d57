/*
 * Passes bus and DMA accesses on to the SPU's own register and transfer functions, after bringing
 * the SPU up to date.
 */
#include "devices/spu/port.hpp"

#include "devices/spu/spu.hpp"

namespace psx::spu {

std::uint16_t CurrentSpuPort::readRegister(std::uint32_t offset) {
    sync();
    return spu::readRegister(offset & 0x3FF);
}

void CurrentSpuPort::writeRegister(std::uint32_t offset, std::uint16_t value) {
    sync();
    spu::writeRegister(offset & 0x3FF, value);
}

std::uint32_t CurrentSpuPort::dmaWrite(const std::uint32_t* words, std::uint32_t count) {
    // One catch-up serves the whole transfer: its words all meet the SPU at the same moment.
    sync();
    for (std::uint32_t i = 0; i < count; ++i) spu::dmaWrite(words[i]);
    return count;
}

std::uint32_t CurrentSpuPort::dmaRead(std::uint32_t* words, std::uint32_t count) {
    sync();
    for (std::uint32_t i = 0; i < count; ++i) words[i] = spu::dmaRead();
    return count;
}

}  // namespace psx::spu
