#pragma once
// A bare machine for the in-between chain tests: the precise shadow on, a GPU DMA service that
// keeps every draw-list fault it is handed, and helpers that build chain nodes in guest RAM.

#include <cstdint>
#include <format>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "machine/gpu_dma.hpp"

namespace chain_test {

class LatchingServices final : public psx::GpuDmaServices {
public:
    std::uint32_t blockDmaWriter() override { return 0; }
    void pollPresentDue() override {}
    bool sceneDumpDue() override { return false; }
    void logScene(psx::Core&, std::uint32_t) override {}
    void walkOrderingTable(psx::Core&, psx::GpuPort&, std::uint32_t) override {}
    std::uint32_t ownerOf(std::uint32_t) override { return 0; }
    std::string describeNodeWriter(psx::Core&, std::uint32_t) override { return "no writer"; }
    void latchDrawListCycle(psx::Core&, std::uint32_t node, std::string_view location,
                            std::string_view detail) override {
        latches.push_back(std::format("0x{:08X} {} | {}", node, location, detail));
    }
    std::vector<std::string> latches;
};

struct ChainMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    LatchingServices services;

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
