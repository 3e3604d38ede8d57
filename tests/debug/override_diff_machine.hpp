#pragma once
// A machine for the override differential: an override registry over one code image, a GTE, a
// stand-in BIOS kernel, and guest routines whose natives are known to be right because they run
// the routine's own words on the tests' independent R3000A and copy its results back.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "debug/override_diff/override_differential.hpp"
#include "devices/gte/gte.hpp"
#include "hle/classification.hpp"
#include "hle/guest_dispatch.hpp"
#include "hle/override_registry.hpp"
#include "machine/code_images.hpp"
#include "machine/executor/executor.hpp"
#include "machine/game_hardware.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_mips/mips_assembler.hpp"
#include "tests/support_mips/random_programs.hpp"
#include "tests/support_mips/reference_cpu.hpp"

namespace override_diff_test {

using psx::debug::OverrideDifferential;

inline constexpr std::uint32_t kRoutine = 0x80011000;
inline constexpr std::uint32_t kReturn = 0x80030000;  // in the image; never code
inline constexpr std::uint32_t kData = 0x80100000;
inline constexpr std::uint32_t kDataBytes = psx::testing::ProgramGenerator::kDataBytes;
inline constexpr std::uint32_t kDataSp = kData + kDataBytes / 2;
// The random programs' branch-and-link instructions write ra, and they never write fp: they
// return through fp, which holds the return address too.
inline constexpr std::uint32_t kJrFp = 0x03C00008;

class FakeKernel final : public psx::hle::KernelBoundaryPort {
public:
    bool kernelTablesReady() const override { return false; }
    bool dispatch(char, std::uint8_t) override { return true; }
    bool isServedCall(char, std::uint8_t) const override { return true; }
};

inline std::string reportPath(const std::string& name) {
    return std::string(TANDREL_TEST_BINARY_DIR) + "/override_diff/" + name + ".json";
}

inline OverrideDifferential::Config configFor(std::string selectors, std::int64_t deadStack = 8192,
                                              std::string report = reportPath("unit")) {
    return OverrideDifferential::Config::parse(selectors, 16, 64, deadStack, report);
}

struct DiffMachine {
    std::unique_ptr<psx::GameHardware> hw = psx::makeGameHardware();
    psx::Core& core = hw->core;
    psx::hle::OverrideRegistry& registry = psx::hle::attachOverrideRegistry(core);
    psx::ImageIdentity program = core.codeImages().add("program", psx::packRange(0x10000, 0x40000), 0);
    FakeKernel kernel;
    std::uint32_t routineEnd = 0;  // where the reference stops: the routine's return

    DiffMachine() {
        core.gte = std::make_unique<psx::Gte>(&core);
        registry.setMachineServices(nullptr, &kernel);
    }
    ~DiffMachine() {
        if (auto* context = dynamic_cast<psx::Gte*>(core.gte.get())) context->release();
    }

    psx::Gte& gte() { return static_cast<psx::Gte&>(*core.gte); }

    void poke(std::uint32_t base, const std::vector<std::uint32_t>& words) {
        for (std::size_t i = 0; i < words.size(); ++i) core.poke32(base + 4 * static_cast<std::uint32_t>(i), words[i]);
    }

    // A seeded random program ending in a return, with its registers; gp and sp address its data.
    void loadRandomRoutine(std::uint32_t seed) {
        psx::testing::ProgramGenerator generator(seed);
        psx::testing::ProgramShape shape;
        shape.endMarker = kJrFp;
        std::vector<std::uint32_t> words = generator.generate(shape, kRoutine, kData);
        routineEnd = generator.end();
        words.resize((routineEnd - kRoutine) / 4 + 1);
        words.push_back(0);  // the return's delay slot
        poke(kRoutine, words);
        for (std::uint32_t r = 1; r < 34; ++r) core.regs[r] = generator.value();
        core.regs[psx::testing::ProgramGenerator::kDataBase] = kData;
        core.regs[psx::testing::ProgramGenerator::kStackBase] = kDataSp;
        core.regs[psx::kRegFp] = kReturn;
        core.regs[psx::kRegRa] = kReturn;
    }

    void loadRoutine(std::string_view source) {
        const std::vector<std::uint32_t> words = psx::testing::assembleMips(source, kRoutine);
        ASSERT_FALSE(words.empty());
        poke(kRoutine, words);
        core.regs[psx::kRegRa] = kReturn;
    }

    // The routine's words run on the reference R3000A from the Core's state, and its registers
    // and memory copied back: the right answer, by a path that shares nothing with the system.
    void referenceRun(psx::Core& c) {
        psx::testing::ReferenceMemory memory;
        std::copy(c.ram.begin(), c.ram.end(), memory.ram.begin());
        std::copy(c.scratchpad.begin(), c.scratchpad.end(), memory.scratchpad.begin());
        psx::testing::ReferenceCpu cpu(memory);
        std::copy_n(c.regs.begin(), 32, cpu.gpr.begin());
        cpu.hi = c.regs[psx::kRegHi];
        cpu.lo = c.regs[psx::kRegLo];
        ASSERT_TRUE(cpu.run(kRoutine, routineEnd, 1'000'000)) << cpu.error();
        std::copy_n(cpu.gpr.begin(), 32, c.regs.begin());
        c.regs[psx::kRegHi] = cpu.hi;
        c.regs[psx::kRegLo] = cpu.lo;
        // The programs store only into their data area.
        const std::span<const std::uint8_t> data(memory.ram.data() + (kData & 0x1FFFFF), kDataBytes);
        c.writeBlock(kData, data, psx::InvalidationSource::MappedStore);
    }

    // Installs the native and a tester whose selector names it.
    OverrideDifferential& arm(psx::hle::NativeBody native, OverrideDifferential::Config config = configFor("routine"),
                              psx::hle::NativeReturn nativeReturn = psx::hle::NativeReturn::Value) {
        EXPECT_TRUE(psx::hle::tryInstallOverride(core, kRoutine, "routine", std::move(native), nativeReturn).installed);
        auto owned = std::make_unique<OverrideDifferential>(core, std::move(config));
        OverrideDifferential& tester = *owned;
        registry.setDifferentialTester(std::move(owned));
        return tester;
    }

    // One call of the routine as guest code makes it: a dispatch at its address, returning to kReturn.
    psx::ExecutionResult call() {
        core.regs[psx::kRegRa] = kReturn;
        return psx::hle::dispatchBoundary(core, kRoutine);
    }
};

}  // namespace override_diff_test
