// Placeholder until the DMA controller lands: no DMA register is claimed.
#include "machine/dma.hpp"

namespace psx {

bool readDmaRegister(Core&, std::uint32_t, std::uint32_t, std::uint32_t&) { return false; }
bool writeDmaRegister(Core&, std::uint32_t, std::uint32_t, std::uint32_t) { return false; }
bool mdecTransferPending(const Core&) { return false; }
void pumpMdecDma(Core&) {}

}  // namespace psx
