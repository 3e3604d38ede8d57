#pragma once
// The base of the second and third titles' runtimes: their boot runs the native start-up code and
// then the game's own boot code through the boot-prefix frame driver, which also answers the
// in-between replay, the cut flag, the run-end report and the native state.

#include <cstdint>
#include <memory>

#include "titles/orvik/boot_prefix/description.hpp"
#include "titles/orvik/boot_prefix/seams.hpp"
#include "titles/orvik/runtime.hpp"
#include "titles/render/replay/frame_replay.hpp"

namespace orvik {

class BootPrefixFrameDriver;
class DrawSection;

// The published image of a landed CD read: its SHA-256 in lower-case hexadecimal and its first
// eight digest bytes.
struct PublishedImage {
    std::string_view sha256;
    std::uint64_t digestPrefix = 0;
};

class BootPrefixRuntime : public Runtime {
public:
    BootPrefixRuntime(std::uint32_t crt0Entry, const BootPrefixDescription& description)
        : crt0Entry_(crt0Entry), description_(&description) {}

    // The native start-up code, then the frame driver enters the boot code; false when the
    // start-up was refused, with nothing of the guest touched.
    bool boot(psx::Core& core) override;
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override;
    psx::game::InBetweenReplay* replayState(psx::Core& core) override;
    // Without a frame driver every frame is a cut.
    bool pairsFrames(psx::Core& core, const psx::gpu::FrameRecord& record, std::uint32_t fields) override;
    void runEnded(psx::Core& core) override;
    psx::state::NativeStatePort* nativeState(psx::Core& core) override;
    // Publishes the landed range as a code image, then tells the title about it.
    void stockCdReadLanded(psx::Core& core, const psx::cd::StockRead& read) override;

    virtual const ShoulderCameraFacts& cameraFacts() const = 0;
    virtual DrawSection& drawSection() = 0;
    virtual const MotionFacts& motionFacts() const = 0;
    virtual void imagePublished(psx::Core& core, const PublishedImage& image);

    // The hold skips from the description's records.
    virtual std::unique_ptr<HoldSkip> makeHoldSkip() const;
    // The driver's parts that other pieces fill in: the scene sample (the shared cut log), the
    // motion set (a stand-in that moves nothing), and the in-between replay of the draw section
    // with that motion.
    virtual std::unique_ptr<SceneSample> makeSceneSample(const SceneSampleLayout& layout) const;
    virtual std::unique_ptr<MotionSet> makeMotionSet(psx::Core& core, const MotionFacts& facts) const;
    virtual std::unique_ptr<psx::game::FrameReplay> makeFrameReplay(psx::game::TitleMachine& machine,
                                                                    DrawSection& section, MotionSet& motion) const;

    std::uint32_t crt0Entry() const { return crt0Entry_; }
    const BootPrefixDescription& description() const { return *description_; }

private:
    std::uint32_t crt0Entry_;
    const BootPrefixDescription* description_;
};

// The machine's boot-prefix frame driver; null when the Core's Game has none.
BootPrefixFrameDriver* bootPrefixDriverOf(psx::Core& core);

}  // namespace orvik
