#pragma once
// Orvik Ascent's boot body, enacted natively instead of run as guest code: the same library and
// game routines called one by one, the two presentation screens faded in, held and faded out one
// display field per frame-driver step, the start-up data loaded from the disc while the second
// screen shows, and the first gameplay frame prepared. Start or Cross ends either hold.

#include <cstdint>

namespace psx {
class Core;
}

namespace psx::game {
class FieldClock;
}

namespace orvik1 {

class SkipMap;

class NativeBoot {
public:
    enum State : std::uint8_t {
        kFirstFadeIn = 0,
        kLoad = 1,
        kFirstHold = 2,
        kFirstFadeOut = 3,
        kSecondFadeIn = 4,
        kLoading = 5,
        kSecondHold = 6,
        kSecondFadeOut = 7,
        kFinish = 8,
        kFinished = 9,
    };

    NativeBoot(psx::game::FieldClock& clock, SkipMap& skipMap) : clock_(clock), skipMap_(skipMap) {}

    // Once, right after the native start-up code; twice aborts.
    void initialize(psx::Core& core);
    // One display field of the boot; true once the boot has finished.
    bool step(psx::Core& core);
    bool finished() const { return state_ == kFinished; }
    // Ends the boot without running what is left of it: a restored state is past it.
    void finishNow();

    State state() const { return state_; }

private:
    void fadeField(psx::Core& core, std::uint32_t image, std::uint32_t buffer, std::int32_t level);
    void loadStartupData(psx::Core& core);
    void finish(psx::Core& core);
    void deliverField(const char* label);
    bool fadedEightFields();

    psx::game::FieldClock& clock_;
    SkipMap& skipMap_;
    State state_ = kFirstFadeIn;
    std::uint32_t savedSp_ = 0;
    std::uint32_t firstHoldStart_ = 0;
    std::uint32_t secondHoldStart_ = 0;
    std::uint32_t loadBase_ = 0;
    std::uint32_t screenImage_ = 0;
    std::uint32_t screenBuffer_ = 0;
    bool startOrCross_ = false;
    std::uint32_t fadeCounter_ = 0;
    bool initialized_ = false;
};

}  // namespace orvik1
