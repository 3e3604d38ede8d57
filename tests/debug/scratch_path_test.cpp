#include "debug/commands/scratch_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scratch_dir.hpp"

namespace psx::debug {
namespace {

TEST(ScratchPath, OnlyPlacesInsideTheScratchDirectoryAreTaken) {
    const ScratchDir dir("scratch-path");
    const InDirectory here(dir.path());
    std::filesystem::create_directories("scratch/shots");
    std::filesystem::create_directories("outside");
    std::filesystem::create_directory_symlink("../outside", "scratch/out");
    std::filesystem::create_directory_symlink("shots", "scratch/in");
    // Links to what does not exist (yet): a write through one would make its target outside.
    std::filesystem::create_symlink("../outside/made.png", "scratch/dangling.png");
    std::filesystem::create_directory_symlink("../outside/missing", "scratch/nowhere");

    const struct {
        std::string_view given;
        bool taken;
        std::string_view why;
    } cases[] = {
        {"scratch/a.png", true, ""},
        {"scratch/new/deeper/a.png", true, ""},  // directories still to be made
        {"scratch/in/a.png", true, ""},          // a link that stays inside
        {"scratch/./a.png", true, ""},
        {"", false, "it is empty"},
        {"/tmp/a.png", false, "it is absolute"},
        {"scratch/../a.png", false, "\"..\""},
        {"scratch/shots/../../a.png", false, "\"..\""},
        {"a.png", false, "not under the scratch directory"},
        {"outside/a.png", false, "not under the scratch directory"},
        {"scratch", false, "names a directory"},
        {"scratch/", false, "names a directory"},
        {"scratch/out/a.png", false, "a link leads out"},
        {"scratch/dangling.png", false, "a link in it leads nowhere"},
        {"scratch/nowhere/a.png", false, "a link in it leads nowhere"},
    };
    for (const auto& c : cases) {
        const auto path = scratch_path(c.given);
        EXPECT_EQ(path.has_value(), c.taken) << c.given;
        if (path) {
            EXPECT_EQ(*path, std::filesystem::path(std::string(c.given))) << c.given;
        } else {
            EXPECT_NE(path.error().find(c.why), std::string::npos) << c.given << ": " << path.error();
            EXPECT_NE(path.error().find("scratch/"), std::string::npos) << path.error();
        }
    }
}

}  // namespace
}  // namespace psx::debug
