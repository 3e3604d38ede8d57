// Milliseconds to classify one picture's 20,000 recorded packets against the crop layer and the
// four outline-glyph layers, as the presenter asks once per packet per picture and again in every
// in-between: a crop query and a font query for each packet. The layers hold what a busy frame of
// the titles collects (2,000 interface packets, 1,200 glyphs), published as the natives publish
// them. Each figure is the median of its rounds, printed with the lowest and highest.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "bench/round_figures.hpp"
#include "tests/titles/render/render_machine.hpp"
#include "titles/orvik/session.hpp"

namespace {

constexpr std::uint32_t kPackets = 20000;
constexpr std::uint32_t kCropPackets = 2000;
constexpr std::uint32_t kGlyphPackets = 300;  // per layer
constexpr int kRounds = 15;
constexpr int kPicturesPerRound = 20;

}  // namespace

int main() {
    // A machine whose last picture has its crop window open, so that interface packets collect.
    render_test::RenderMachine machine;
    machine.openCropWindow();
    psx::Core& core = machine.core;
    orvik::Session& session = machine.session;

    // The packets of the picture, 12 to 52 bytes apart in the packet buffer.
    std::mt19937 random(17);
    std::vector<std::uint32_t> packets(kPackets);
    std::uint32_t address = 0x80100000;
    for (std::uint32_t& packet : packets) {
        packet = address;
        address += 12 + 4 * (random() % 11);
    }
    orvik::PacketLayers& layers = session.packetLayers;
    for (std::uint32_t i = 0; i < kCropPackets; ++i) layers.collectCropPacket(core, packets[random() % kPackets]);
    for (std::uint8_t layer = 0; layer < orvik::PacketLayers::kGlyphLayerCount; ++layer)
        for (std::uint32_t i = 0; i < kGlyphPackets; ++i) layers.addGlyphPacket(packets[random() % kPackets], layer);
    layers.publish(false);

    std::vector<double> perPicture;
    std::uint64_t marked = 0;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int picture = 0; picture < kPicturesPerRound; ++picture)
            for (const std::uint32_t packet : packets) marked += (layers.contains(packet) ? 1 : 0) + layers.classify(packet);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        perPicture.push_back(elapsed.count() / kPicturesPerRound);
    }
    bench::printFigure("packet_layers_classify_ms_per_picture", bench::roundFigure(perPicture), 1e3, 4, "ms");
    std::fprintf(stderr, "checksum %llu\n", static_cast<unsigned long long>(marked));
    return 0;
}
