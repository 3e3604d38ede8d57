#pragma once
// A bare machine for the in-between chain tests: the precise shadow on, a GPU DMA service that
// records the draw-list faults it is handed, and helpers that build chain nodes in guest RAM.

#include <cstdint>
#include <format>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "machine/gpu_dma.hpp"
#include "tests/titles/render/cycle_latch.hpp"

namespace chain_test {

struct ChainMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    render_test::CycleLatch services;

    ChainMachine() {
        core.preciseShadow.setEnabled(true);
        core.dma.gpuServices = &services;
    }
    ~ChainMachine() { core.dma.gpuServices = nullptr; }

    void poke(std::uint32_t address, std::uint32_t value) {
        core.write32(address, value, psx::InvalidationSource::Debugger);
    }
    // A node at address whose header links to link; its words follow, wrapping at the end of RAM
    // as the DMA reads them.
    void node(std::uint32_t address, std::uint32_t link, std::span<const std::uint32_t> words) {
        poke(address, static_cast<std::uint32_t>(words.size()) << 24 | (link & 0xFFFFFF));
        for (std::size_t i = 0; i < words.size(); ++i)
            poke(0x80000000 | ((address + 4 + 4 * static_cast<std::uint32_t>(i)) & 0x1FFFFC), words[i]);
    }
    void node(std::uint32_t address, std::uint32_t link, std::initializer_list<std::uint32_t> words) {
        node(address, link, std::span(words.begin(), words.size()));
    }
    // A precise record for the word at address, made by the writer.
    void shadow(std::uint32_t address, float x, float y, std::uint32_t writer) {
        core.preciseShadow.setWord(address, core.read32(address),
                                   psx::PrecisePayload{.x = x, .y = y, .depth = 3.5f, .provenance = writer});
    }
};

}  // namespace chain_test
