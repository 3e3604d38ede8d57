#pragma once
// Says on "wide" which picture geometry a machine presents and, when a widened picture was asked
// for and did not come about because the title declares no guest widescreen projection, that it
// did not; once per change of the geometry. With a projection the picture's widening is the
// projection's to decide (a 4:3 window, the device path), so nothing is claimed.

#include <cstdint>

namespace psx::present {

// What one presented frame shows of the machine.
struct NativePictureFacts {
    std::int32_t aspectSetting = 0;  // the machine's
    std::int32_t widescreenSetting = 0;
    bool cropUiLayers = false;
    bool titleProjection = false;
    std::int32_t nativeWidth = 0;  // the GPU's display width
    std::int32_t displayWidth = 0;  // the presented width
};

class NativePictureDiagnostic {
public:
    // An aspect selector outside 0..3 stops the program.
    void diagnose(const NativePictureFacts& facts);

private:
    // A machine's first frame always differs.
    std::int32_t aspect_ = 0;
    std::int32_t nativeWidth_ = 0;
    std::int32_t renderWidth_ = -1;
};

}  // namespace psx::present
