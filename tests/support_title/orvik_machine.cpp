/*
 * Builds one synthetic title and brings it to the point where it can be stepped. A Machine joins a
 * catalog row's runtime, a fresh headless game and the program assembled for that row. boot() has
 * to succeed before step() is used; it stops at the first failure and leaves the reason in why.
 * For the first title it ends by opening the shared disc and pointing the loader's words at the
 * archive.
 */
#include "tests/support_title/orvik_machine.hpp"

#include <gtest/gtest.h>

#include "machine/code_images.hpp"
#include "machine/core.hpp"
#include "machine/invalidation.hpp"
#include "provision/orvik_titles.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/support_disc/disc_fixture.hpp"

namespace synthetic::orvik {

namespace {

// The first title's boot loads its start-up data through the real CD loader native, so its
// machine has a disc with the archive, and the loader's words name readable places: the header
// into a free buffer, the 256 KiB block below a reserved top that leaves the stack alone, and
// the data and the second screen of no length.
constexpr std::uint32_t kArchiveSectorWord = 0x80076B90;
constexpr std::uint32_t kHeaderBufferWord = 0x800113A0;
constexpr std::uint32_t kReservedTopWord = 0x800755A4;
constexpr std::uint32_t kHeaderBuffer = 0x80160000;
constexpr std::uint32_t kReservedTop = 0x40000;
constexpr std::uint32_t kArchiveBytes = 0x800 + 0x40000;

}  // namespace

const psx::testing::DiscFixture& firstTitleDisc() {
    static const psx::testing::DiscFixture disc = [] {
        psx::testing::DiscSpec spec;
        std::vector<std::uint8_t> archive(kArchiveBytes);
        // The term i * 7 repeats every 256 bytes, so alone it would make all sectors equal; adding
        // the sector number tells them apart. Sector 0 starts with 0, sector 1 (i = 2048) with 1.
        for (std::uint32_t i = 0; i < archive.size(); ++i) archive[i] = static_cast<std::uint8_t>(i * 7 + (i >> 11));
        spec.files.push_back({"DATA/GAME.WAD", std::move(archive)});
        return psx::testing::makeDiscFixture(spec);
    }();
    return disc;
}

bool pointLoaderAtArchive(psx::Game& game, std::string& why) {
    const std::optional<psx::cd::FileExtent> archive = game.discImage.findFile("\\DATA\\GAME.WAD;1");
    if (!archive) {
        why = "the first title's disc has no archive";
        return false;
    }
    psx::Core& core = game.core;
    core.poke32(kArchiveSectorWord, archive->lba);
    core.poke32(kHeaderBufferWord, kHeaderBuffer);
    core.poke32(kReservedTopWord, kReservedTop);
    return true;
}

namespace {

bool insertFirstTitleDisc(psx::Game& game, std::string& why) {
    const psx::testing::DiscFixture& disc = firstTitleDisc();
    if (!disc.ok || !game.discImage.openPath(disc.chd.string())) {
        why = "the first title's disc could not be made or opened";
        return false;
    }
    return pointLoaderAtArchive(game, why);
}

}  // namespace

// The first call builds all three programs, whichever row is asked for; a row past 2 throws.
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

// The shell lets go of the core first, because resetting the game destroys it.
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
    // Set after the executable is admitted, since its image brings its own 3, 0, 0 from
    // kBootFields on, and before the boot that reads them.
    core.poke32(kBootFields, bootFields_);
    core.poke32(kUpdateWaits, updateWaits_);
    // Only a program with a logo hold has an overlay. It lies beyond the executable, so it is
    // written to memory and registered as code separately.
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
    // The cast fails for the other titles, which are done at this point; only the first goes on to
    // the disc.
    return dynamic_cast<orvik1::Runtime*>(runtime) == nullptr || insertFirstTitleDisc(*game, why);
}

void Machine::step(std::uint32_t count) {
    for (std::uint32_t i = 0; i < count; ++i) shell.stepProduct(game->core, ++frame);
}

}  // namespace synthetic::orvik
