/*
 * Ties the hardware to fake clock, BIOS, GPU and present clock objects, so a test can assemble
 * guest source, poke the words into RAM and run them. Call load() before run(): run() starts at
 * kCode even when the program was loaded at another base. Tests may set registers between the two,
 * and read results from the core, the fakes and the executor's statistics afterwards.
 */
#pragma once
// A powered-on machine that runs assembled guest programs through the executor, with fake host
// services around it.

#include <gtest/gtest.h>

#include <functional>
#include <string_view>

#include "executor_fakes.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine_fakes.hpp"
#include "tests/support_mips/mips_assembler.hpp"

namespace executor_test {

inline constexpr std::uint32_t kCode = psx::testing::kDefaultProgramBase;  // 0x80010000

class FakePresentClock final : public psx::PresentClockPort {
public:
    void pollDue() override {
        ++polls;
        if (onPoll) onPoll();
    }
    std::uint32_t presentCount() const override { return presents; }
    int polls = 0;
    std::uint32_t presents = 0;
    std::function<void()> onPoll;
};

inline std::unique_ptr<psx::GpuPort> makeGpu(psx::Core&) { return std::make_unique<psx::testing::FakeGpu>(); }

struct ExecutorMachine {
    // Stays the first member: core, executor and clock below are all initialised from it, in
    // declaration order.
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware(nullptr, makeGpu);
    psx::Core& core = hw->core;
    psx::Executor& executor = core.executor();
    FakeHostClock clock{*hw};
    FakeBios bios;
    FakePresentClock present;

    ExecutorMachine() {
        hw->hostClock = &clock;
        hw->bios = &bios;
        executor.setPresentClock(&present);
        // kCode without its segment bits is 0x10000, the start of this range.
        core.codeImages().add("program", psx::packRange(0x10000, 0x40000), 0);
    }

    psx::testing::FakeGpu& gpu() { return static_cast<psx::testing::FakeGpu&>(*core.gpu()); }

    // Assembles the program and puts it into RAM at base.
    void load(std::string_view source, std::uint32_t base = kCode) {
        const std::vector<std::uint32_t> words = psx::testing::assembleMips(source, base);
        // A fatal assertion leaves only load(), so the calling test carries on.
        ASSERT_FALSE(words.empty());
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    psx::ExecutionResult run(std::uint64_t cycles = 1'000'000, std::uint64_t dispatches = 1'000) {
        return executor.runFrom(kCode, {cycles, dispatches});
    }
};

}  // namespace executor_test
