// Commands per second of the GTE's two heaviest everyday commands: RTPT (three vertices
// rotated, divided and projected) and NCDT (three normals lit and depth-cued), on a register
// file set up as a game's would be, the vertices changing between commands.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "devices/gte/context.hpp"

namespace {

using namespace psx::gte;

constexpr std::uint32_t kSf = 1u << 19, kLm = 1u << 10;
constexpr std::uint32_t kRtpt = 0x30 | kSf, kNcdt = 0x16 | kSf | kLm;
constexpr int kCommands = 2'000'000;

// Keeps the results observable, so the commands cannot be optimised away.
volatile std::uint32_t resultSink = 0;

std::uint32_t pack(std::int32_t lo, std::int32_t hi) {
    return (static_cast<std::uint32_t>(lo) & 0xFFFF) | static_cast<std::uint32_t>(hi) << 16;
}

void loadScene(Context& context) {
    std::uint32_t* control = context.regs[1].data();
    // A rotation of about 30 degrees around Y, a light from the upper left, warm light colours.
    const std::uint32_t rotation[5] = {pack(0xDDB, 0), pack(0x800, 0), pack(0x1000, 0), pack(-0x800, 0), 0xDDB};
    const std::uint32_t light[5] = {pack(0x900, -0x900), pack(0x900, 0), pack(0, 0), pack(0, 0), 0};
    const std::uint32_t colours[5] = {pack(0x1000, 0x400), pack(0x200, 0xC00), pack(0x300, 0x100), pack(0x200, 0x400),
                                      0x900};
    for (int i = 0; i < 5; ++i) {
        control[i] = rotation[i];
        control[8 + i] = light[i];
        control[16 + i] = colours[i];
    }
    control[5] = 10;
    control[6] = 20;
    control[7] = 0x800;
    control[13] = control[14] = control[15] = 0x200;
    control[21] = 0x800;
    control[22] = 0x900;
    control[23] = 0xA00;
    control[24] = 160u << 16;
    control[25] = 120u << 16;
    control[26] = 0x200;
    control[27] = static_cast<std::uint32_t>(-0x100);
    control[28] = 0x01400000;
    context.regs[0][6] = 0x30808080;
    context.regs[0][8] = 0x400;
}

template <typename Vary>
double commandsPerSecond(std::uint32_t command, Vary vary) {
    Context context;
    select(&context);
    loadScene(context);
    const auto start = std::chrono::steady_clock::now();
    std::uint32_t sink = 0;
    for (int i = 0; i < kCommands; ++i) {
        vary(context, i);
        execute(command);
        sink += context.regs[0][14] ^ context.regs[0][22];
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    select(nullptr);
    resultSink = sink;
    return kCommands / elapsed.count();
}

}  // namespace

int main() {
    init();
    const double rtpt = commandsPerSecond(kRtpt, [](Context& context, int i) {
        const std::int32_t x = (i & 0xFF) - 128, y = ((i >> 8) & 0xFF) - 128;
        for (std::uint32_t n = 0; n < 3; ++n) {
            context.regs[0][2 * n] = pack(x + static_cast<std::int32_t>(n) * 40, y - static_cast<std::int32_t>(n) * 30);
            context.regs[0][2 * n + 1] = static_cast<std::uint32_t>(0x100 + (i & 0x3FF));
        }
    });
    const double ncdt = commandsPerSecond(kNcdt, [](Context& context, int i) {
        const std::int32_t tilt = (i & 0x7FF) - 0x400;
        context.regs[0][0] = pack(tilt, 0xC00);
        context.regs[0][1] = 0x400;
        context.regs[0][2] = pack(0x800, tilt);
        context.regs[0][3] = static_cast<std::uint32_t>(-0x800);
        context.regs[0][4] = pack(-tilt, -0x400);
        context.regs[0][5] = 0xE00;
    });
    std::printf("gte_rtpt: %.0f commands/s\n", rtpt);
    std::printf("gte_ncdt: %.0f commands/s\n", ncdt);
    return 0;
}
