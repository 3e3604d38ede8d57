/*
 * Takes exclusive locks on files in a scratch directory and checks who is refused, and why. A
 * refusal tells a lock held by someone else from a lock file that could not be opened at all.
 * Ownership moves with the lock object, and the tests probe it by trying to take the same path
 * again.
 */
#include "platform/file_lock.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <optional>
#include <utility>

namespace {

namespace fs = std::filesystem;

struct FileLock : testing::Test {
    // The process id keeps test programs running side by side out of each other's directory.
    fs::path dir = fs::temp_directory_path() / ("tandrel-lock-" + std::to_string(::getpid()));
    fs::path lockFile = dir / "card.mcr.lock";
    void SetUp() override {
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// Two holders inside one process are two sessions as much as two processes are.
TEST_F(FileLock, OneHolderAtATime) {
    std::optional<platform::ExclusiveFileLock> first;
    {
        auto taken = platform::ExclusiveFileLock::take(lockFile);
        ASSERT_TRUE(taken) << taken.error().reason;
        first.emplace(std::move(*taken));
    }
    EXPECT_TRUE(fs::exists(lockFile));
    auto refused = platform::ExclusiveFileLock::take(lockFile);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().heldElsewhere);

    // A move hands the lock on without letting it go.
    platform::ExclusiveFileLock moved = std::move(*first);
    // Destroys the moved-from object, which must no longer release anything.
    first.reset();
    EXPECT_FALSE(platform::ExclusiveFileLock::take(lockFile));

    // Assigning over a holder has to release card.mcr.lock before it keeps other.lock.
    moved = std::move(*platform::ExclusiveFileLock::take(dir / "other.lock"));
    EXPECT_TRUE(platform::ExclusiveFileLock::take(lockFile)) << "replacing the held lock let the first one go";
}

TEST_F(FileLock, ALockFileThatCannotBeMadeIsNoOtherHolder) {
    fs::create_directory(lockFile);
    auto refused = platform::ExclusiveFileLock::take(lockFile);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().heldElsewhere);
    EXPECT_FALSE(refused.error().reason.empty());
}

TEST_F(FileLock, ALinkAtTheLockFilesNameIsNotFollowed) {
    const fs::path target = dir / "elsewhere";
    fs::create_symlink(target, lockFile);
    EXPECT_FALSE(platform::ExclusiveFileLock::take(lockFile));
    // The target never existed, so opening through the link with creation would have made it.
    EXPECT_FALSE(fs::exists(target));
}

}  // namespace
