// Guest instructions per second on three loops of about 55 million instructions each (integer
// work, memory copying, calls), interpreted and compiled, in three layouts: plain memory maps
// without access routines, and the executor's own maps run by a real Core and Executor, with the
// precise shadow off and on. The plain layout's host has nothing to say at block entries and says
// so through the block-entry gate, whose call ring compiled code keeps; it also runs without a
// block-entry callback, which the executor always installs. Then the cost of compiling the ALU
// loop's blocks, in wall time and in the user and system time of this thread, and the size of
// their code against the guest code. Each loop's host instructions per guest instruction are
// counted by stepping a short run of it. Every rate and ratio is the
// median of rounds in which the runs compared take turns, printed with the lowest and highest
// round. Every compiled run checked must end exactly as the interpreted run of its layout, and
// every layout as the plain interpreted run.

#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bench/host_steps.hpp"
#include "bench/round_figures.hpp"
#include "machine/core.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "machine/guest_registers.hpp"
#include "recompiler/blocks/block_cache.hpp"
#include "recompiler/blocks/blocks.hpp"
#include "recompiler/codegen/block_compiler.hpp"
#include "recompiler/recompiler.hpp"
#include "tests/recompiler/interpreted_run.hpp"

namespace {

using namespace psx::rec;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kAluProgram[] = {
#include "recompiler_program.inc"
};
constexpr std::uint32_t kMemoryProgram[] = {
#include "recompiler_memory_program.inc"
};
constexpr std::uint32_t kCallProgram[] = {
#include "recompiler_call_program.inc"
};

constexpr std::uint32_t kCode = 0x80010000;
constexpr std::uint32_t kBuffer = 0x80100000;  // the memory loop's source; its copy follows
constexpr std::uint32_t kBufferBytes = 0x10000;
constexpr std::uint32_t kStackTop = 0x801FFF00;
constexpr std::uint32_t kRamBytes = 0x200000;
constexpr std::uint32_t kSliceCycles = 1'000'000;

struct GuestLoop {
    const char* name;
    std::span<const std::uint32_t> program;
    std::uint32_t iterations;  // in a0
    std::uint32_t steppedIterations;  // of the shorter of the two runs whose host instructions are counted
};

constexpr GuestLoop kLoops[] = {
    {"alu", kAluProgram, 2'750'000, 25},  // 20 instructions each
    {"memory", kMemoryProgram, 330, 4},   // 163,850 instructions each; 172 when stepped
    {"call", kCallProgram, 2'250'000, 25},  // 24 instructions each
};

// The memory loop's words a round (ori t2, zero, 0x4000), and as many as a stepped round copies.
constexpr std::uint32_t kCopyWordsWord = 0x340A4000;
constexpr std::uint32_t kSteppedCopyWordsWord = 0x340A0010;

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

// RAM as every layout starts it: the program at kCode and a patterned buffer for the memory loop.
void prepareRam(std::span<std::uint8_t> ram, const GuestLoop& loop) {
    std::memcpy(&ram[kCode & (kRamBytes - 1)], loop.program.data(), loop.program.size_bytes());
    for (std::uint32_t i = 0; i < kBufferBytes; ++i) ram[(kBuffer & (kRamBytes - 1)) + i] = static_cast<std::uint8_t>(i * 7 + (i >> 8));
}

void prepareRegisters(std::span<std::uint32_t> gpr, const GuestLoop& loop) {
    gpr[4] = loop.iterations;
    gpr[29] = kStackTop;
}

// How a run ended, and how fast it got there.
struct RunFigures {
    bool finished = false;
    double seconds = 0;
    std::uint64_t instructions = 0;
    std::uint64_t cycles = 0;
    std::array<std::uint32_t, 34> registers{};
    std::vector<std::uint8_t> ram;
    std::vector<std::uint8_t> scratchpad;

