#include "tests/support_title/orvik_machine.hpp"

#include "machine/code_images.hpp"
#include "machine/core.hpp"
#include "machine/invalidation.hpp"
#include "provision/orvik_titles.hpp"
#include "tests/app/headless_game.hpp"

namespace synthetic::orvik {

const Program& Catalog::program(std::size_t row) const {
    static const std::array<Program, 3> programs{makeProgram(0), makeProgram(1), makeProgram(2)};
    return programs.at(row);
}

std::span<const psx::host::TitleIdentity> Catalog::entries() const { return psx::host::orvik_titles(); }

Machine::Machine(Catalog& catalog, std::size_t row, std::uint32_t bootFields, std::uint32_t updateWaits)
    : runtime(&catalog.runtime(row)),
      game(shell_test::makeGame(*runtime, {.nopace = true, .repl = false, .package = {}})),
      program_(&catalog.program(row)),
      bootFields_(bootFields),
      updateWaits_(updateWaits) {}

Machine::~Machine() {
    shell.unbindCore(game->core);
    game.reset();
}

bool Machine::boot(std::string& why) {
    psx::Core& core = game->core;
    const psx::host::LoadedExe admitted = runtime->admitExecutable(core, program_->executable);
    if (!admitted.image) {
        why = admitted.refusal;
        return false;
    }
    core.poke32(kBootFields, bootFields_);
    core.poke32(kUpdateWaits, updateWaits_);
    if (!program_->overlay.empty()) {
        for (std::size_t i = 0; i < program_->overlay.size(); ++i)
            core.poke32(program_->overlayAddress + 4 * static_cast<std::uint32_t>(i), program_->overlay[i]);
        core.codeImages().add("boot overlay", psx::writtenRange(program_->overlayAddress, 4 * program_->overlay.size()),
                              0);
    }
    shell.bindCore(core);
    runtime->install(*game);
    shell.prepareProduct(*game);
    if (!runtime->boot(core)) {
        why = "the runtime refused the boot";
        return false;
    }
    return true;
}

void Machine::step(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) shell.stepProduct(game->core, ++frame);
}

}  // namespace synthetic::orvik
