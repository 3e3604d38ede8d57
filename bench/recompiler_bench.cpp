// Guest instructions per second through recompilerExecute on a CPU-bound loop of about 100
// million instructions, with maps and callbacks laid out as the executor lays them out: once
// with every block run by the interpreter and once compiled. Then the cost of compiling the
// program's blocks and the size of their code against the guest code.

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/codegen/block_compiler.hpp"
#include "recompiler/blocks/blocks.hpp"
#include "recompiler/recompiler.hpp"

namespace {

using namespace psx::rec;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kProgram[] = {
#include "recompiler_program.inc"
};
constexpr std::uint32_t kCode = 0x80010000;
constexpr std::uint32_t kIterations = 5'500'000;  // about 19 instructions each
constexpr int kCompileRounds = 200;

int continueAlways(RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; }

// The same transitions, but every block is marked as one the interpreter must run.
int interpretEverything(RecompilerState* state, std::uint32_t pc, std::uint32_t*, void*) {
    if (Block* block = getBlock(*state, pc)) block->flags |= BLOCK_NO_COMPILE;
    return 0;
}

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

struct Machine {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x200000);
    std::vector<std::uint8_t> bios = std::vector<std::uint8_t>(0x80000);
    std::vector<std::uint8_t> scratchpad = std::vector<std::uint8_t>(0x400);
    MemoryMap maps[kMapCount] = {};
    RecompilerState* state = nullptr;

    explicit Machine(BlockEntryCallback blockEntry) {
        maps[kMapRam] = {0x00000000, 0x200000, ram.data(), nullptr, nullptr};
        maps[kMapBios] = {0x1FC00000, 0x80000, bios.data(), nullptr, nullptr};
        maps[kMapScratchpad] = {0x1F800000, 0x400, scratchpad.data(), nullptr, nullptr};
        for (std::uint32_t i = 0; i < 3; ++i)
            maps[kMapRamMirror1 + i] = {0x200000 * (i + 1), 0x200000, nullptr, nullptr, &maps[kMapRam]};
        RecompilerOps ops{};
        ops.cop2Op = [](RecompilerState*, std::uint32_t) {};
        ops.enableRam = [](RecompilerState*, bool) {};
        ops.blockEntry = blockEntry;  // the executor always installs one
        QuietStdout quiet;
        state = recompilerInit("tandrel", maps, kMapCount, &ops);
        std::memcpy(&ram[kCode & 0x1FFFFF], kProgram, sizeof kProgram);
    }
    ~Machine() {
        QuietStdout quiet;
        recompilerDestroy(state);
    }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;
};

struct RunFigures {
    double instructionsPerSecond;  // 0 when the program does not finish
    double codePerGuestByte;       // of the blocks that hold code at the end
    std::uint64_t instructions;
    std::array<std::uint32_t, 34> registers;
};

RunFigures run(BlockEntryCallback blockEntry) {
    Machine machine(blockEntry);
    RecompilerState* state = machine.state;
    if (!state) return {};
    recompilerRegisters(state)->gpr[4] = kIterations;
    // Slices as the executor runs them: the counter starts at 0, the target is twice a budget.
    const auto start = Clock::now();
    std::uint32_t pc = kCode;
    do {
        recompilerResetCycleCount(state, 0);
        pc = recompilerExecute(state, pc, 2 * 1'000'000);
    } while (recompilerExitFlags(state) == 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (recompilerExitFlags(state) != EXIT_SYSCALL) return {};
    const RecompilerCounters* counters = recompilerCounters(state);
    std::uint64_t code = 0, guest = 0;
    for (const Block* bucket : state->blockCache->buckets)
        for (const Block* block = bucket; block; block = block->nextInBucket)
            if (block->code) {
                code += block->codeSize;
                guest += 4u * block->opcodeCount;
            }
    const std::uint64_t instructions = counters->jitInstructions + counters->fallbackInstructions;
    return {static_cast<double>(instructions) / seconds, guest ? static_cast<double>(code) / static_cast<double>(guest) : 0,
            instructions, recompilerRegisters(state)->gpr};
}

// Microseconds per compilation of the blocks the program runs through, as they are first
// entered (built and optimized, their memory accesses not yet classified).
double compileMicrosecondsPerBlock() {
    Machine machine(&continueAlways);
    RecompilerState* state = machine.state;
    if (!state) return 0;
    recompilerRegisters(state)->gpr[4] = 2;
    recompilerExecute(state, kCode, 1'000'000);
    std::vector<std::uint32_t> pcs;
    for (const Block* bucket : state->blockCache->buckets)
        for (const Block* block = bucket; block; block = block->nextInBucket) pcs.push_back(block->pc);
    double seconds = 0;
    for (int round = 0; round < kCompileRounds; ++round) {
        freeAllBlocks(*state->blockCache);
        for (std::uint32_t pc : pcs) {
            Block* block = getBlock(*state, pc);
            if (!block) return 0;
            const auto start = Clock::now();
            const int error = compileBlock(*state->compileState, *block);
            seconds += std::chrono::duration<double>(Clock::now() - start).count();
            if (error) return 0;
        }
    }
    return pcs.empty() ? 0 : seconds * 1e6 / static_cast<double>(pcs.size() * kCompileRounds);
}

}  // namespace

int main() {
    const RunFigures interpreted = run(&interpretEverything);
    const RunFigures compiled = run(&continueAlways);
    const double compileTime = compileMicrosecondsPerBlock();
    if (interpreted.instructionsPerSecond == 0 || compiled.instructionsPerSecond == 0 || compileTime == 0) {
        std::fprintf(stderr, "bench_recompiler: the guest program stopped early\n");
        return 1;
    }
    if (compiled.registers != interpreted.registers || compiled.instructions != interpreted.instructions) {
        std::fprintf(stderr, "bench_recompiler: compiled code and the interpreter disagree\n");
        return 1;
    }
    std::printf("interpreter: %.0f guest instructions/s\n", interpreted.instructionsPerSecond);
    std::printf("compiled: %.0f guest instructions/s\n", compiled.instructionsPerSecond);
    std::printf("compiled over interpreter: %.2f x\n", compiled.instructionsPerSecond / interpreted.instructionsPerSecond);
    std::printf("compile time: %.2f us/block\n", compileTime);
    std::printf("code size: %.2f host bytes/guest byte\n", compiled.codePerGuestByte);
    return 0;
}
