#pragma once
// A native against its guest twin under the override differential: the twin's pieces laid at
// their addresses in one code image, the native installed over the twin's routine, a tester armed
// on that address that samples every call, and the twin's calls made one after the other through
// the machine's dispatch, so that the twin runs on the recompiler and the native as the game's
// code would reach it.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "hle/override_registry.hpp"
#include "machine/execution_result.hpp"
#include "machine/game_hardware.hpp"
#include "tests/support_title/orvik1_twins/twins.hpp"

namespace psx::game {
class TitleSessionState;
}

namespace orvik1_twins {

// Installs the native under test at the address (tryInstallOverride or a registration group).
using InstallNative = std::function<void(psx::Core& core, std::uint32_t address)>;

// What a native needs beyond the twin's image, for natives whose host services read more of the
// machine than guest RAM (the CD loader reads the disc in the drive).
struct TwinSetUp {
    // The machine the twin and the native run in; none: a GameHardware without a disc.
    std::function<std::unique_ptr<psx::GameHardware>()> makeHardware;
    // Whether the native's contract with its host services and the twin's with its stand-ins agree
    // on a generated call; the calls for which they do not are not made. None: every call is made.
    std::function<bool(const TwinCall&)> comparable;
};

// Machines whose Core has the session as its title session (it must outlive them).
TwinSetUp withTitleSession(psx::game::TitleSessionState& session);

struct TwinVerdicts {
    std::uint64_t made = 0;     // generated calls the set-up found comparable
    std::uint64_t matches = 0;
    std::uint64_t mismatches = 0;
    std::uint64_t incomparables = 0;
    std::string firstProblem;  // the call and the tester's words on the first verdict that was not a match
};

// A GameHardware with the machine's GTE, for twins and natives that project.
std::unique_ptr<psx::GameHardware> makeHardwareWithGte();

// A machine with the twin laid in its image and nothing installed.
class TwinMachine {
public:
    explicit TwinMachine(const GuestTwin& twin, std::unique_ptr<psx::GameHardware> hardware = nullptr);
    ~TwinMachine();
    TwinMachine(const TwinMachine&) = delete;
    TwinMachine& operator=(const TwinMachine&) = delete;

    // Sets the call's registers and words over a fresh stack and return address.
    void prepare(const TwinCall& call);
    // The twin's routine, or the native installed over it, as the game's code calls it.
    psx::ExecutionResult call();

    psx::Core& core() { return hardware_->core; }

private:
    class Kernel;

    const GuestTwin& twin_;
    std::unique_ptr<psx::GameHardware> hardware_;
    std::unique_ptr<Kernel> kernel_;
};

TwinVerdicts runTwinDifferential(const GuestTwin& twin, const InstallNative& install, std::uint32_t calls,
                                 std::uint32_t seed, const TwinSetUp& setUp = {});
// Every one of the calls made must be a match, and most of the generated ones must be made.
void expectTwinMatches(const GuestTwin& twin, const InstallNative& install, std::uint32_t calls = 256,
                       std::uint32_t seed = 1, const TwinSetUp& setUp = {});

}  // namespace orvik1_twins
