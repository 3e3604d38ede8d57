/*
 * Checks where the settings file lives, how fullscreen is saved to it and loaded back, and how a
 * render path is chosen from its knob's text. The location depends on the TANDREL_SETTINGS and
 * TANDREL_SHOW_WINDOW knobs and on XDG_CONFIG_HOME, so the tests set these before calling anything
 * that saves or loads. Captured stderr shows which outcome was reported. Saving and loading write
 * the knob's settings layer, which the fixture clears afterwards.
 */
#include "config/settings_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "config/knob_table.hpp"
#include "config/knobs.hpp"
#include "config/render_path.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support/saved_env.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using knob_test::logged_lines;
using knob_test::RuntimeKnob;
using testing::ElementsAre;
using testing::HasSubstr;
using vantor::cvar::Layer;
namespace config = psx::config;
namespace fs = std::filesystem;

// Leaves fullscreen as the knob table declares it, whatever a test wrote into its layers.
class SettingsFile : public testing::Test {
protected:
    // RuntimeKnob does not touch these two layers: set_fullscreen and load_settings fill the
    // settings layer, and one test writes the environment layer directly.
    void TearDown() override {
        auto& fullscreen = config::shell_knobs().fullscreen;
        fullscreen.clearLayer(Layer::Settings);
        fullscreen.clearLayer(Layer::Env);
    }

    ScratchDir dir_{"settings"};
    SavedEnv env_{"XDG_CONFIG_HOME", "HOME"};
};

// An explicit path wins whether or not the window is shown. Without one, a shown run uses a
// directory under XDG_CONFIG_HOME named after the program, less its .exe ending, and a hidden run
// has no file.
TEST_F(SettingsFile, LocationRules) {
    env_.set("XDG_CONFIG_HOME", "/config");
    struct Row {
        const char* explicit_path;
        const char* show_window;
        std::optional<fs::path> executable;
        std::optional<fs::path> expected;
    } rows[] = {
        {"/elsewhere/my.ini", "0", fs::path("/opt/bin/tandrel.exe"), fs::path("/elsewhere/my.ini")},
        {"/elsewhere/my.ini", "1", fs::path("/opt/bin/tandrel.exe"), fs::path("/elsewhere/my.ini")},
        {"", "1", fs::path("/opt/bin/tandrel.exe"), fs::path("/config/tandrel/settings.ini")},
        {"", "1", fs::path("/opt/bin/tandrel"), fs::path("/config/tandrel/settings.ini")},
        {"", "1", fs::path("/opt/bin/my tandrel!.exe"), std::nullopt},  // no user directory of that name
        {"", "1", std::nullopt, std::nullopt},
        {"", "0", fs::path("/opt/bin/tandrel.exe"), std::nullopt},  // hidden: settings kept in memory
    };
    for (const Row& row : rows) {
        RuntimeKnob path("TANDREL_SETTINGS", row.explicit_path);
        RuntimeKnob shown("TANDREL_SHOW_WINDOW", row.show_window);
        EXPECT_EQ(config::settings_path_for(row.executable), row.expected)
            << row.explicit_path << " shown=" << row.show_window << " " << row.executable.value_or("none");
    }
}

TEST_F(SettingsFile, ExplicitPathIsSavedLoadedAndNeverGetsADirectory) {
    const fs::path file = dir_ / "my.ini";
    RuntimeKnob path("TANDREL_SETTINGS", file.string());
    RuntimeKnob hidden("TANDREL_SHOW_WINDOW", "0");
    auto& fullscreen = config::shell_knobs().fullscreen;

    // Changing the setting also saves it, and the result tells whether the file was written.
    EXPECT_TRUE(config::set_fullscreen(true));
    // The line breaks on both sides make this match a whole line, not part of a longer one.
    EXPECT_THAT(ScratchDir::contents(file), HasSubstr("\nfullscreen = true\n"));
    EXPECT_FALSE(fs::exists(dir_ / "my.ini.tmp"));

    // The settings layer holds true at this point, so the opposite value in the file shows that
    // loading really replaced it.
    ScratchDir::put(file, "fullscreen = false\n");
    testing::internal::CaptureStderr();
    config::load_settings();
    EXPECT_THAT(logged_lines(testing::internal::GetCapturedStderr()),
                ElementsAre("[cfg] settings: " + file.string()));
    EXPECT_EQ(fullscreen.text(Layer::Settings), "false");
    EXPECT_FALSE(config::fullscreen());

    const fs::path nowhere = dir_ / "missing" / "my.ini";
    // Sets the same knob as path above. Its destructor clears the layer and does not bring the
    // earlier value back, so nothing after this scope may count on my.ini.
    RuntimeKnob elsewhere("TANDREL_SETTINGS", nowhere.string());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config::save_settings());
    EXPECT_THAT(logged_lines(testing::internal::GetCapturedStderr()),
                ElementsAre("[cfg:error] could not write settings file " + nowhere.string()));
    // A directory the user named explicitly is not created for them, so a mistyped path shows up
    // as an error.
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

