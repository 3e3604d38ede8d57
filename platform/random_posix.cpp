/*
 * Repeats getrandom until the span is full, since one call may give fewer bytes; on failure the
 * front may already be filled.
 */
#include "platform/random.hpp"

#include <cerrno>
#include <sys/random.h>

namespace platform {

bool fill_random(std::span<std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::getrandom(bytes.data(), bytes.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace platform
