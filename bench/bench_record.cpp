// The cost of following a busy frame into a frame record and of planning that record, beside
// the software GPU's time for the same GP0 stream in the same run. The frame: a texture upload,
// a fill, then 4000 textured primitives (flat 4-bit quads, Gouraud-shaded 15-bit triangles,
// 8-bit sprites) of 8 to 64 pixels a side in the left 640 columns, sampling textures in the right
// part of VRAM, with a texture-page change every 50 primitives.
//
// The software GPU is timed on a device without a tap; the tap's cost is what a tap adds to a
// device fed the same words (its hand-over of the record once per frame included); the plan's
// cost is one record build at scale 1 and at scale 4. Each figure is the best per-frame time of
// several rounds of at least 300 ms, the rounds of the figures compared taking turns.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "gpu/gpu_device.hpp"
#include "present/plan/record_plan.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/record_tap.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kPrimitives = 4000;
constexpr int kRounds = 8;

std::uint32_t position(int x, int y) {
    return (static_cast<std::uint32_t>(y) & 0x7FF) << 16 | (static_cast<std::uint32_t>(x) & 0x7FF);
}
std::uint32_t texel(int u, int v, std::uint32_t high) {
    return high << 16 | static_cast<std::uint32_t>(v & 0xFF) << 8 | static_cast<std::uint32_t>(u & 0xFF);
}

// Texture pages at columns 640 to 1023; CLUTs in rows 500 to 511 of the same columns.
constexpr std::uint32_t kPage4 = 640 / 64;
constexpr std::uint32_t kPage8 = 768 / 64;
constexpr std::uint32_t kPage15 = 896 / 64;
constexpr std::uint32_t kClut4 = 640 / 16 | 500 << 6;
constexpr std::uint32_t kClut8 = 768 / 16 | 501 << 6;

std::vector<std::uint32_t> makeFrame() {
    std::mt19937 random(2024);
    std::uniform_int_distribution<int> x(0, 576), y(0, 448), size(8, 64), uv(0, 63), colour(64, 192);
    std::vector<std::uint32_t> words = {0xE3000000, 0xE4000000 | 511 << 10 | 639, 0xE5000000, 0xE6000000,
                                        0x02102030, 0, 240u << 16 | 640};
    // A 64 x 16 texture strip of the 15-bit page, uploaded every frame.
    words.insert(words.end(), {0xA0000000, 64u << 16 | 896, 16u << 16 | 64});
    for (int i = 0; i < 64 * 16 / 2; ++i) words.push_back(static_cast<std::uint32_t>(random()) | 0x04210421);
    const std::uint32_t pages[] = {kPage4 | 0 << 7, kPage15 | 2 << 7, kPage8 | 1 << 7};
    for (int i = 0; i < kPrimitives; ++i) {
        const int kind = (i / 50) % 3;
        if (i % 50 == 0) words.push_back(0xE1000000 | pages[kind] | 1 << 9);
        const int x0 = x(random), y0 = y(random), k = colour(random);
        const std::uint32_t grey = static_cast<std::uint32_t>(k * 0x010101);
        auto corner = [&] { return position(x0 + size(random), y0 + size(random)); };
        if (kind == 0) {  // flat modulated 4-bit quad
            words.push_back(0x2C000000 | grey);
            words.insert(words.end(), {corner(), texel(uv(random), uv(random), kClut4)});
            words.insert(words.end(), {corner(), texel(uv(random), uv(random), pages[0])});
            words.insert(words.end(), {corner(), texel(uv(random), uv(random), 0)});
            words.insert(words.end(), {corner(), texel(uv(random), uv(random), 0)});
        } else if (kind == 1) {  // Gouraud-shaded modulated 15-bit triangle
            words.insert(words.end(), {0x34000000 | grey, corner(), texel(uv(random), uv(random), 0)});
            words.insert(words.end(), {grey ^ 0x203040, corner(), texel(uv(random), uv(random), pages[1])});
            words.insert(words.end(), {grey ^ 0x402010, corner(), texel(uv(random), uv(random), 0)});
        } else {  // 8-bit sprite
            words.insert(words.end(), {0x64000000 | grey, position(x0, y0), texel(uv(random), uv(random), kClut8),
                                       static_cast<std::uint32_t>(size(random)) << 16 |
                                           static_cast<std::uint32_t>(size(random))});
        }
    }
    return words;
}

