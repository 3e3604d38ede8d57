#pragma once
// The pad session as the pad service sees it: pad recording, replay and resume, set up at the
// first pad frame; every served port-1 word passes through it, and while a replay runs it
// answers the replayed word instead.

#include <cstdint>
#include <string>

namespace psx::host {

struct PadSessionSettings {
    std::string record;
    std::string replay;
    std::string resume;
    bool windowShown = false;
    bool hostOnly = false;
};

class PadRecording {
public:
    virtual ~PadRecording() = default;
    virtual void setup(const PadSessionSettings& settings) = 0;
    // Counts one pad frame and answers the word the guest receives.
    virtual std::uint16_t inputFrame(std::int64_t phase, std::uint16_t buttons) = 0;
    // A replay exists and has not finished.
    virtual bool replayOwnsInput() const = 0;
    virtual std::uint32_t frameCount() const = 0;
    // The per-frame debug service: guest pokes, pad shots and dumps at listed frames.
    virtual void padShot(std::uint32_t frameIndex) = 0;
};

// Live input only: the build has no pad recordings yet. A run that asks for one is told so.
class LiveInput final : public PadRecording {
public:
    void setup(const PadSessionSettings& settings) override;
    std::uint16_t inputFrame(std::int64_t, std::uint16_t buttons) override {
        ++frames_;
        return buttons;
    }
    bool replayOwnsInput() const override { return false; }
    std::uint32_t frameCount() const override { return frames_; }
    void padShot(std::uint32_t) override {}

private:
    std::uint32_t frames_ = 0;
};

}  // namespace psx::host
