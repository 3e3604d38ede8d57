#include "app/plain_gpu_dma.hpp"

#include "machine/game_hardware.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

constexpr std::uint32_t kNodeMask = 0x1FFFFC;

bool endsList(std::uint32_t header) {
    const std::uint32_t link = header & 0xFFFFFF;
    return link == 0 || link == 0xFFFFFF;
}

}  // namespace

void PlainGpuDma::walkOrderingTable(Core& core, GpuPort& gpu, std::uint32_t head) {
    gpu.noteRecordStartLine(core.game->timing.fieldsElapsed());
    gpu.openTableWalk(0x80000000 | (head & kNodeMask));
    sendNodes(core, gpu, head);
    gpu.closeTableWalk();
}

void PlainGpuDma::sendNodes(Core& core, GpuPort& gpu, std::uint32_t head) {
    std::uint32_t node = head & kNodeMask;
    // Brent's cycle check: the mark jumps to the current node after 2, 4, 8, ... steps, so a
    // loop of any length is found within a bounded number of extra nodes.
    std::uint32_t mark = node;
    std::uint64_t power = 2, lam = 0;
    for (std::uint64_t steps = 1;; ++steps) {
        const std::uint32_t header = core.read32(node);
        const std::uint32_t count = header >> 24;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint32_t address = 0x80000000 | ((node + 4 + 4 * i) & kNodeMask);
            const std::uint32_t word = core.read32(address);
            gpu.writeGp0(word, Gp0Origin{.guestAddress = address,
                                         .nodeAddress = 0x80000000 | node,
                                         .writerId = 0,
                                         .companion = gp0Companion(core.preciseShadow, address, word)});
        }
        if (endsList(header)) return;
        const std::uint32_t next = header & kNodeMask;
        if (next == mark) {
            vantor::log::logf(vantor::log::kWarn, "dma",
                              "ordering table at 0x{:08X} links back to node 0x{:08X} after {} nodes; ending the walk",
                              0x80000000 | (head & kNodeMask), 0x80000000 | next, steps + 1);
            return;
        }
        if (++lam == power) {
            mark = next;
            power *= 2;
            lam = 0;
        }
        node = next;
    }
}

}  // namespace psx::host