// Textures and CLUTs of the right part of VRAM: no texel and no CLUT entry is 0.
void loadTextures(psx::gpu::GpuDevice& device) {
    std::mt19937 random(99);
    std::vector<std::uint16_t> pixels(384 * 512);
    for (std::uint16_t& p : pixels) p = static_cast<std::uint16_t>(random() | 0x0421);
    device.loadImage(640, 0, 384, 512, pixels, 0);
}

// Seconds per frame over one round of at least 300 ms.
template <typename Frame>
double roundSeconds(Frame& frame) {
    const Clock::time_point start = Clock::now();
    int frames = 0;
    Clock::duration elapsed{};
    do {
        frame();
        ++frames;
        elapsed = Clock::now() - start;
    } while (elapsed < std::chrono::milliseconds(300));
    return std::chrono::duration<double>(elapsed).count() / frames;
}

// The best per-frame time, in seconds, of each kind of frame over kRounds rounds; the kinds take
// turns within every round, so that a change in the machine's load meets all of them.
template <typename... Frames>
std::array<double, sizeof...(Frames)> bestFrameSeconds(Frames... frames) {
    std::array<double, sizeof...(Frames)> best;
    best.fill(1e30);
    for (int round = 0; round < kRounds; ++round) {
        std::size_t i = 0;
        ((best[i] = std::min(best[i], roundSeconds(frames)), ++i), ...);
    }
    return best;
}

}  // namespace

int main() {
    const std::vector<std::uint32_t> frame = makeFrame();
    // Two devices: a tap follows its device from the start. They share the one GPU record, so
    // every round takes its device's turn once.
    psx::gpu::GpuDevice plain;
    loadTextures(plain);
    psx::gpu::GpuDevice followed;
    followed.attachRecordTap(std::make_unique<psx::present::RecordTap>());
    loadTextures(followed);
    auto feed = [&](psx::gpu::GpuDevice& device) {
        for (const std::uint32_t w : frame) device.writeGp0(w, {});
    };

    psx::present::FrameRecord record;
    const auto [software, tapped] = bestFrameSeconds([&] { feed(plain); },
                                                     [&] {
                                                         feed(followed);
                                                         followed.takeRecord(record);
                                                     });
    std::size_t primitives = 0, uploads = 0;
    for (const psx::present::RecordEntry& entry : record.entries) {
        primitives += entry.kind() == psx::present::EntryKind::Primitive;
        uploads += entry.kind() == psx::present::EntryKind::Upload;
    }
    if (!record.complete || primitives != kPrimitives) {
        std::fprintf(stderr, "bench_record: the tap recorded %zu of %d primitives (complete %d)\n", primitives,
                     kPrimitives, record.complete ? 1 : 0);
        return 1;
    }

    const std::unique_ptr<psx::present::RecordPlan> plan = psx::present::RecordPlan::create();
    auto planAt = [&](std::int32_t scale) {
        return [&, scale] {
            plan->buildRecord(record, scale, {}, psx::present::BackdropSnapshot{}, false, std::nullopt);
        };
    };
    const auto [plan1, plan4] = bestFrameSeconds(planAt(1), planAt(4));

    const double tap = std::max(tapped - software, 0.0);
    const double words = static_cast<double>(frame.size());
    std::printf("record_frame_words: %zu words\n", frame.size());
    std::printf("record_frame_entries: %zu entries (%zu uploads)\n", record.entries.size(), uploads);
    std::printf("record_software_gpu: %.3f ms/frame\n", software * 1e3);
    std::printf("record_tap: %.3f ms/frame\n", tap * 1e3);
    std::printf("record_tap_per_word: %.1f ns/word\n", tap / words * 1e9);
    std::printf("record_plan_scale1: %.3f ms/frame\n", plan1 * 1e3);
    std::printf("record_plan_scale1_per_word: %.1f ns/word\n", plan1 / words * 1e9);
    std::printf("record_plan_scale4: %.3f ms/frame\n", plan4 * 1e3);
    std::printf("record_plan_scale4_per_word: %.1f ns/word\n", plan4 / words * 1e9);
    std::printf("record_tap_plus_plan_scale1_share: %.1f %% of the software GPU (target at most 25 %%)\n",
                (tap + plan1) / software * 100.0);
    std::printf("record_tap_plus_plan_scale4_share: %.1f %% of the software GPU (target at most 25 %%)\n",
                (tap + plan4) / software * 100.0);
    return 0;
}