    double perSecond() const { return static_cast<double>(instructions) / seconds; }
};

std::uint64_t executedInstructions(const RecompilerState& state) {
    return state.counters.jitInstructions + state.counters.fallbackInstructions;
}

// Slices as the executor runs them, through compiled code or the interpreter, until the BREAK.
RunFigures runSlices(RecompilerState& state, bool interpret) {
    RunFigures figures;
    std::uint32_t pc = kCode;
    const auto start = Clock::now();
    for (;;) {
        recompilerResetCycleCount(&state, 0);
        pc = interpret ? psx::testing::interpretedExecute(state, pc, 2 * kSliceCycles)
                       : recompilerExecute(&state, pc, 2 * kSliceCycles);
        figures.cycles += state.currentCycle;
        if (state.exitFlags != 0) break;
    }
    figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures.finished = state.exitFlags == EXIT_BREAK;
    figures.instructions = executedInstructions(state);
    figures.registers = state.registers.gpr;
    return figures;
}

int continueAlways(RecompilerState*, std::uint32_t, std::uint32_t*, void*) { return 0; }

// A host with nothing to say at any block entry, which says so through the block-entry gate as
// the executor does: once asked at a pc, it lets that pc pass; compiled code keeps the guest's
// calls and returns in the gate's call ring over the machine's RAM.
struct QuietHost {
    std::uint32_t noWork = 0;
    std::uint64_t generation = 1;
    std::vector<GateQuietEntry> quiet = std::vector<GateQuietEntry>(kGateQuietSlots);
    GateRingLayout calls{.entries = {}, .count = 0, .lastPc = 0, .lastRa = kGateNeverPc, .callWord = 0};
    BlockEntryGate gate{.attention = 0,
                        .callRegister = 31,
                        .callTarget = kGateNeverPc,
                        .stopPcs = {kGateNeverPc, kGateNeverPc},
                        .work = &noWork,
                        .quietEntries = quiet.data(),
                        .generation = &generation,
                        .ring = {calls.entries.data(), nullptr},
                        .version = 0};

    static int answer(RecompilerState*, std::uint32_t pc, std::uint32_t*, void* opaque) {
        QuietHost& host = *static_cast<QuietHost*>(opaque);
        host.quiet[(pc >> 2) % kGateQuietSlots] = {host.generation, pc, 0};
        ++host.gate.version;
        return 0;
    }
};

enum class EntryCallback : std::uint8_t { None, Quiet };

struct PlainMachine {
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(kRamBytes);
    std::vector<std::uint8_t> bios = std::vector<std::uint8_t>(0x80000);
    std::vector<std::uint8_t> scratchpad = std::vector<std::uint8_t>(0x400);
    MemoryMap maps[kMapCount] = {};
    QuietHost host;
    RecompilerState* state = nullptr;

