// What one save costs on the memory card: a whole 8 KiB file (64 frames) written and flushed as
// one BIOS file write does it, and every frame of the card rewritten and flushed, as a machine
// state brings a whole card back. The card file lives in a scratch directory under the system's
// temporary directory.

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "host/card/card_image.hpp"

namespace {

namespace card = psx::host::card;
using Clock = std::chrono::steady_clock;

// Milliseconds per pass of `frames` frame writes from `first` on and one flush, over a few passes;
// every pass changes every frame it writes.
double saveMilliseconds(psx::host::CardImage& image, std::uint32_t first, std::uint32_t frames) {
    constexpr int kPasses = 5;
    double seconds = 0;
    for (int pass = 0; pass < kPasses; ++pass) {
        card::Frame frame;
        const auto start = Clock::now();
        for (std::uint32_t f = first; f < first + frames; ++f) {
            frame.fill(static_cast<std::uint8_t>(f + pass + 1));
            if (!image.writeFrame(f, frame)) return -1;
        }
        if (!image.flush()) return -1;
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return seconds * 1000 / kPasses;
}

}  // namespace

int main() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tandrel-bench-card-" + std::to_string(::getpid()));
    const std::string path = (dir / "card.mcr").string();
    psx::host::CardImage image([&] { return path; });
    image.open();
    if (!image.isOpen()) {
        std::fprintf(stderr, "bench_card: cannot open a card at %s\n", path.c_str());
        return 1;
    }
    const double save = saveMilliseconds(image, 64, 64);
    const double whole = saveMilliseconds(image, 0, card::kFrameCount);
    std::filesystem::remove_all(dir);
    if (save < 0 || whole < 0) {
        std::fprintf(stderr, "bench_card: a card write failed\n");
        return 1;
    }
    std::printf("card_save_8k_ms: %.2f ms\n", save);
    std::printf("card_whole_card_ms: %.2f ms\n", whole);
    return 0;
}
