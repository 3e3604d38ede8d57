#pragma once
// The per-machine host services a session drives that this build does not have yet, each behind
// the narrow face the session and the field clock need: the pad service and the frame presenter
// with its present sink. The stand-ins keep the contracts the shell checks (one fence advance per
// committed frame, a pad word the guest can read) and do nothing else, so a session runs without
// a window.

#include <cstdint>
#include <functional>

#include "app/host/pacing/frame_pacer.hpp"
#include "app/host/pacing/present_clock.hpp"

namespace psx {
class Core;
struct GameHardware;
}  // namespace psx

namespace psx::host {

class PadService {
public:
    static constexpr std::uint16_t kStart = 1u << 3;
    static constexpr std::uint16_t kCross = 1u << 14;

    virtual ~PadService() = default;
    // Once per field: the host's buttons become the guest's port-1 word.
    virtual void serviceFrame() = 0;
    // Buttons that went down at the last service (set bits = pressed).
    virtual std::uint16_t pressedEdges() const = 0;
    // The port-1 word becomes 0xFFFF (nothing held).
    virtual void clearButtons() = 0;
    // A Game without the player's input focus sees no buttons.
    virtual void withholdInput(bool withhold) = 0;
};

struct PanelPicture {
    std::uint64_t texture = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t viewportWidth = 0;
    std::int32_t viewportHeight = 0;
};

class Presentation {
public:
    using PaneCallback = std::function<void()>;

    virtual ~Presentation() = default;
    // The frame presenter commits the current frame, which covered `fields` display fields; the
    // presentation fence advances by one.
    virtual void commit(Core& core, std::uint32_t fields) = 0;
    virtual std::uint64_t fence() const = 0;
    // Pictures the present sink has shown.
    virtual std::uint64_t presentedPictures() const = 0;
    virtual void setFixedSize(std::int32_t width, std::int32_t height) = 0;
    virtual void clearFixedSize() = 0;
    virtual void attachPaneCallbacks(PaneCallback first, PaneCallback second) = 0;
    virtual PanelPicture panelPicture() const = 0;
};

// A pad with no host controller behind it: the held word stays as set.
class HeldPad final : public PadService {
public:
    explicit HeldPad(GameHardware& game) : game_(&game) {}
    void serviceFrame() override;
    std::uint16_t pressedEdges() const override { return edges_; }
    void clearButtons() override;
    void withholdInput(bool withhold) override { withheld_ = withhold; }

    std::uint16_t held = 0xFFFF;  // active-low, as the guest reads it

private:
    GameHardware* game_;
    std::uint16_t previous_ = 0xFFFF;
    std::uint16_t edges_ = 0;
    bool withheld_ = false;
};

// The frame presenter's path without a frame record: every commit is a present step whose
// picture the present clock shows at the pacer's deadline.
class HeadlessPresentation final : public Presentation {
public:
    HeadlessPresentation(PresentClock& clock, FramePacer& pacer, const HeadlessPresentSink& sink)
        : clock_(&clock), pacer_(&pacer), sink_(&sink) {}
    void commit(Core& core, std::uint32_t fields) override;
    std::uint64_t fence() const override { return fence_; }
    std::uint64_t presentedPictures() const override { return sink_->presentedPictures(); }
    void setFixedSize(std::int32_t, std::int32_t) override {}
    void clearFixedSize() override {}
    void attachPaneCallbacks(PaneCallback, PaneCallback) override {}
    PanelPicture panelPicture() const override { return {}; }

private:
    PresentClock* clock_;
    FramePacer* pacer_;
    const HeadlessPresentSink* sink_;
    std::uint64_t fence_ = 0;
};

}  // namespace psx::host