    PlainMachine(const GuestLoop& loop, EntryCallback callback) {
        maps[kMapRam] = {0x00000000, kRamBytes, ram.data(), nullptr, nullptr};
        maps[kMapBios] = {0x1FC00000, 0x80000, bios.data(), nullptr, nullptr};
        maps[kMapScratchpad] = {0x1F800000, 0x400, scratchpad.data(), nullptr, nullptr};
        for (std::uint32_t i = 0; i < 3; ++i)
            maps[kMapRamMirror1 + i] = {kRamBytes * (i + 1), kRamBytes, nullptr, nullptr, &maps[kMapRam]};
        RecompilerOps ops{};
        ops.cop2Op = [](RecompilerState*, std::uint32_t) {};
        ops.enableRam = [](RecompilerState*, bool) {};
        if (callback == EntryCallback::Quiet) {
            ops.blockEntry = &QuietHost::answer;
            ops.blockEntryOpaque = &host;
        }
        QuietStdout quiet;
        state = recompilerInit("tandrel", maps, kMapCount, &ops);
        if (!state) return;
        host.gate.ring.ram = ram.data();
        recompilerSetBlockEntryGate(state, &host.gate);
        prepareRam(ram, loop);
        prepareRegisters(recompilerRegisters(state)->gpr, loop);
    }
    ~PlainMachine() {
        QuietStdout quiet;
        recompilerDestroy(state);
    }
    PlainMachine(const PlainMachine&) = delete;
    PlainMachine& operator=(const PlainMachine&) = delete;
};

RunFigures runPlain(const GuestLoop& loop, EntryCallback callback, bool interpret) {
    PlainMachine machine(loop, callback);
    if (!machine.state) return {};
    RunFigures figures = runSlices(*machine.state, interpret);
    figures.ram = machine.ram;
    figures.scratchpad = machine.scratchpad;
    return figures;
}

// A machine as the product builds it, its guest code run by its Executor.
RunFigures runExecutor(const GuestLoop& loop, bool shadow, bool interpret) {
    QuietStdout quiet;
    std::unique_ptr<psx::GameHardware> hardware = psx::makeGameHardware(nullptr);
    psx::Core& core = hardware->core;
    psx::Executor& executor = core.executor();
    prepareRam(core.ram, loop);
    prepareRegisters(core.regs, loop);
    core.preciseShadow.setEnabled(shadow);
    RunFigures figures;
    if (!executor.ensureInit()) return {};
    RecompilerState& state = *executor.recompiler();
    if (interpret) {
        // The executor's slice loop, every block run by the interpreter over the same maps; the
        // executor counts a run's cycles as the instructions it executed. The interpreter asks
        // about block entries in load delays, which only a slice of the executor can answer.
        state.ops.blockEntry = &continueAlways;
        psx::copyRegistersIn(core, state.registers);
        figures = runSlices(state, true);
        figures.cycles = figures.instructions;
    } else {
        const auto start = Clock::now();
        const psx::ExecutionResult result = executor.runFrom(kCode, {UINT64_MAX / 2, 1000});
        figures.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        figures.finished = result.kind == psx::ExitKind::HostService && result.text == "break";
        figures.cycles = result.cycles;
        figures.instructions = executedInstructions(state);
        figures.registers = state.registers.gpr;
    }
    figures.ram.assign(core.ram.begin(), core.ram.end());
    figures.scratchpad.assign(core.scratchpad.begin(), core.scratchpad.end());
    return figures;
}

// Host instructions per guest instruction of a loop in the executor's layout, shadow off, with
// its code compiled by two whole runs first (a run after the first still builds a block): the
// difference of two stepped runs, of more and of fewer iterations, so that what a run costs
// besides its loop drops out. None when stepping failed.
std::optional<double> hostInstructionsPerGuestInstruction(const GuestLoop& loop) {
    std::vector<std::uint32_t> program(loop.program.begin(), loop.program.end());
    for (std::uint32_t& word : program)
        if (word == kCopyWordsWord) word = kSteppedCopyWordsWord;
    std::array<bench::SteppedRun, 2> runs{};
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const GuestLoop stepped{loop.name, program, loop.steppedIterations * (1 + 2 * static_cast<std::uint32_t>(i)), 0};
        std::unique_ptr<psx::GameHardware> hardware;
        const auto start = [&] {
            psx::Core& core = hardware->core;
            prepareRam(core.ram, stepped);
            std::fill(std::begin(core.regs), std::end(core.regs), 0u);
            prepareRegisters(core.regs, stepped);
        };
        const auto run = [&] { return hardware->core.executor().runFrom(kCode, {UINT64_MAX / 2, 1000}); };
        const std::optional<bench::SteppedRun> counted = bench::stepHostInstructions(
            [&] {
                QuietStdout quiet;
                hardware = psx::makeGameHardware(nullptr);
                if (!hardware->core.executor().ensureInit()) _exit(1);
                start();
                run();
                start();
                run();
                start();
            },
            [&] {
                const RecompilerState& state = *hardware->core.executor().recompiler();
                const std::uint64_t before = executedInstructions(state);
                run();
                return executedInstructions(state) - before;
            });
        if (!counted) return std::nullopt;
        runs[i] = *counted;
    }
    if (runs[1].guestInstructions <= runs[0].guestInstructions || runs[1].hostInstructions < runs[0].hostInstructions)
        return std::nullopt;
    return static_cast<double>(runs[1].hostInstructions - runs[0].hostInstructions) /
           static_cast<double>(runs[1].guestInstructions - runs[0].guestInstructions);
}

// What an interpreted and a compiled run must agree on. The cycle counter of a layout's slices
// counts as its own; instructions, registers and memory are the same in every layout.
std::string disagreement(const RunFigures& run, const RunFigures& reference, bool sameCycles) {
    if (!run.finished) return "did not reach its BREAK";
    if (run.instructions != reference.instructions) return "executed a different number of instructions";
    if (sameCycles && run.cycles != reference.cycles) return "counted different cycles";
    if (run.registers != reference.registers) return "ended with different registers";
    if (run.ram != reference.ram || run.scratchpad != reference.scratchpad) return "ended with different memory";
    return {};
}

struct Layout {
    const char* name;
    std::function<RunFigures(const GuestLoop&, bool interpret)> run;
};

// This machine's speed drifts over seconds and its load comes and goes: every figure is the
// median of rounds in which the runs it is compared with take turns, printed with its spread.
// A compiled run lasts 25 to 50 ms, so a compiled round repeats it for at least this long.
constexpr int kRounds = 5;
constexpr double kCompiledRoundSeconds = 0.15;

// One round of compiled runs: the rate over all of them, and the last run for the checks.
struct CompiledRound {
    RunFigures last;
    double perSecond = 0;
};

CompiledRound compiledRound(const std::function<RunFigures()>& run) {
    CompiledRound round;
    double seconds = 0, instructions = 0;
    do {
        round.last = run();
        seconds += round.last.seconds;
        instructions += static_cast<double>(round.last.instructions);
    } while (round.last.finished && seconds < kCompiledRoundSeconds);
    round.perSecond = seconds > 0 ? instructions / seconds : 0;
    return round;
}

