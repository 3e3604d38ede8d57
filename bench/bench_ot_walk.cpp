// GP0 words per second of the ordering-table walk into a GPU device with the record tap on: a
// table of 4,096 buckets holding 8,000 packets (small flat and Gouraud triangles, about 40,000
// GP0 words), walked plain and with host inserts after 5 % of its nodes, made afresh for every
// frame as the titles' producers make them. The two frames take turns in every round; each
// figure is the median of its rounds, printed with the lowest and highest.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/busy_frame.hpp"
#include "bench/round_figures.hpp"
#include "gpu/gpu_device.hpp"
#include "gpu/ordering_table.hpp"
#include "machine/game_hardware.hpp"
#include "machine/gpu_dma.hpp"
#include "present/record/record_tap.hpp"
#include "tests/titles/render/cycle_latch.hpp"

namespace {

constexpr std::uint32_t kBuckets = 4096;
constexpr std::uint32_t kPackets = 8000;
constexpr std::uint32_t kTable = 0x00100000;    // bucket i at kTable + 4 i
constexpr std::uint32_t kPacketArea = 0x00010000;
constexpr int kRounds = 9;

struct Table {
    std::uint32_t head = 0;
    std::vector<std::uint32_t> nodes;  // every node of the chain
    std::uint64_t guestWords = 0;
};

// A triangle of a few pixels somewhere in the left 640 x 480.
std::vector<std::uint32_t> triangle(std::mt19937& random, bool gouraud) {
    const auto x = static_cast<std::uint32_t>(random() % 630), y = static_cast<std::uint32_t>(random() % 470);
    const auto at = [&](std::uint32_t dx, std::uint32_t dy) { return (y + dy) << 16 | (x + dx); };
    const std::uint32_t colour = random() & 0xFFFFFF;
    if (!gouraud) return {0x20000000 | colour, at(0, 0), at(6, 0), at(0, 6)};
    return {0x30000000 | colour, at(0, 0), colour ^ 0x3F3F3F, at(6, 0), colour ^ 0x7F007F, at(0, 6)};
}

// Buckets link from the last to the first, as the clear DMA leaves them; each packet is its own
// node, linked in after a random bucket.
Table buildTable(psx::Core& core) {
    std::mt19937 random(43);
    std::vector<std::uint32_t> next(kBuckets);
    for (std::uint32_t i = 0; i < kBuckets; ++i) next[i] = i == 0 ? 0xFFFFFF : kTable + 4 * (i - 1);
    std::uint32_t at = kPacketArea;
    Table table;
    for (std::uint32_t p = 0; p < kPackets; ++p) {
        const std::vector<std::uint32_t> words = triangle(random, p % 2 == 1);
        const std::uint32_t bucket = static_cast<std::uint32_t>(random() % kBuckets);
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(at + 4 + 4 * static_cast<std::uint32_t>(i), words[i]);
        core.poke32(at, static_cast<std::uint32_t>(words.size()) << 24 | next[bucket]);
        next[bucket] = at;
        at += 4 + 4 * static_cast<std::uint32_t>(words.size());
        table.guestWords += words.size();
    }
    for (std::uint32_t i = 0; i < kBuckets; ++i) core.poke32(kTable + 4 * i, next[i]);
    table.head = kTable + 4 * (kBuckets - 1);
    for (std::uint32_t node = table.head;;) {
        table.nodes.push_back(node);
        const std::uint32_t link = core.read32(node) & 0xFFFFFF;
        if (link == 0xFFFFFF || link == 0) break;
        node = link;
    }
    return table;
}

}  // namespace

int main() {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    const Table table = buildTable(core);
    psx::gpu::GpuDevice device;
    device.attachRecordTap(std::make_unique<psx::present::RecordTap>());
    render_test::CycleLatch services;  // a well-formed table latches nothing

    // Every twentieth node carries one inserted triangle after its words.
    std::mt19937 random(7);
    std::vector<std::pair<std::uint32_t, std::vector<std::uint32_t>>> inserts;
    for (std::size_t i = 0; i < table.nodes.size(); i += 20)
        inserts.emplace_back(table.nodes[i], triangle(random, false));
    std::uint64_t insertedWords = 0;
    for (const auto& insert : inserts) insertedWords += insert.second.size();

    psx::present::FrameRecord record;
    auto plainFrame = [&] {
        psx::gpu::walkOrderingTable(core, device, table.head, services);
        device.takeRecord(record);
    };
    auto hostFrame = [&] {
        core.hostPackets.forgetTable(table.head);
        for (const auto& [node, words] : inserts) core.hostPackets.insertAfter(core, table.head, node, words, {}, 0);
        psx::gpu::walkOrderingTable(core, device, table.head, services);
        device.takeRecord(record);
    };
    hostFrame();
    plainFrame();  // warms the lists and the record once

    std::vector<double> plain, host;
    for (int round = 0; round < kRounds; ++round) {
        plain.push_back(busy_frame::roundSeconds(plainFrame));
        host.push_back(busy_frame::roundSeconds(hostFrame));
    }
    const double plainWords = static_cast<double>(table.guestWords);
    const double hostWords = plainWords + static_cast<double>(insertedWords);
    std::vector<double> plainRate, hostRate, ratio;
    for (int i = 0; i < kRounds; ++i) {
        plainRate.push_back(plainWords / plain[i]);
        hostRate.push_back(hostWords / host[i]);
        ratio.push_back(hostRate.back() / plainRate.back());
    }
    std::printf("ot_walk_nodes: %zu nodes, %zu with host inserts\n", table.nodes.size(), inserts.size());
    std::printf("ot_walk_words: %.0f guest words, %.0f with the inserts\n", plainWords, hostWords);
    bench::printFigure("ot_walk_plain_words_per_second", bench::roundFigure(plainRate), 1e-6, 2, "M words/s");
    bench::printFigure("ot_walk_host_packets_words_per_second", bench::roundFigure(hostRate), 1e-6, 2,
                       "M words/s (target at least 30)");
    bench::printFigure("ot_walk_host_packets_over_plain", bench::roundFigure(ratio), 1, 3, "of the plain walk's rate");
    std::printf("ot_walk_host_packets_frame: %.3f ms\n", bench::roundFigure(host).median * 1e3);
    return 0;
}
