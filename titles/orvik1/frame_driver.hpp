#pragma once
// Orvik Ascent's frame driver. The game's main loop and boot body never run as guest code: the
// driver first runs the native boot a display field per step, then each product step runs the
// game's logic update as a guest call (again while the game asks for a state switch), the frame's
// draw as a resumable guest call and the cut log, and presents exactly one picture. Save states
// carry the number of gameplay steps run.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "titles/orvik/cut_log.hpp"
#include "titles/orvik1/gated_section.hpp"
#include "titles/orvik1/frame_draw.hpp"
#include "titles/orvik1/native_boot.hpp"
#include "titles/orvik1/scene_cut.hpp"
#include "titles/orvik1/skip_map.hpp"
#include "titles/orvik1/transition_skips.hpp"
#include "titles/render/replay/frame_replay.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik1 {

class FrameDriver final : public psx::game::FrameDriver, public SceneCutSink {
public:
    // The in-between replay replays the section.
    FrameDriver(psx::game::TitleMachine& machine, std::unique_ptr<GatedSection> section,
                std::unique_ptr<psx::game::FrameReplay> replay);

    // Right after the native start-up code: publishes the field clock, runs the game's static
    // constructors and begins the boot.
    void initialize(psx::Core& core);
    void step(psx::Core& core, std::uint32_t frame) override;
    bool bootFinished() const override { return boot_.finished(); }

    const char* name() const override { return "orvik1.frame-driver"; }
    // Version 1 lacked the CD completion the archive transfer owes the game.
    std::uint32_t version() const override { return 2; }
    std::uint32_t oldestVersion() const override { return 1; }
    // Refused while the boot runs: a state is taken past it.
    bool save(std::vector<std::uint8_t>& out, std::string& error) override;
    bool load(psx::state::SectionReader& in, std::uint32_t version, std::string& error) override;
    void discard() override { staged_.reset(); }
    void apply(psx::Core& core) override;
    void restored(psx::Core& core) override;

    void forceCut() override;

    bool lastCut() const { return cutLog_.lastCut(); }
    void reportRunEnd() const { replay_->reportRunEnd(); }
    psx::game::InBetweenReplay* replayState() { return replay_->state(); }
    std::uint32_t productStep() const { return productStep_; }
    const NativeBoot& boot() const { return boot_; }
    const SkipMap& skipMap() const { return skipMap_; }
    psx::game::FieldClock& fieldClock() { return *clock_; }

private:
    bool frameUpdate(psx::Core& core);
    void runWarp(psx::Core& core);
    void gameplayStep(psx::Core& core);

    psx::game::TitleMachine& machine_;
    SkipMap skipMap_;
    std::unique_ptr<psx::game::FieldClock> clock_;
    NativeBoot boot_;
    TransitionSkips transitions_;
    FrameDraw frameDraw_;
    std::unique_ptr<GatedSection> section_;
    std::unique_ptr<psx::game::FrameReplay> replay_;
    orvik::CutLog cutLog_;
    std::uint32_t productStep_ = 0;
    std::uint32_t lastContinuityKey_ = 0;
    struct Staged {
        std::uint32_t step = 0;
        bool completionPending = false;
    };
    std::optional<Staged> staged_;
    std::uint32_t loadedStep_ = 0;
    bool loaded_ = false;
};

// The machine's first-title frame driver; null when the Core's Game has none.
FrameDriver* frameDriverOf(psx::Core& core);

}  // namespace orvik1