// A layout's interpreted and compiled rates and their ratio, round by round.
struct LayoutRounds {
    RunFigures interpreted, compiled;  // the first round's, for the checks
    std::vector<double> interpreterRates, compiledRates, ratios;
};

LayoutRounds layoutRounds(const Layout& layout, const GuestLoop& loop) {
    LayoutRounds rounds;
    for (int round = 0; round < kRounds; ++round) {
        RunFigures interpreted = layout.run(loop, true);
        CompiledRound compiled = compiledRound([&] { return layout.run(loop, false); });
        rounds.interpreterRates.push_back(interpreted.perSecond());
        rounds.compiledRates.push_back(compiled.perSecond);
        rounds.ratios.push_back(compiled.perSecond / interpreted.perSecond());
        if (round == 0) {
            rounds.interpreted = std::move(interpreted);
            rounds.compiled = std::move(compiled.last);
        }
    }
    return rounds;
}

// The same code with and without the block-entry callback, in turns; the ratio of each turn is
// that of two rounds made next to each other.
struct CallbackCost {
    RunFigures with, without;  // the first turn's, for the checks
    std::vector<double> withoutRates, ratios;
};

constexpr int kCallbackTurns = 7;

CallbackCost callbackCost(const GuestLoop& loop) {
    CallbackCost cost;
    for (int turn = 0; turn < kCallbackTurns; ++turn) {
        CompiledRound without = compiledRound([&] { return runPlain(loop, EntryCallback::None, false); });
        CompiledRound with = compiledRound([&] { return runPlain(loop, EntryCallback::Quiet, false); });
        cost.withoutRates.push_back(without.perSecond);
        cost.ratios.push_back(with.perSecond / without.perSecond);
        if (turn == 0) {
            cost.with = std::move(with.last);
            cost.without = std::move(without.last);
        }
    }
    return cost;
}

void printRate(const std::string& name, const std::vector<double>& rates) {
    bench::printFigure(name.c_str(), bench::roundFigure(rates), 1.0, 0, "guest instructions/s");
}

void printRatio(const std::string& name, const std::vector<double>& ratios) {
    bench::printFigure(name.c_str(), bench::roundFigure(ratios), 1.0, 2, "x");
}

// Microseconds per compilation of the ALU loop's blocks, as they are first entered (built and
// optimized, their memory accesses not yet classified), and host bytes per guest byte of them.
// A round builds and compiles the blocks and drops them again, over and over, and every figure
// covers that whole span: its wall time, and this thread's CPU time (the compile runs on it),
// whose total is the scheduler's exact count and whose split into user and system time the
// kernel draws from its ticks, so a round lasts many of them. The page faults of a round show
// how much of its system time fresh memory costs.
struct CompileFigures {
    std::vector<double> wall, user, system, all, faults;  // per block, round by round
    double codePerGuestByte = 0;
};

constexpr int kCompileRounds = 11;
constexpr double kCompileRoundSeconds = 0.3;

double seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + 1e-6 * static_cast<double>(time.tv_usec); }

double threadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

CompileFigures compileFigures() {
    PlainMachine machine(kLoops[0], EntryCallback::Quiet);
    RecompilerState* state = machine.state;
    if (!state) return {};
    if (!runSlices(*state, false).finished) return {};
    std::vector<std::uint32_t> pcs;
    std::uint64_t code = 0, guest = 0;
    for (const Block* bucket : state->blockCache->buckets)
        for (const Block* block = bucket; block; block = block->nextInBucket) {
            pcs.push_back(block->pc);
            if (block->code) {
                code += block->codeSize;
                guest += 4u * block->opcodeCount;
            }
        }
    if (pcs.empty() || guest == 0) return {};
    // Each block is dropped as invalidation drops it: freeing the whole cache would charge its
    // blocks with a scan of every bucket of a nearly empty table.
    freeAllBlocks(*state->blockCache);
    std::vector<Block*> built(pcs.size());
    CompileFigures figures;
    for (int round = 0; round < kCompileRounds; ++round) {
        rusage before{}, after{};
        getrusage(RUSAGE_THREAD, &before);
        const double cpuStart = threadCpuSeconds();
        const auto start = Clock::now();
        std::size_t blocks = 0;
        do {
            for (std::size_t i = 0; i < pcs.size(); ++i) {
                Block* block = getBlock(*state, pcs[i]);
                if (!block || compileBlock(*state->compileState, *block) != 0) return {};
                built[i] = block;
            }
            for (Block* block : built) dropBlock(*state->blockCache, *block);
            blocks += pcs.size();
        } while (std::chrono::duration<double>(Clock::now() - start).count() < kCompileRoundSeconds);
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        const double cpu = threadCpuSeconds() - cpuStart;
        getrusage(RUSAGE_THREAD, &after);
        // A compile that built other blocks beside its own would leave them to the next ones.
        for (const Block* bucket : state->blockCache->buckets)
            if (bucket) return {};
        const double user = seconds(after.ru_utime) - seconds(before.ru_utime);
        const double system = seconds(after.ru_stime) - seconds(before.ru_stime);
        const double perBlock = 1.0 / static_cast<double>(blocks);
        figures.wall.push_back(1e6 * wall * perBlock);
        figures.user.push_back(1e6 * user * perBlock);
        figures.system.push_back(1e6 * system * perBlock);
        figures.all.push_back(1e6 * cpu * perBlock);
        figures.faults.push_back(static_cast<double>(after.ru_minflt + after.ru_majflt - before.ru_minflt -
                                                     before.ru_majflt) *
                                 perBlock);
    }
    figures.codePerGuestByte = static_cast<double>(code) / static_cast<double>(guest);
    return figures;
}

}  // namespace

