#include <gtest/gtest.h>

#include <string>

#include "present/sink/native_picture_diagnostic.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;
using psx::present::NativePictureDiagnostic;
using psx::present::NativePictureFacts;

NativePictureFacts native(std::int32_t aspect) {
    NativePictureFacts facts;
    facts.aspectSetting = aspect;
    facts.nativeWidth = 320;
    facts.displayWidth = 320;
    return facts;
}

std::string diagnosed(NativePictureDiagnostic& diagnostic, const NativePictureFacts& facts) {
    return captureLog("", [&] { diagnostic.diagnose(facts); });
}

constexpr const char* kNotWide = "[wide:warn] a wide picture was REQUESTED and did not happen: render_width=320 is "
                                 "not greater than native_width=320 because ";

TEST(NativePictureDiagnostic, LogsTheGeometryOncePerChange) {
    NativePictureDiagnostic diagnostic;
    const std::string first = diagnosed(diagnostic, native(0));
    EXPECT_NE(first.find("[wide] native picture: aspect=0 native_width=320 render_width=320\n"), std::string::npos)
        << first;
    EXPECT_EQ(first.find("REQUESTED"), std::string::npos) << first;
    EXPECT_EQ(diagnosed(diagnostic, native(0)), "");

    NativePictureFacts widened = native(1);
    widened.projectionAspect = 1;
    widened.projectionActive = true;
    widened.widenedWidth = 427;
    const std::string wide = diagnosed(diagnostic, widened);
    EXPECT_NE(wide.find("native picture: aspect=1 native_width=320 render_width=427\n"), std::string::npos) << wide;
    EXPECT_EQ(wide.find("REQUESTED"), std::string::npos) << wide;
    // A widened width that the projection does not make active is not the render width.
    widened.projectionActive = false;
    EXPECT_NE(diagnosed(diagnostic, widened).find("render_width=320\n"), std::string::npos);
}

TEST(NativePictureDiagnostic, AWidePictureThatDidNotHappenSaysWhyOncePerChange) {
    NativePictureFacts noProjection = native(2);
    NativePictureFacts recordPath = native(2);
    recordPath.projectionAspect = 2;
    NativePictureFacts devicePath = recordPath;
    devicePath.devicePath = true;
    NativePictureFacts automatic = recordPath;
    automatic.projectionAspect = 3;
    NativePictureFacts cropped = noProjection;
    cropped.widescreenSetting = 1;
    cropped.cropUiLayers = true;
    const struct {
        const char* what;
        NativePictureFacts facts;
        const char* reason;  // null: no warning
    } rows[] = {
        {"no projection", noProjection, "this title declares no guest widescreen projection"},
        {"device path", devicePath, "RenderPath::Device presents the GPU device's own 4:3 picture"},
        {"automatic aspect", automatic,
         "aspect=3 is ASPECT_AUTO, which resolves to the SINK's aspect, and this run has no wide sink to resolve to"},
        {"record path", recordPath,
         "a non-4:3 aspect was requested and possible, but the render width did not exceed the native width"},
        {"cropped instead", cropped, nullptr},
        {"native aspect", native(0), nullptr},
    };
    for (const auto& row : rows) {
        NativePictureDiagnostic diagnostic;
        const std::string first = diagnosed(diagnostic, row.facts);
        EXPECT_NE(first.find("native picture: "), std::string::npos) << row.what;
        if (row.reason != nullptr)
            EXPECT_NE(first.find(std::string(kNotWide) + row.reason + "; any widescreen claim from this run is void\n"),
                      std::string::npos)
                << row.what << ": " << first;
        else
            EXPECT_EQ(first.find("REQUESTED"), std::string::npos) << row.what << ": " << first;
        EXPECT_EQ(diagnosed(diagnostic, row.facts), "") << row.what;
        NativePictureFacts narrower = row.facts;
        narrower.nativeWidth = 256;
        narrower.displayWidth = 256;
        EXPECT_NE(diagnosed(diagnostic, narrower).find("native_width=256 render_width=256"), std::string::npos)
            << row.what;
    }
}

TEST(NativePictureDiagnosticDeath, AnAspectSelectorOutsideZeroToThreeStops) {
    NativePictureDiagnostic diagnostic;
    EXPECT_DEATH(diagnostic.diagnose(native(4)), "invalid aspect selector 4");
    NativePictureFacts projected = native(0);
    projected.projectionAspect = -1;
    EXPECT_DEATH(diagnostic.diagnose(projected), "invalid aspect selector -1");
}

}  // namespace
