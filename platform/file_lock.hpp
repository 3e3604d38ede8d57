#pragma once
// An advisory lock that programs sharing a file take on a lock file beside it. The lock file is
// never replaced, so the lock outlives the replacing writes of the file it guards (a lock on the
// guarded file itself would stay behind on the old inode at its first replace).

#include <expected>
#include <filesystem>
#include <string>

namespace platform {

struct LockRefusal {
    // Someone else holds the lock; otherwise the lock could not be taken at all (`reason` says why).
    bool heldElsewhere = false;
    std::string reason;
};

class ExclusiveFileLock {
public:
    // Creates the lock file when it is missing. Refused while another holder has it, in this
    // process or any other; never waits.
    static std::expected<ExclusiveFileLock, LockRefusal> take(const std::filesystem::path& lockFile);

    ExclusiveFileLock(ExclusiveFileLock&& other) noexcept;
    ExclusiveFileLock& operator=(ExclusiveFileLock&& other) noexcept;
    ExclusiveFileLock(const ExclusiveFileLock&) = delete;
    ExclusiveFileLock& operator=(const ExclusiveFileLock&) = delete;
    // Lets the lock go.
    ~ExclusiveFileLock();

private:
    explicit ExclusiveFileLock(int fd) : fd_(fd) {}
    int fd_ = -1;
};

}  // namespace platform
