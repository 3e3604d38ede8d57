// Channel 6: clears an ordering table, building from its top down a list of empty nodes.

#include <algorithm>

#include "machine/core.hpp"
#include "machine/dma/channels.hpp"

namespace psx {

void startOrderingTableClear(Core& core) {
    const DmaChannelRegisters& registers = core.dma.channels[6];
    const std::uint32_t count = (registers.bcr & 0xFFFF) == 0 ? 0x10000 : registers.bcr & 0xFFFF;
    const std::uint32_t top = registers.madr & 0x1FFFFC;
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        const std::uint32_t address = top - 4 * i;
        core.poke32(address, (address - 4) & 0xFFFFFC);
    }
    core.poke32(top - 4 * (count - 1), 0xFFFFFF);
    // A table that runs below address 0 wraps into unmapped I/O, which holds no code: only the
    // RAM part is dropped.
    const std::int64_t low = std::max<std::int64_t>(0, std::int64_t{top} + 4 - 4 * std::int64_t{count});
    invalidateGuestRange(core, packRange(static_cast<std::uint32_t>(low), top + 4), InvalidationSource::Dma);
    finishDmaChannel(core, 6);
}

}  // namespace psx
