/*
 * Checks how stored video settings become usable values and how the user's changes go back to
 * disk. The first test feeds numbers straight to the snapping function. The fixture tests write a
 * settings file, load it into a new record, then look at the record, at the layers of the
 * registered variables and at the file after a save. Those variables outlive a test, so what one
 * test puts in a layer has to be cleared before the next one runs. The last test reads the
 * registered defaults and names without any file.
 */
#include "config/video_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "support/cvar_registry.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using knob_test::logged_lines;
using knob_test::RuntimeKnob;
using testing::HasSubstr;
using testing::Not;
using vantor::cvar::Layer;
namespace config = psx::config;

// Step points are counted from min, not from zero: -7 in [-20, -5] step 4 is 13 above min, 13 / 4
// rounds to 3, and -20 + 12 gives -8. The INT_MIN rows have offsets near 2^32, so the arithmetic
// needs more than 32 bits. INT_MAX - 2 lies 4294967293 above min, which rounds down to 1431655764
// steps of 3 and so gives INT_MAX - 3.
TEST(SnapToStep, TableOfStoredValues) {
    struct Row {
        std::int32_t value, min, max, step, expected;
    } rows[] = {
        {44, 0, 100, 10, 40},
        {45, 0, 100, 10, 50},  // a half step rounds up
        {99, 0, 100, 10, 100},
        {250, 0, 100, 10, 100},
        {100, 0, 100, 10, 100},
        {94, 0, 95, 10, 90},  // 100 would be past max: the last step point below it
        {95, 0, 95, 10, 90},
        {-3, 0, 1, 1, 0},
        {0, 0, 1, 1, 0},
        {7, 5, 20, 0, 5},   // no step: min
        {7, 5, 5, 1, 5},    // no range: min
        {7, 10, 5, 1, 10},  // reversed range: min
        {-7, -20, -5, 4, -8},
        {INT_MAX - 1, INT_MIN, INT_MAX, 3, INT_MAX},  // sums beyond 32 bits
        {INT_MAX - 2, INT_MIN, INT_MAX, 3, INT_MAX - 3},
        {INT_MAX, INT_MIN, INT_MAX, 2, INT_MAX - 1},
    };
    for (const Row& row : rows) {
        // Fills the setting's variable pointer; the expected result depends on the row's value,
        // min, max and step alone.
        vantor::cvar::Var<std::int32_t> unused{"unused", {}, 0};
        const config::TitleSetting setting{.variable = &unused, .min = row.min, .max = row.max, .step = row.step};
        EXPECT_EQ(config::snap_to_step(row.value, setting), row.expected)
            << row.value << " in [" << row.min << ", " << row.max << "] step " << row.step;
    }
}

// Each name must be registered, because TearDown dereferences the lookup result. A video variable
// left out of this list would carry its layers into the next test.
constexpr const char* kVideoNames[] = {
    "aspect", "widescreen", "ires", "fps60", "depth", "picker_selected_share", "picker_slant", "picker_width_response",
};

// A settings file of the test's own; every video variable's settings, env and runtime layers are
// cleared afterwards.
class VideoSettingsFile : public testing::Test {
protected:
    void TearDown() override {
        for (const char* name : kVideoNames) clear(*vantor::cvar::find(name));
        clear(camera_);
    }
    // The Default layer stays, so a cleared variable falls back to its built-in value, such as 30
    // for the camera variable.
    static void clear(vantor::cvar::VarBase& variable) {
        for (Layer layer : {Layer::Settings, Layer::Env, Layer::Runtime}) variable.clearLayer(layer);
    }
    static vantor::cvar::VarBase& var(const char* name) { return *vantor::cvar::find(name); }

    // Loads the file with the given text into a fresh record; the log lines in `log`.
    config::VideoSettings loaded(std::string_view text, bool interpolation, std::vector<std::string>* log = nullptr) {
        // The file must be written before load reads it. The record is new on each call because
        // load works once per record, so a reused one would ignore the new text.
        ScratchDir::put(file_, text);
        config::VideoSettings video;
        // Has to be in place before load, which snaps the file's values for the settings listed
        // here.
        video.titleSettings = titleSettings_;
        // GoogleTest allows one stderr capture at a time, so a test must end its own capture
        // before it calls this helper.
        testing::internal::CaptureStderr();
        video.load(interpolation);
        std::vector<std::string> lines = logged_lines(testing::internal::GetCapturedStderr());
        if (log != nullptr) *log = std::move(lines);
        return video;
    }

