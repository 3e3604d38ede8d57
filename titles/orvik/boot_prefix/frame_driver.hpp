#pragma once
// The second and third titles' frame driver. After the native start-up code it runs the game's
// own boot code as one guest call, a display field at a time; when that call returns it takes
// the place of the game's main loop: each product step calls the per-frame update and then the
// per-frame draw as guest calls, lets the game wait for its fields through the machine's field
// clock and presents exactly one picture. Save states carry its place in that loop.

#include <array>
#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "machine/guest_call/guest_call.hpp"
#include "titles/orvik/boot_prefix/description.hpp"
#include "titles/orvik/boot_prefix/seams.hpp"
#include "titles/render/replay/frame_replay.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/title_machine.hpp"

namespace orvik {

class BootPrefixRuntime;
class DrawSection;

// The sectors only the widened view shows, as the terrain sector pass found them for the real
// frame; the moby drawer's margin pass reads them.
struct MarginSectors {
    std::uint32_t generation = 0;
    std::bitset<256> sectors;
};

class BootPrefixFrameDriver final : public psx::game::FrameDriver {
public:
    enum Phase : std::uint8_t { kBootPrefix = 0, kMainLoop = 1 };
    enum LoopCall : std::uint8_t { kFrameUpdate = 0, kFrameDraw = 1, kDebugEntry = 2 };

    BootPrefixFrameDriver(psx::game::TitleMachine& machine, BootPrefixRuntime& runtime);

    void step(psx::Core& core, std::uint32_t frame) override;
    bool bootFinished() const override { return phase_ == kMainLoop; }

    const char* name() const override { return "orvik.frame-driver"; }
    // Version 2 lacked the fields the frame had taken so far, version 3 the fields of the run.
    static constexpr std::uint32_t kVersion = 4;
    std::uint32_t version() const override { return kVersion; }
    std::uint32_t oldestVersion() const override { return 2; }
    bool save(std::vector<std::uint8_t>& out, std::string& error) override;
    // Keeps what it read aside; a refused payload leaves the driver and what it kept untouched.
    bool load(psx::state::SectionReader& in, std::uint32_t version, std::string& error) override;
    // A suspended call kept aside must lie in the loaded machine's code images.
    bool checkImages(std::span<const psx::ImageRecord> images, std::string& error) override;
    void discard() override { pending_.reset(); }
    // Makes the kept state current.
    void apply(psx::Core& core) override;
    void restored(psx::Core& core) override;

    // Publishes and arms the field clock and enters the boot code; twice aborts.
    void initialize();
    void reportRunEnd() const;
    psx::game::InBetweenReplay* replayState() { return replay_->state(); }
    bool lastSampleCut() const { return scene_->cut(); }

    std::uint8_t phase() const { return phase_; }
    std::uint8_t loopCall() const { return loopCall_; }
    bool ended() const { return ended_; }
    const psx::GuestCall& call() const { return call_; }
    const psx::game::FieldClock& fieldClock() const { return *clock_; }
    // The fields this run has taken, carried across loads; the clock counts only its own machine's.
    std::uint64_t fieldsRun() const { return clock_->fieldCount() - fieldOrigin_; }

    MarginSectors marginSectors;
    std::array<std::uint32_t, 2> mobyMarginCache{};

private:
    enum class FieldAnswer : std::uint8_t { Returned = 0, Turn = 1, Field = 2, FadeWait = 3 };

    struct PendingState {
        std::uint8_t phase = 0;
        std::uint8_t loopCall = 0;
        std::uint64_t stepFields = 0;  // fields delivered since the frame began
        std::optional<std::uint64_t> fieldsRun;  // absent from older states
        psx::GuestCall call;
    };

    bool enterCall(std::uint32_t entry);
    void enterOrAbort(std::uint32_t entry);
    FieldAnswer runUntilField(std::string_view label);
    void serviceBootPrefix();
    void loopStep();
    void prepareReplay();
    [[noreturn]] void abortTurnsWithoutField(std::uint32_t turns) const;
    std::string_view phaseName() const { return phase_ == kMainLoop ? "main-loop" : "boot"; }
    std::string refusal(std::string_view what) const;

    psx::game::TitleMachine* machine_;
    psx::Core* core_;
    BootPrefixDescription description_;
    std::unique_ptr<psx::game::FieldClock> clock_;
    std::unique_ptr<SceneSample> scene_;
    std::unique_ptr<HoldSkip> holds_;
    DrawSection* drawSection_;
    std::unique_ptr<MotionSet> motion_;
    std::unique_ptr<psx::game::FrameReplay> replay_;
    std::uint32_t lastGameState_ = 0;
    bool replaying_ = false;
    std::map<std::string, std::uint64_t, std::less<>> refusals_;
    psx::GuestCall call_;
    SuspendedGuestCall held_{call_};
    std::uint8_t phase_ = kBootPrefix;
    std::uint8_t loopCall_ = kFrameUpdate;
    bool initialized_ = false;
    bool ended_ = false;
    std::uint64_t steps_ = 0;
    std::uint64_t fieldlessRerunSteps_ = 0;  // steps ended by updates that returned without a field
    // The clock's count at which the run had taken no field. Modulo 2^64: a state loaded from
    // further along than this machine's clock puts it below zero.
    std::uint64_t fieldOrigin_ = 0;
    std::optional<PendingState> pending_;
};

}  // namespace orvik
