#pragma once
// The per-machine host services a session drives that this build does not have yet, each behind
// the narrow face the session and the field clock need: the presentation chain
// (present clock, present sink, frame presenter), the frame pacer, the SPU field service with
// its audio output, and the host clock. The stand-ins keep the contracts the shell checks (one
// fence advance per committed frame) and do nothing else, so a
// session runs unpaced, silent and without a window.

#include <cstdint>
#include <functional>

namespace psx {
class Core;
}  // namespace psx

namespace psx::host {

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
    // The boot's first present, flushed before the guest starts.
    virtual void bootPresent(Core& core) = 0;
    virtual void setFixedSize(std::int32_t width, std::int32_t height) = 0;
    virtual void clearFixedSize() = 0;
    virtual void attachPaneCallbacks(PaneCallback first, PaneCallback second) = 0;
    virtual PanelPicture panelPicture() const = 0;
};

class FramePacer {
public:
    virtual ~FramePacer() = default;
    // Waits until `fields` display fields of guest time have passed on the host clock.
    virtual void paceAndWait(Core& core, std::uint32_t fields) = 0;
};

class FieldAudio {
public:
    virtual ~FieldAudio() = default;
    // At boot: the WAV capture when configured and the host audio stream.
    virtual void start() = 0;
    // One field of SPU samples to the audio output.
    virtual void finishField() = 0;
    virtual void claim(bool claimed) = 0;
    // The audio output's run-end line.
    virtual void report() = 0;
};

class HostClock {
public:
    using Turn = void (*)(Core&);

    virtual ~HostClock() = default;
    // Host turns at the field rate while guest code runs.
    virtual void arm(Core& core, Turn turn, std::uint32_t fieldRateMilliHz) = 0;
    virtual void clear() = 0;
};

// Counts committed frames; every commit is a shown picture, and shows the watchdog progress.
class HeadlessPresentation final : public Presentation {
public:
    void commit(Core& core, std::uint32_t fields) override;
    std::uint64_t fence() const override { return fence_; }
    std::uint64_t presentedPictures() const override { return fence_; }
    void bootPresent(Core&) override {}
    void setFixedSize(std::int32_t, std::int32_t) override {}
    void clearFixedSize() override {}
    void attachPaneCallbacks(PaneCallback, PaneCallback) override {}
    PanelPicture panelPicture() const override { return {}; }

private:
    std::uint64_t fence_ = 0;
};

class UnpacedPacer final : public FramePacer {
public:
    void paceAndWait(Core&, std::uint32_t) override {}
};

class SilentAudio final : public FieldAudio {
public:
    void start() override {}
    void finishField() override {}
    void claim(bool) override {}
    void report() override {}
};

// Host turns never fall due: fields come only from the frame driver's own step.
class IdleHostClock final : public HostClock {
public:
    void arm(Core&, Turn, std::uint32_t) override {}
    void clear() override {}
};

}  // namespace psx::host