TEST_F(SettingsFile, UserDirectoryIsMadeOnSave) {
    env_.set("XDG_CONFIG_HOME", (dir_ / "config").c_str());
    RuntimeKnob path("TANDREL_SETTINGS", "");
    RuntimeKnob shown("TANDREL_SHOW_WINDOW", "1");
    const std::optional<fs::path> file = config::settings_path();
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->filename(), "settings.ini");
    // The directory between the two is named after the running test program, so its name is not
    // checked here.
    EXPECT_EQ(file->parent_path().parent_path(), dir_ / "config");

    EXPECT_TRUE(config::set_fullscreen(false));
    EXPECT_THAT(ScratchDir::contents(*file), HasSubstr("\nfullscreen = false\n"));
}

TEST_F(SettingsFile, UserDirectoryThatCannotBeMadeIsReported) {
    // A plain file stands where the configuration directory should be, so making a directory below
    // it fails whatever rights the test runs with.
    ScratchDir::put(dir_ / "plain", "x");
    env_.set("XDG_CONFIG_HOME", (dir_ / "plain").c_str());
    RuntimeKnob path("TANDREL_SETTINGS", "");
    RuntimeKnob shown("TANDREL_SHOW_WINDOW", "1");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(config::save_settings());
    const std::vector<std::string> lines = logged_lines(testing::internal::GetCapturedStderr());
    ASSERT_EQ(lines.size(), 1U);
    // Just the start is compared, because the rest of the path depends on the test program's name.
    EXPECT_THAT(lines[0], testing::StartsWith("[cfg:error] could not make the settings directory " +
                                              (dir_ / "plain").string() + "/"));
}

TEST_F(SettingsFile, HiddenRunWithoutPathKeepsSettingsInMemory) {
    RuntimeKnob path("TANDREL_SETTINGS", "");
    RuntimeKnob hidden("TANDREL_SHOW_WINDOW", "0");
    auto& fullscreen = config::shell_knobs().fullscreen;
    // Written straight into the layer, as the real environment was read when the knob registered.
    fullscreen.parse("1", Layer::Env);

    testing::internal::CaptureStderr();
    config::load_settings();
    // False means not saved; the value itself has still been applied.
    EXPECT_FALSE(config::set_fullscreen(false));
    EXPECT_THAT(logged_lines(testing::internal::GetCapturedStderr()),
                ElementsAre("[cfg] settings: none; a hidden run without TANDREL_SETTINGS keeps its settings in memory",
                            "[cfg] settings not saved: this run has no settings file"));
    // The choice holds for this run although it could not be saved, and outranks the environment.
    EXPECT_FALSE(config::fullscreen());
    // The environment layer outranks the settings layer, so its value of true has to be dropped
    // for the new choice to take effect.
    EXPECT_FALSE(fullscreen.isSet(Layer::Env));
    EXPECT_TRUE(fullscreen.isSet(Layer::Settings));
}

// Matching ignores case but needs the whole word, so "devices" is refused. The first three rows
// pass the opposite path as fallback, so a match cannot be confused with falling back.
TEST(RenderPath, KnobTextChoosesThePath) {
    using config::RenderPath;
    struct Row {
        const char* text;
        RenderPath fallback;
        RenderPath expected;
        const char* warning;  // null: none
    } rows[] = {
        {"record", RenderPath::Device, RenderPath::Record, nullptr},
        {"Device", RenderPath::Record, RenderPath::Device, nullptr},
        {"RECORD", RenderPath::Device, RenderPath::Record, nullptr},
        {"gpu", RenderPath::Record, RenderPath::Record,
         "[cfg:warn] TANDREL_RENDER_PATH='gpu' matched no render path, using 'record'. Valid: record | device."},
        {"", RenderPath::Device, RenderPath::Device,
         "[cfg:warn] TANDREL_RENDER_PATH='' matched no render path, using 'device'. Valid: record | device."},
        {"devices", RenderPath::Record, RenderPath::Record,
         "[cfg:warn] TANDREL_RENDER_PATH='devices' matched no render path, using 'record'. Valid: record | device."},
    };
    for (const Row& row : rows) {
        RuntimeKnob knob("TANDREL_RENDER_PATH", row.text);
        testing::internal::CaptureStderr();
        // The caller supplies the fallback, and the warning names the one used.
        EXPECT_EQ(config::render_path(row.fallback), row.expected) << row.text;
        const std::vector<std::string> lines = logged_lines(testing::internal::GetCapturedStderr());
        if (row.warning == nullptr) EXPECT_TRUE(lines.empty()) << row.text;
        else EXPECT_THAT(lines, ElementsAre(row.warning));
    }
}

}  // namespace