    // The order of these three members matters: file_ is built from dir_ and path_ from file_, and
    // they are destroyed in reverse.
    ScratchDir dir_{"video"};
    std::filesystem::path file_ = dir_ / "settings.ini";
    RuntimeKnob path_{"TANDREL_SETTINGS", file_.string()};
    // Static because a fixture object is built for each test, while the registered variable has to
    // outlast them all.
    static inline vantor::cvar::Var<std::int32_t> camera_{"test_camera_speed", {}, 30};
    // The comma expression makes registration a one-time side effect of initialising this flag,
    // which happens after camera_ since it is declared later.
    static inline const bool registered_ = (vantor::cvar::register_var(camera_), true);
    // The max of 95 is deliberately no step point: the last one is 90, so stored values of 94 and
    // 99 both end at 90.
    const config::TitleSetting titleSettings_[1] = {{.variable = &camera_, .min = 0, .max = 95, .step = 10}};
};

// Out-of-range values are treated differently by field. An aspect of 5 or -1 and a widescreen of 2
// fall back to 0, whereas ires is clamped to 0..4, so 7 becomes 4 and -2 becomes 0.
TEST_F(VideoSettingsFile, FieldRulesMapStoredValues) {
    struct Row {
        const char* text;
        std::int32_t aspect, widescreen, ires;
    } rows[] = {
        {"aspect = 3\nwidescreen = 1\nires = 7\n", 3, 1, 4},
        {"aspect = 5\nwidescreen = 2\nires = -2\n", 0, 0, 0},
        {"aspect = -1\nwidescreen = 0\nires = 3\n", 0, 0, 3},
    };
    for (const Row& row : rows) {
        const config::VideoSettings video = loaded(row.text, true);
        EXPECT_EQ(video.aspect, row.aspect) << row.text;
        EXPECT_EQ(video.widescreen, row.widescreen) << row.text;
        EXPECT_EQ(video.ires, row.ires) << row.text;
    }
    // A key missing from the file keeps its default, here 0.6 for picker_selected_share. The
    // boolean depth arrives in the record as 0 or 1.
    const config::VideoSettings video = loaded("picker_slant = 0.3\ndepth = false\n", true);
    EXPECT_EQ(video.picker_slant, 0.3F);
    EXPECT_EQ(video.picker_selected_share, 0.6F);
    EXPECT_EQ(video.depth, 0);
}

TEST_F(VideoSettingsFile, TitleSettingsFromTheFileAreSnapped) {
    loaded("test_camera_speed = 94\n", false);
    EXPECT_EQ(camera_.get(), 90);
    // The snapped number replaces the file's 94 in the Settings layer itself, not just in the
    // value read through get().
    EXPECT_EQ(camera_.text(Layer::Settings), "90");

    // Only the file's value: the environment's is taken as it stands.
    camera_.parse("44", Layer::Env);
    loaded("test_camera_speed = 99\n", false);
    // Both layers hold a value now. The environment outranks the file, and its 44 is not rounded
    // to the step point 40.
    EXPECT_EQ(camera_.valueAt(Layer::Settings), 90);
    EXPECT_EQ(camera_.get(), 44);
}

TEST_F(VideoSettingsFile, Fps60OnlyForAnInterpolatingTitle) {
    std::vector<std::string> log;
    // The file asks for 60fps but the title does not interpolate, so the record gets 0 and the
    // warning names the layer the request came from.
    config::VideoSettings video = loaded("fps60 = true\n", false, &log);
    EXPECT_EQ(video.fps60, 0);
    EXPECT_THAT(log, testing::Contains("[fps60:warn] interpolated 60fps refused: this title declares no temporal "
                                       "interpolation (source: settings)"));
    // A later save leaves the user's fps60 choice in the file.
    video.aspect = 2;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(video.save());
    testing::internal::GetCapturedStderr();
    // The record's fps60 is 0 at this point while the file says true, so save must tell a value
    // that load forced from one the user changed.
    EXPECT_THAT(ScratchDir::contents(file_), HasSubstr("\nfps60 = true\n"));
    EXPECT_THAT(ScratchDir::contents(file_), HasSubstr("\naspect = 2\n"));

    var("fps60").parse("1", Layer::Env);
    // With the environment as the deciding layer, the log gives the variable's environment name as
    // the source instead of "settings".
    video = loaded("", true, &log);
    EXPECT_EQ(video.fps60, 1);
    EXPECT_THAT(log, testing::Contains("[fps60] per-object interpolated 60fps on (source: TANDREL_FPS60)"));
}

