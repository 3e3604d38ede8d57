/*
 * Keeps running totals of shown and skipped fields and logs only when the idle flag flips, so 500
 * skipped fields in a row cost one line at the start and one at the first image after them.
 */
#include "present/sink/swapchain_accounting.hpp"

#include "support/log.hpp"

namespace psx::present {

void SwapchainAccounting::note(bool gotImage, std::string_view sdlError) {
    if (!gotImage) {
        // Counted before the early return, so the total stays right while the log is silent.
        ++skipped_;
        if (idle_) return;
        idle_ = true;
        vantor::log::logf(vantor::log::kInfo, "sinkidle",
                          "sink idle, no swapchain image (skipped {}, presented {}); the guest keeps running; SDL: {}",
                          skipped_, presented_, sdlError);
        return;
    }
    ++presented_;
    if (!idle_) return;
    idle_ = false;
    vantor::log::logf(vantor::log::kInfo, "sinkidle", "sink resumed (skipped {} field(s), presented {})", skipped_,
                      presented_);
}

}  // namespace psx::present
