#pragma once
// Says on "wide" which picture geometry a machine presents and, when a widened picture was asked
// for and did not come about, why; once per change of the geometry. No title of this build
// declares a guest widescreen projection, so the machine's aspect setting is the aspect, the
// display width is the render width, and a wide aspect never widens for that one reason.

#include <cstdint>

namespace psx::present {

// What one presented frame shows of the machine.
struct NativePictureFacts {
    std::int32_t aspectSetting = 0;  // the machine's
    std::int32_t widescreenSetting = 0;
    bool cropUiLayers = false;
    std::int32_t nativeWidth = 0;  // the GPU's display width
    std::int32_t displayWidth = 0;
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
