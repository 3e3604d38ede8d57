/*
 * Logs the presented geometry when it changes and adds a warning when a requested widening did not
 * come about. The last reported aspect, native width and render width are the only state; diagnose
 * compares against them, and whyNotWidened picks the reason, if there is one.
 */
#include "present/sink/native_picture_diagnostic.hpp"

#include <string_view>

#include "support/log.hpp"
#include "titles/runtime/widescreen_projection.hpp"

namespace psx::present {

namespace {

using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

// Empty when nothing kept the picture from widening.
std::string_view whyNotWidened(const NativePictureFacts& facts, std::int32_t aspect) {
    // The order matters: a picture that did widen needs no reason, whatever the settings say. With
    // aspect 1, native and display width both 320, no cropping and no title projection, the last
    // line's reason is returned.
    if (facts.displayWidth > facts.nativeWidth) return {};
    if (facts.widescreenSetting == 1 && facts.cropUiLayers) return {};  // cropped, not widened
    if (aspect == 0 || facts.titleProjection) return {};
    return "this title declares no guest widescreen projection";
}

}  // namespace

void NativePictureDiagnostic::diagnose(const NativePictureFacts& facts) {
    const std::int32_t aspect = game::checkedAspectSelector(facts.aspectSetting);
    const std::int32_t renderWidth = facts.displayWidth;
    // Makes it cheap to call for each frame: a change in the other facts alone, such as
    // cropUiLayers, logs nothing.
    if (aspect == aspect_ && facts.nativeWidth == nativeWidth_ && renderWidth == renderWidth_) return;
    aspect_ = aspect;
    nativeWidth_ = facts.nativeWidth;
    renderWidth_ = renderWidth;
    logf(kInfo, "wide", "native picture: aspect={} native_width={} render_width={}", aspect, facts.nativeWidth,
         renderWidth);
    const std::string_view reason = whyNotWidened(facts, aspect);
    if (reason.empty()) return;
    logf(kWarn, "wide",
         "a wide picture was REQUESTED and did not happen: render_width={} is not greater than native_width={} "
         "because {}; any widescreen claim from this run is void",
         renderWidth, facts.nativeWidth, reason);
}

}  // namespace psx::present
