/*
 * Runs a native routine against its guest twin on one machine and counts the verdicts. The
 * constructor writes the twin's words into guest RAM, the install callback puts the native at the
 * same address, and the override registry receives a tester armed there. Each generated call then
 * sets registers, memory and GTE controls, goes through the guest dispatch and is judged by the
 * tester, whose running totals become the verdicts. Install and tester must precede the first
 * call.
 */
#include "tests/support_title/twin_differential.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <format>
#include <utility>

#include "debug/override_diff/override_differential.hpp"
#include "devices/gte/gte.hpp"
#include "hle/guest_dispatch.hpp"
#include "machine/code_images.hpp"
#include "machine/invalidation.hpp"
#include "titles/orvik/render/machine_gte.hpp"

namespace orvik1_twins {

// No twin calls the BIOS; the registry still wants a kernel to ask.
class TwinMachine::Kernel final : public psx::hle::KernelBoundaryPort {
public:
    bool kernelTablesReady() const override { return false; }
    bool dispatch(char, std::uint8_t) override { return false; }
    bool isServedCall(char, std::uint8_t) const override { return false; }
};

// The GTE takes the address of the core it belongs to, so the hardware is made first; moving the
// unique_ptr afterwards leaves that address unchanged.
std::unique_ptr<psx::GameHardware> makeHardwareWithGte() {
    std::unique_ptr<psx::GameHardware> hardware = psx::makeGameHardware();
    hardware->core.gte = std::make_unique<psx::Gte>(&hardware->core);
    return hardware;
}

TwinMachine::TwinMachine(const GuestTwin& twin, std::unique_ptr<psx::GameHardware> hardware)
    : twin_(twin),
      hardware_(hardware ? std::move(hardware) : psx::makeGameHardware()),
      kernel_(std::make_unique<Kernel>()) {
    psx::Core& c = core();
    psx::hle::attachOverrideRegistry(c).setMachineServices(nullptr, kernel_.get());
    c.codeImages().add("orvik1 twins", psx::packRange(0x10000, 0x80000), 0);
    for (const TwinPiece& piece : twin.pieces)
        for (std::size_t i = 0; i < piece.words.size(); ++i)
            c.poke32(piece.address + 4 * static_cast<std::uint32_t>(i), piece.words[i]);
}

// Defined here, where Kernel is a complete type: the header only declares it, and unique_ptr needs
// the full class to delete it.
TwinMachine::~TwinMachine() = default;

void TwinMachine::prepare(const TwinCall& call) {
    psx::Core& c = core();
    c.regs[psx::kRegSp] = kStack;
    c.regs[psx::kRegRa] = kReturn;
    // Written after the defaults, so a call may bring its own stack pointer. A return address
    // given here does not last, because call() sets that register again.
    for (const auto& [index, value] : call.registers) c.regs[index] = value;
    for (const auto& [address, value] : call.words) c.write32(address, value, psx::InvalidationSource::MappedStore);
    for (const auto& [index, value] : call.gteControl) orvik::machineGte(c).writeControl(index, value);
}

// A call made by the game's code: the dispatch runs the native when one is installed there.
psx::ExecutionResult TwinMachine::call() {
    psx::Core& c = core();
    c.regs[psx::kRegRa] = kReturn;
    return psx::hle::dispatchGuest(c, twin_.address, {.cycles = 50'000'000, .hostDispatches = 50'000'000},
                                   twin_.name);
}

TwinSetUp withTitleSession(psx::game::TitleSessionState& session) {
    TwinSetUp setUp;
    setUp.makeHardware = [&session] {
        auto hardware = psx::makeGameHardware();
        hardware->core.titleSession = &session;
        return hardware;
    };
    return setUp;
}

TwinVerdicts runTwinDifferential(const GuestTwin& twin, const InstallNative& install, std::uint32_t calls,
                                 std::uint32_t seed, const TwinSetUp& setUp) {
    using psx::debug::OverrideDifferential;
    TwinMachine machine(twin, setUp.makeHardware ? setUp.makeHardware() : nullptr);
    install(machine.core(), twin.address);
    const std::filesystem::path reports = std::filesystem::path(TANDREL_TEST_BINARY_DIR) / "orvik1_twins";
    std::filesystem::create_directories(reports);
    OverrideDifferential::Config config =
        OverrideDifferential::Config::parse(std::format("0x{:08X}", twin.address), calls, 0, 8192,
                                            (reports / std::format("{}.json", twin.name)).string());
    auto owned = std::make_unique<OverrideDifferential>(machine.core(), std::move(config));
    const OverrideDifferential& tester = *owned;
    psx::hle::overrideRegistryOf(machine.core())->setDifferentialTester(std::move(owned));

    TwinVerdicts verdicts;
    std::mt19937 random(seed);
    for (std::uint32_t i = 0; i < calls; ++i) {
        // Generated before the filter is asked, so a skipped call still uses up its index and
        // random numbers and the later calls stay the same for a seed.
        const TwinCall call = twin.call(i, random);
        if (setUp.comparable && !setUp.comparable(call)) continue;
        ++verdicts.made;
        machine.prepare(call);
        const psx::ExecutionResult result = machine.call();
        // Without exactly one key the dispatch did not reach the override under test, and
        // keys()[0] below would have nothing to read.
        if (tester.keys().size() != 1) {
            verdicts.firstProblem = std::format("call {} ({}) reached no tested override", i, call.what);
            ++verdicts.incomparables;
            break;
        }
        const OverrideDifferential::KeyStats& key = tester.keys()[0];
        verdicts.matches = key.matches;
        verdicts.mismatches = key.mismatches;
        verdicts.incomparables = key.incomparables;
        // The totals are cumulative, so matches falls behind made at the first call that is no
        // match; the text then set keeps later calls from replacing it.
        if (verdicts.firstProblem.empty() && key.matches != verdicts.made) {
            const std::string detail = key.firstMismatch ? OverrideDifferential::verdictDetail(*key.firstMismatch)
                                                         : (key.reasons.empty() ? std::string("no verdict")
                                                                                : key.reasons.begin()->first);
            verdicts.firstProblem = std::format("call {} ({}): {} [exit {} at 0x{:08X}]", i, call.what, detail,
                                                psx::exitKindName(result.kind), result.pc);
        }
    }
    return verdicts;
}

void expectTwinMatches(const GuestTwin& twin, const InstallNative& install, std::uint32_t calls, std::uint32_t seed,
                       const TwinSetUp& setUp) {
    // The floor below lets a quarter of the calls be skipped: of the default 256, at least 192
    // must be made.
    const TwinVerdicts verdicts = runTwinDifferential(twin, install, calls, seed, setUp);
    // A set-up that finds few calls comparable would leave the native barely held to its twin.
    EXPECT_GE(verdicts.made, calls - calls / 4) << twin.name << ": too few of the generated calls were made";
    EXPECT_EQ(verdicts.matches, verdicts.made) << twin.name << ": " << verdicts.firstProblem;
    EXPECT_EQ(verdicts.mismatches, 0u) << twin.name;
    EXPECT_EQ(verdicts.incomparables, 0u) << twin.name;
}

}  // namespace orvik1_twins