int main() {
    const Layout layouts[] = {
        {"plain", [](const GuestLoop& loop, bool interpret) { return runPlain(loop, EntryCallback::Quiet, interpret); }},
        {"executor", [](const GuestLoop& loop, bool interpret) { return runExecutor(loop, false, interpret); }},
        {"executor shadow", [](const GuestLoop& loop, bool interpret) { return runExecutor(loop, true, interpret); }},
    };
    int failures = 0;
    const auto fail = [&](const std::string& what, const std::string& why) {
        std::fprintf(stderr, "bench_recompiler: %s %s\n", what.c_str(), why.c_str());
        ++failures;
    };
    for (const GuestLoop& loop : kLoops) {
        RunFigures reference;
        for (const Layout& layout : layouts) {
            const std::string prefix = std::string(layout.name) + " " + loop.name;
            const LayoutRounds rounds = layoutRounds(layout, loop);
            if (&layout == &layouts[0]) reference = rounds.interpreted;
            if (std::string why = disagreement(rounds.interpreted, reference, false); !why.empty())
                fail(prefix + " interpreted", why);
            if (std::string why = disagreement(rounds.compiled, rounds.interpreted, true); !why.empty())
                fail(prefix + " compiled", why);
            if (failures) continue;
            printRate(prefix + " interpreter", rounds.interpreterRates);
            printRate(prefix + " compiled", rounds.compiledRates);
            printRatio(prefix + " compiled over interpreter", rounds.ratios);
        }
        // The executor always installs a block-entry callback; this is what the same code costs without it.
        const CallbackCost cost = callbackCost(loop);
        if (std::string why = disagreement(cost.without, reference, false); !why.empty())
            fail(std::string("plain ") + loop.name + " compiled without callback", why);
        if (std::string why = disagreement(cost.with, reference, false); !why.empty())
            fail(std::string("plain ") + loop.name + " compiled with callback", why);
        if (failures) continue;
        printRate(std::string("plain ") + loop.name + " compiled without callback", cost.withoutRates);
        printRatio(std::string("plain ") + loop.name + " compiled with callback over without", cost.ratios);
        const std::optional<double> perGuest = hostInstructionsPerGuestInstruction(loop);
        if (!perGuest) {
            fail(std::string("executor ") + loop.name + " host instructions", "could not be counted");
            continue;
        }
        std::printf("executor %s compiled host instructions per guest instruction: %.2f\n", loop.name, *perGuest);
    }
    const CompileFigures compile = compileFigures();
    if (compile.wall.empty()) fail("compiling the ALU loop's blocks", "failed");
    if (failures) return 1;
    bench::printFigure("compile time", bench::roundFigure(compile.wall), 1.0, 2, "us/block");
    bench::printFigure("compile user time", bench::roundFigure(compile.user), 1.0, 2, "us/block");
    bench::printFigure("compile system time", bench::roundFigure(compile.system), 1.0, 2, "us/block");
    bench::printFigure("compile time in all", bench::roundFigure(compile.all), 1.0, 2, "us/block");
    bench::printFigure("compile page faults", bench::roundFigure(compile.faults), 1.0, 3, "per block");
    std::printf("code size: %.2f host bytes/guest byte\n", compile.codePerGuestByte);
    return 0;
}
