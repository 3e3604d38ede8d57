/*
 * Checks that a title's data file lands in the user's config directory, in a folder named by its
 * short id, and that ".." as the id gives no path.
 */
#include "provision/title_identity.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/saved_env.hpp"

namespace {

namespace fs = std::filesystem;

TEST(TitleIdentity, UserDataFileIsInTheTitlesConfigDirectory) {
    SavedEnv saved{"XDG_CONFIG_HOME", "HOME"};
    setenv("XDG_CONFIG_HOME", "/config", 1);
    psx::host::TitleIdentity title;
    title.shortId = "orvik1";
    EXPECT_EQ(psx::host::user_data_file(title, "disc-path"), fs::path("/config/orvik1/disc-path"));
    title.shortId = "..";
    EXPECT_FALSE(psx::host::user_data_file(title, "disc-path").has_value());
}

}  // namespace
