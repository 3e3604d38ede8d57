// Guest instructions per second through recompilerExecute, on a CPU-bound loop of about
// 100 million instructions, with maps and callbacks laid out as the executor lays them out.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recompiler/recompiler.hpp"

namespace {

using namespace psx::rec;

constexpr std::uint32_t kProgram[] = {
#include "recompiler_program.inc"
};
constexpr std::uint32_t kCode = 0x80010000;
constexpr std::uint32_t kIterations = 5'500'000;  // about 19 instructions each

int continueAlways(RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; }

// Keeps the recompiler's information lines out of the benchmark's result lines.
class QuietStdout {
public:
    QuietStdout() : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

}  // namespace

int main() {
    std::vector<std::uint8_t> ram(0x200000), bios(0x80000), scratchpad(0x400);
    MemoryMap maps[kMapCount] = {};
    maps[kMapRam] = {0x00000000, 0x200000, ram.data(), nullptr, nullptr};
    maps[kMapBios] = {0x1FC00000, 0x80000, bios.data(), nullptr, nullptr};
    maps[kMapScratchpad] = {0x1F800000, 0x400, scratchpad.data(), nullptr, nullptr};
    for (std::uint32_t i = 0; i < 3; ++i) maps[kMapRamMirror1 + i] = {0x200000 * (i + 1), 0x200000, nullptr, nullptr, &maps[kMapRam]};
    RecompilerOps ops{};
    ops.cop2Op = [](RecompilerState*, std::uint32_t) {};
    ops.enableRam = [](RecompilerState*, bool) {};
    ops.blockEntry = continueAlways;  // the executor always installs one
    RecompilerState* state;
    {
        QuietStdout quiet;
        state = recompilerInit("tandrel", maps, kMapCount, &ops);
    }
    if (!state) return 1;
    std::memcpy(&ram[kCode & 0x1FFFFF], kProgram, sizeof kProgram);
    recompilerRegisters(state)->gpr[4] = kIterations;

    // Slices as the executor runs them: the counter starts at 0, the target is twice a budget.
    auto start = std::chrono::steady_clock::now();
    std::uint32_t pc = kCode;
    do {
        recompilerResetCycleCount(state, 0);
        pc = recompilerExecute(state, pc, 2 * 1'000'000);
    } while (recompilerExitFlags(state) == 0);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    const RecompilerCounters* counters = recompilerCounters(state);
    std::uint64_t instructions = counters->jitInstructions + counters->fallbackInstructions;
    bool finished = recompilerExitFlags(state) == EXIT_SYSCALL;
    {
        QuietStdout quiet;
        recompilerDestroy(state);
    }
    if (!finished) {
        std::fprintf(stderr, "bench_recompiler: the guest program stopped early\n");
        return 1;
    }
    std::printf("interpreter: %.0f guest instructions/s\n", static_cast<double>(instructions) / seconds);
    return 0;
}