TEST_F(VideoSettingsFile, SaveWritesOnlyWhatTheUserChanged) {
    config::VideoSettings video = loaded("", true);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(video.save());
    testing::internal::GetCapturedStderr();
    // The factors' defaults narrowed to float are no change.
    const std::string unchanged = ScratchDir::contents(file_);
    // The leading newline ties the match to the start of a line. The float 0.6F is about
    // 0.60000002, so comparing it with the double 0.6 without narrowing would count as a change
    // and write the key.
    for (const char* name : kVideoNames) EXPECT_THAT(unchanged, Not(HasSubstr(std::string("\n") + name + " ="))) << name;

    video.picker_slant = 0.5F;
    // The default is 1, so this gives 0, which the file spells as false.
    video.depth = 1 - video.depth;
    video.ires = 3;
    video.fps60 = 1;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(video.save());
    testing::internal::GetCapturedStderr();
    const std::string saved = ScratchDir::contents(file_);
    EXPECT_THAT(saved, HasSubstr("\npicker_slant = 0.5\n"));
    EXPECT_THAT(saved, HasSubstr("\ndepth = false\n"));
    EXPECT_THAT(saved, HasSubstr("\nires = 3\n"));
    EXPECT_THAT(saved, HasSubstr("\nfps60 = true\n"));
    EXPECT_THAT(saved, Not(HasSubstr("\naspect =")));
    // No temporary file may remain beside the settings once save has returned.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "settings.ini.tmp"));
}

TEST_F(VideoSettingsFile, EnvironmentKeepsItsAspectForThisRun) {
    var("aspect").parse("1", Layer::Env);
    config::VideoSettings video = loaded("", true);
    EXPECT_EQ(video.aspect, 1);
    video.aspect = 2;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(video.save());
    testing::internal::GetCapturedStderr();
    EXPECT_THAT(ScratchDir::contents(file_), HasSubstr("\naspect = 2\n"));
    // Takes the effective values again: the saved 2 sits below the environment's 1, so the record
    // returns to 1 while the file keeps the user's choice for runs without that override.
    video.refresh();
    EXPECT_EQ(video.aspect, 1);
}

TEST_F(VideoSettingsFile, LoadsOncePerRecord) {
    config::VideoSettings video = loaded("ires = 2\n", false);
    ScratchDir::put(file_, "ires = 3\n");
    // The second call is ignored as a whole: the new text is not read, and the interpolation
    // argument does not replace the first one.
    video.load(true);
    EXPECT_EQ(video.ires, 2);
    EXPECT_FALSE(video.declaresInterpolation);
    EXPECT_EQ(var("ires").text(Layer::Settings), "2");
}

// Save leaves unchanged values out of the file, so a changed default also changes what existing
// files without that key mean.
TEST(VideoSettingsTable, NamesDefaultsAndEnvironmentNames) {
    struct Row {
        const char* name;
        const char* default_text;
        const char* env_name;
    } rows[] = {
        {"aspect", "0", "TANDREL_ASPECT"},
        {"widescreen", "0", "TANDREL_WIDESCREEN"},
        {"ires", "1", "TANDREL_IRES"},
        {"fps60", "false", "TANDREL_FPS60"},
        {"depth", "true", "TANDREL_DEPTH"},
        {"picker_selected_share", "0.6", "TANDREL_PICKER_SELECTED_SHARE"},
        {"picker_slant", "0.1", "TANDREL_PICKER_SLANT"},
        {"picker_width_response", "0.25", "TANDREL_PICKER_WIDTH_RESPONSE"},
    };
    for (const Row& row : rows) {
        vantor::cvar::VarBase* variable = vantor::cvar::find(row.name);
        // Stops the test on a missing variable, since the following lines dereference the pointer.
        ASSERT_NE(variable, nullptr) << row.name;
        EXPECT_EQ(variable->text(Layer::Default), row.default_text) << row.name;
        EXPECT_EQ(variable->envName(), row.env_name) << row.name;
        EXPECT_FALSE(variable->runOnly()) << row.name;
    }
}

}  // namespace
