/*
 * Checks which paths a debug command may write to: a given string becomes a place only if it names
 * something under the scratch directory, with no link on the way and no file the program keeps for
 * itself. Each accepted place is then written through its own path, so the tests see where the
 * bytes land and not just the verdict. The setup uses relative paths, so the temporary directory
 * and the change into it must both outlive the checks.
 */
#include "debug/commands/scratch_path.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/files.hpp"
#include "tests/support/scratch_dir.hpp"

namespace psx::debug {
namespace {

namespace fs = std::filesystem;

// Writes through the place's path, as a writer is handed it.
void write_through(const ScratchPlace& place, std::string_view text) {
    // The assertion names the path, which need not look like the string the caller gave.
    ASSERT_EQ(platform::write_replacing(place.path(), text), platform::ReplaceFailure::None) << place.path();
}

TEST(ScratchPath, OnlyPlacesInsideTheScratchDirectoryAreTaken) {
    const ScratchDir dir("scratch-path");
    const InDirectory here(dir.path());
    fs::create_directories("scratch/shots");
    fs::create_directories("outside");
    // A relative link target is resolved from the directory holding the link, so "../outside" seen
    // from scratch/ is the sibling of scratch.
    fs::create_directory_symlink("../outside", "scratch/out");
    fs::create_directory_symlink("shots", "scratch/in");
    // Links to what does not exist (yet): a write through one would make its target outside.
    fs::create_symlink("../outside/made.png", "scratch/dangling.png");
    fs::create_directory_symlink("../outside/missing", "scratch/nowhere");
    // A regular file that a later case uses as if it were a directory.
    ScratchDir::put("scratch/plain", "a file");

    // For a refused path, why is a fragment the error must contain; for a taken one it is empty
    // and unused.
    const struct {
        std::string_view given;
        bool taken;
        std::string_view why;
    } cases[] = {
        {"scratch/a.png", true, ""},
        {"scratch/new/deeper/b.png", true, ""},  // directories still to be made
        {"scratch/./c.png", true, ""},
        {"", false, "it is empty"},
        {"/tmp/a.png", false, "it is absolute"},
        {"scratch/../a.png", false, "\"..\""},
        {"scratch/shots/../../a.png", false, "\"..\""},
        {"a.png", false, "not under the scratch directory"},
        {"outside/a.png", false, "not under the scratch directory"},
        {"scratch", false, "names a directory"},
        {"scratch/", false, "names a directory"},
        {"scratch/out/a.png", false, "scratch/out is a link, and links are not followed"},
        {"scratch/in/a.png", false, "scratch/in is a link"},  // even one that stays inside
        {"scratch/dangling.png", false, "dangling.png is a link"},
        {"scratch/nowhere/a.png", false, "scratch/nowhere is a link"},
        {"scratch/plain/a.png", false, "scratch/plain is no directory"},
    };
    for (const auto& c : cases) {
        const auto place = scratch_file(c.given);
        EXPECT_EQ(place.has_value(), c.taken) << c.given;
        if (place) {
            write_through(*place, c.given);
            // Each file's content is its own path as given, so a write that landed in another
            // case's file would show.
            EXPECT_EQ(ScratchDir::contents(std::string(c.given)), c.given) << "the place is the file the path names";
        } else {
            EXPECT_NE(place.error().find(c.why), std::string::npos) << c.given << ": " << place.error();
            // Whatever the reason, the refusal also tells the user where writing is allowed.
            EXPECT_NE(place.error().find("scratch/"), std::string::npos) << place.error();
        }
    }
    // Refusing must leave no trace: nothing was created behind the links leading out, nor in shots
    // through the link that stays inside.
    EXPECT_TRUE(fs::is_empty("outside"));
    EXPECT_FALSE(fs::exists("scratch/shots/a.png"));
}

// The check and the write are apart in time: a directory swapped for a link in between must not
// carry the write out.
TEST(ScratchPath, ADirectorySwappedForALinkAfterTheCheckLeadsTheWriteNowhereElse) {
    const ScratchDir dir("scratch-path");
    const InDirectory here(dir.path());
    fs::create_directories("scratch/shots/deep");
    fs::create_directories("outside/deep");
    // Both places are obtained before the swap and used after it, which is the gap this test is
    // about.
    const auto file = scratch_file("scratch/shots/deep/a.png");
    const auto directory = scratch_directory("scratch/shots/deep");
    ASSERT_TRUE(file.has_value()) << file.error();
    ASSERT_TRUE(directory.has_value()) << directory.error();

    // The checked directory moves away and a link to the outside takes over its old name. Looking
    // the name up again would now lead to outside/deep.
    fs::rename("scratch/shots", "scratch/moved");
    fs::create_directory_symlink("../outside", "scratch/shots");
    write_through(*file, "file");
    ASSERT_EQ(platform::write_replacing(directory->path() + "/b.png", "directory"), platform::ReplaceFailure::None);

    EXPECT_FALSE(fs::exists("outside/deep/a.png"));
    EXPECT_FALSE(fs::exists("outside/deep/b.png"));
    // The writes follow the directory that was checked to its new location. A place must therefore
    // stay bound to the directory itself, not to its name.
    EXPECT_EQ(ScratchDir::contents("scratch/moved/deep/a.png"), "file");
    EXPECT_EQ(ScratchDir::contents("scratch/moved/deep/b.png"), "directory");
}

TEST(ScratchPath, AKeptFileIsRefusedByItsNameAndByAnyOtherLinkToIt) {
    const ScratchDir dir("scratch-path");
    const InDirectory here(dir.path());
    fs::create_directories("scratch/sub");
    ScratchDir::put("scratch/kept.token", "secret");
    // A hard link is an equal name for the same file, not a link that path checking could notice,
    // so refusal has to go by the file's identity.
    fs::create_hard_link("scratch/kept.token", "scratch/sub/other-name");
    keep_from_commands(dir.path() / "scratch/kept.token");
    for (std::string_view given : {"scratch/kept.token", "scratch/./kept.token", "scratch/sub/other-name"}) {
        const auto place = scratch_file(given);
        ASSERT_FALSE(place.has_value()) << given;
        EXPECT_NE(place.error().find("is a file the program keeps for itself"), std::string::npos) << place.error();
    }
    // The path scratch/kept is itself acceptable, but a command may derive neighbouring files from
    // it. sibling_refusal checks such a neighbour's name, and an empty result means it may be
    // written.
    const auto beside = scratch_file("scratch/kept");
    ASSERT_TRUE(beside.has_value()) << beside.error();
    EXPECT_NE(sibling_refusal(*beside, "scratch/kept", "kept.token").find("keeps for itself"), std::string::npos);
    EXPECT_EQ(sibling_refusal(*beside, "scratch/kept", "kept.spad"), "");
    EXPECT_EQ(ScratchDir::contents("scratch/kept.token"), "secret");
}

}  // namespace
}  // namespace psx::debug
