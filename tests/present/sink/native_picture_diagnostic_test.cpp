/*
 * Checks the log lines that a diagnostic writes about the picture's native and rendered width, and
 * its warning when a wide picture was asked for but the width stayed native. The diagnostic
 * remembers what it last reported, so the tests call it repeatedly on one object and expect
 * silence until the facts change. Each call runs under a log capture, and the returned text is
 * what the tests search. An aspect selector out of range must end the process.
 */
#include <gtest/gtest.h>

#include <string>

#include "present/sink/native_picture_diagnostic.hpp"
#include "tests/machine/log_capture.hpp"

namespace {

using machine_test::captureLog;
using psx::present::NativePictureDiagnostic;
using psx::present::NativePictureFacts;

// Both widths start equal, so a wide aspect built here counts as requested but not achieved until
// a test raises displayWidth.
NativePictureFacts native(std::int32_t aspect) {
    NativePictureFacts facts;
    facts.aspectSetting = aspect;
    facts.nativeWidth = 320;
    facts.displayWidth = 320;
    return facts;
}

// Returns just the text logged during this one call, so an empty string means that the diagnostic
// stayed silent.
std::string diagnosed(NativePictureDiagnostic& diagnostic, const NativePictureFacts& facts) {
    return captureLog("", [&] { diagnostic.diagnose(facts); });
}

// The widths are part of the text, so this prefix fits a first diagnosis at 320 but not the later
// one at 256.
constexpr const char* kNotWide = "[wide:warn] a wide picture was REQUESTED and did not happen: render_width=320 is "
                                 "not greater than native_width=320 because ";

TEST(NativePictureDiagnostic, LogsTheGeometryOncePerChange) {
    NativePictureDiagnostic diagnostic;
    const std::string first = diagnosed(diagnostic, native(0));
    EXPECT_NE(first.find("[wide] native picture: aspect=0 native_width=320 render_width=320\n"), std::string::npos)
        << first;
    // Aspect 0 asks for nothing wide, so equal widths are no reason to warn.
    EXPECT_EQ(first.find("REQUESTED"), std::string::npos) << first;
    EXPECT_EQ(diagnosed(diagnostic, native(0)), "");
    NativePictureFacts wider = native(0);
    wider.displayWidth = 368;
    EXPECT_NE(diagnosed(diagnostic, wider).find("native picture: aspect=0 native_width=320 render_width=368\n"),
              std::string::npos);
    EXPECT_NE(diagnosed(diagnostic, native(2)).find("native picture: aspect=2 "), std::string::npos);
}

// The crop rows differ in widescreenSetting alone: with cropUiLayers set, 1 silences the warning
// and 0 keeps it.
TEST(NativePictureDiagnostic, AWidePictureThatDidNotHappenSaysWhyOncePerChange) {
    NativePictureFacts cropped = native(2);
    cropped.widescreenSetting = 1;
    cropped.cropUiLayers = true;
    NativePictureFacts extendedWithCropLayers = cropped;
    extendedWithCropLayers.widescreenSetting = 0;
    NativePictureFacts wider = native(2);
    wider.displayWidth = 368;
    NativePictureFacts projected = native(2);
    projected.titleProjection = true;
    const struct {
        const char* what;
        NativePictureFacts facts;
        bool warns;
    } rows[] = {
        {"a wide aspect", native(2), true},
        {"the automatic aspect", native(3), true},
        {"extended although the title crops", extendedWithCropLayers, true},
        {"cropped instead", cropped, false},
        {"wider than native", wider, false},
        {"native aspect", native(0), false},
        {"a title with a projection kept narrow (a 4:3 window, the device path)", projected, false},
    };
    for (const auto& row : rows) {
        // A new diagnostic for each row keeps the facts remembered from the previous row from
        // suppressing this row's first report.
        NativePictureDiagnostic diagnostic;
        const std::string first = diagnosed(diagnostic, row.facts);
        EXPECT_NE(first.find("native picture: "), std::string::npos) << row.what;
        if (row.warns)
            EXPECT_NE(first.find(std::string(kNotWide) +
                                 "this title declares no guest widescreen projection; any widescreen claim from this "
                                 "run is void\n"),
                      std::string::npos)
                << row.what << ": " << first;
        else
            EXPECT_EQ(first.find("REQUESTED"), std::string::npos) << row.what << ": " << first;
        EXPECT_EQ(diagnosed(diagnostic, row.facts), "") << row.what;
        // Both widths shrink together, so the facts change while the picture stays no wider than
        // native; a row that warned must therefore warn again.
        NativePictureFacts narrower = row.facts;
        narrower.nativeWidth = 256;
        narrower.displayWidth = 256;
        const std::string again = diagnosed(diagnostic, narrower);
        EXPECT_NE(again.find("native_width=256 render_width=256"), std::string::npos) << row.what;
        if (row.warns) EXPECT_NE(again.find("REQUESTED"), std::string::npos) << row.what << ": " << again;
    }
}

// 4 and -1 lie just outside the two ends of the range. EXPECT_DEATH runs the call in a child
// process, so the shared object is unchanged for the second check.
TEST(NativePictureDiagnosticDeath, AnAspectSelectorOutsideZeroToThreeStops) {
    NativePictureDiagnostic diagnostic;
    EXPECT_DEATH(diagnostic.diagnose(native(4)), "invalid aspect selector 4");
    EXPECT_DEATH(diagnostic.diagnose(native(-1)), "invalid aspect selector -1");
}

}  // namespace
