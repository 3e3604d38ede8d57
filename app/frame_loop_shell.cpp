/*
 * Drives one machine's product steps and the host work around them. The product is prepared once,
 * then each step binds the core if another was current, runs the title's frame driver and checks
 * that one frame was presented. The field turn and the debug turn give the debug server its
 * chances to hold the machine or run a command. Broken rules end the process with a logged error
 * rather than letting the run go on.
 */
#include "app/frame_loop_shell.hpp"

#include <cstdlib>

#include "app/game.hpp"
#include "app/watchdog.hpp"
#include "config/knobs.hpp"
#include "devices/mdec/mdec.hpp"
#include "host/capture/ram_snapshot.hpp"
#include "machine/executor/executor.hpp"
#include "support/log.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::logf;

[[noreturn]] void broken(std::string_view channel, std::string_view text) {
    logf(kError, channel, "{}", text);
    std::abort();
}

// A Core may sit in bare hardware (tests, tools) rather than in a Game.
Game* gameOf(Core& core) { return dynamic_cast<Game*>(core.game); }

}  // namespace

game::FrameDriver& FrameLoopShell::prepareProduct(Game& game) {
    game::FrameDriver& driver = game.frameDriver();
    hle::requireVSyncAddress(game.platform);
    // Set last, after the driver lookup and the VSync check have returned; stepProduct aborts
    // while it is still zero.
    game.prepared = 1;
    return driver;
}

void FrameLoopShell::bindCore(Core& core) {
    Game& game = *gameOf(core);
    if (core.gte) core.gte->makeCurrent();
    game.spuClock.bind(core);
    mdec::select(game.mdecState.get());
    // Powering acts on the current MDEC record, so it has to follow the select. It happens once
    // per Game, and a later rebind finds the record as the machine left it.
    if (!game.mdecPoweredOn) {
        mdec::power();
        game.mdecPoweredOn = true;
    }
    game.stream.activate();
    bound = &core;
}

void FrameLoopShell::unbindCore(Core& core) {
    // Another core's binding is left alone. After a real unbind the next stepProduct binds again,
    // even for the same core.
    if (bound == &core) bound = nullptr;
}

void FrameLoopShell::stepProduct(Core& core, std::uint32_t frame) {
    Game* game = gameOf(core);
    if (game == nullptr) broken("frame-loop", "frame step has no bound Game");
    if (!game->prepared)
        broken("frame-loop",
               "product frame step ran before FrameLoopShell::prepareProduct; title overrides may have displaced "
               "the mandatory VSync trap");
    // The fence is read before the step and compared after it. Going from 41 to 42 gives 1 and
    // passes; staying at 41 gives 0 and reaching 43 gives 2, and both abort.
    const std::uint64_t fence = game->presentation->fence();
    if (bound != &core) bindCore(core);
    game->frameDriver().step(core, frame);
    const std::uint64_t advance = game->presentation->fence() - fence;
    if (advance != 1) {
        logf(kError, "frame-loop",
             "FrameDriver violated the native frame contract at frame {}: presentation fence advanced {} time(s), "
             "expected exactly 1",
             frame, advance);
        std::abort();
    }
    game->presentClock.serviceShots();
}

// The title's own lines, its in-between replay's among them, come last; the owner journal's join
// these as that part is built.
void FrameLoopShell::finishRun(Game& game, std::uint64_t steps) {
    logf(kInfo, "runtime", "run complete: product_steps={} presentation_fences={}", steps,
         game.presentation->fence());
    game.core.executor().stats().log("run-end", kInfo);
    game.core.guestCallStats.reportRunEnd("product loop ended");
    game.perf.report();
    game.presentation->reportRecords();
    game.spuField.audio.report();
    // An empty path means no dump was asked for.
    if (const std::string ramDump = config::ramdump_path(); !ramDump.empty()) debug::snapshotRam(game.core, ramDump);
    game.runtime->runEnded(game.core);
}

// The bug-report capture's per-frame service joins the field turn as that part is built.
void field_turn(Core& core) {
    Game* game = gameOf(core);
    if (game == nullptr) broken("field-turn", "the field turn has no bound Game; refusing to pump host services");
    game->debugServer.pauseLoop(core);
    // Runs after the pause loop has returned, so time spent held there is not watched.
    resume();
}

void debug_turn(Core& core, std::uint32_t frame) {
    Game* game = gameOf(core);
    // Unlike the field turn, which aborts, this turn simply does nothing for a core that sits
    // outside a Game.
    if (game == nullptr) return;
    game->snaps.service(core, frame);
    game->debugServer.serve(core);
}

}  // namespace psx::host
