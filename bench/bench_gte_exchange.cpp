// What a GTE command of compiled code costs with its register exchange: the three vertices
// moved into the recompiler's registers, the command, its results back. Once on the registers
// where the recompiler keeps them, once with the banks copied in and out around the command as
// the port's plain entries do it, in rounds that take turns.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/round_figures.hpp"
#include "devices/gte/gte.hpp"

namespace {

constexpr std::uint32_t kRtpt = 0x30 | 1u << 19;
constexpr int kCommandsPerRound = 200'000;
constexpr int kRounds = 31;

volatile std::uint32_t resultSink = 0;

std::uint32_t pack(std::int32_t lo, std::int32_t hi) {
    return (static_cast<std::uint32_t>(lo) & 0xFFFF) | static_cast<std::uint32_t>(hi) << 16;
}

// A unit rotation, a screen offset and a projection distance, as a game sets them once per object.
psx::rec::GuestRegisters sceneRegisters() {
    psx::rec::GuestRegisters registers{};
    registers.cp2c[0] = 0x1000;
    registers.cp2c[2] = 0x1000;
    registers.cp2c[4] = 0x1000;
    registers.cp2c[7] = 0x800;
    registers.cp2c[24] = 160u << 16;
    registers.cp2c[25] = 120u << 16;
    registers.cp2c[26] = 0x200;
    return registers;
}

template <typename Run>
double nanosecondsPerCommand(psx::rec::GuestRegisters& registers, Run run) {
    std::uint32_t sink = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kCommandsPerRound; ++i) {
        const std::int32_t x = (i & 0xFF) - 128, y = ((i >> 8) & 0xFF) - 128;
        for (std::uint32_t n = 0; n < 3; ++n) {
            registers.cp2d[2 * n] = pack(x + static_cast<std::int32_t>(n) * 40, y - static_cast<std::int32_t>(n) * 30);
            registers.cp2d[2 * n + 1] = static_cast<std::uint32_t>(0x100 + (i & 0x3FF));
        }
        run(registers);
        sink += registers.cp2d[14] ^ registers.cp2c[31];
    }
    const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
    resultSink = sink;
    return elapsed.count() / kCommandsPerRound;
}

}  // namespace

int main() {
    psx::Gte gte{nullptr};
    psx::rec::GuestRegisters inPlace = sceneRegisters(), moved = sceneRegisters();
    std::vector<double> inPlaceRounds, movedRounds, ratios;
    for (int round = 0; round < kRounds; ++round) {
        const double a = nanosecondsPerCommand(inPlace, [&](psx::rec::GuestRegisters& r) { gte.executeOn(kRtpt, r); });
        const double b = nanosecondsPerCommand(moved, [&](psx::rec::GuestRegisters& r) {
            psx::GtePort& port = gte;
            port.GtePort::executeOn(kRtpt, r);
        });
        inPlaceRounds.push_back(a);
        movedRounds.push_back(b);
        ratios.push_back(b / a);
    }
    gte.release();
    bench::printFigure("gte_exchange_in_place_ns_per_command", bench::roundFigure(inPlaceRounds), 1, 1, "ns");
    bench::printFigure("gte_exchange_moved_ns_per_command", bench::roundFigure(movedRounds), 1, 1, "ns");
    bench::printFigure("gte_exchange_moved_over_in_place", bench::roundFigure(ratios), 1, 3, "x");
    return 0;
}
