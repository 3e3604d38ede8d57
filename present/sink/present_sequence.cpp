/*
 * Runs a countdown of picture captures: arming resets the counters, and each later call passes the
 * next numbered path to the caller's writer until the count is used up.
 */
#include "present/sink/present_sequence.hpp"

#include <format>

#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::present {

std::string PresentSequence::pathOf(std::int32_t index) const {
    return std::format("{}/p{:04}.ppm", directory_, index);
}

void PresentSequence::arm(std::int32_t count, std::string directory) {
    directory_ = std::move(directory);
    const std::string first = pathOf(0);
    if (!host::ensure_parent_directory(first)) {
        vantor::log::logf(vantor::log::kError, "preseq", "cannot create the parent directory of {}, capture not armed",
                          first);
        remaining_ = 0;
        return;
    }
    next_ = 0;
    written_ = 0;
    remaining_ = count;
}

void PresentSequence::capture(const std::function<bool(const std::string&)>& shot) {
    if (remaining_ <= 0) return;
    // The number advances even when the shot fails, so a failure leaves a gap in the files and a
    // lower logged total.
    if (shot(pathOf(next_++))) ++written_;
    if (--remaining_ == 0)
        vantor::log::logf(vantor::log::kInfo, "preseq", "done: {} frames -> {}", written_, directory_);
}

}  // namespace psx::present
