/*
 * Checks how a launch configuration is built from the program's path and two knobs, and how it is
 * put into one line of text. A package is recognised by an assets directory beside the program, so
 * the tests lay out scratch directories and pass in a path. The flags are copied when the
 * configuration is built.
 */
#include "config/launch_config.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/config/knob_test_support.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using knob_test::RuntimeKnob;
namespace config = psx::config;

TEST(LaunchConfig, ProgramDirectoryWithAssetsIsAPackage) {
    ScratchDir dir("launch");
    std::filesystem::create_directory(dir / "assets");
    // The program file itself is never created; its parent directory decides.
    const psx::host::LaunchConfig launch = config::launch_config_for(dir / "tandrel");
    ASSERT_TRUE(launch.package.has_value());
    EXPECT_EQ(launch.package->root, dir.path());
    // The program's directory again, not the assets directory inside it.
    EXPECT_EQ(launch.package->assetDir, dir.path());
    EXPECT_EQ(config::describe_launch_config(launch), "nopace=off repl=off package=" + dir.path().string());
}

TEST(LaunchConfig, NoAssetsDirectoryIsNoPackage) {
    ScratchDir dir("launch");
    ScratchDir::put(dir / "assets", "a file, not a directory");
    // In turn: assets is a plain file, the program's directory does not exist, and the program's
    // path is unknown.
    for (const auto& executable : {std::optional<std::filesystem::path>(dir / "tandrel"),
                                   std::optional<std::filesystem::path>(dir / "missing" / "tandrel"),
                                   std::optional<std::filesystem::path>()}) {
        const psx::host::LaunchConfig launch = config::launch_config_for(executable);
        EXPECT_FALSE(launch.package.has_value());
        EXPECT_EQ(config::describe_launch_config(launch), "nopace=off repl=off package=none");
    }
}

TEST(LaunchConfig, FlagsAreASnapshotOfTheirKnobs) {
    // Declared outside the block so that it outlives the knob it was built from.
    psx::host::LaunchConfig launch;
    {
        RuntimeKnob nopace("TANDREL_NOPACE", "1");
        launch = config::launch_config_for(std::nullopt);
        EXPECT_TRUE(launch.nopace);
        EXPECT_FALSE(launch.repl);
        // Set after launch was built, so a fresh configuration is needed to see it.
        RuntimeKnob repl("TANDREL_REPL", "yes");
        EXPECT_TRUE(config::make_launch_config().repl);
    }
    EXPECT_TRUE(launch.nopace);  // the knob's later change does not reach it
    EXPECT_EQ(config::describe_launch_config({.nopace = false, .repl = true, .package = {}}),
              "nopace=off repl=on package=none");
}

TEST(LaunchConfig, PackageRootIsDescribedAsUtf8) {
    const psx::host::LaunchConfig launch{
        .nopace = true,
        .repl = false,
        .package = psx::host::LaunchPackage{.root = std::filesystem::path(u8"/opt/tändrel"), .assetDir = {}},
    };
    EXPECT_EQ(config::describe_launch_config(launch), "nopace=on repl=off package=/opt/t\xC3\xA4ndrel");
}

}  // namespace
