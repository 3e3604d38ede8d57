// The 60 fps frame dump: every picture of a commit, in-between or real, as a numbered file,
// while the "fps60dump" debug channel is on, up to a cap.

#include <format>

#include "config/debug_knobs.hpp"
#include "present/presenter/frame_presenter.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::present {

namespace {

vantor::log::Channel g_dumpChannel{"fps60dump"};

}  // namespace

void FramePresenter::dumpFrame(Core&, bool interp) {
    if (!g_dumpChannel.enabled()) {
        dumpCount = 0;
        return;
    }
    const std::int32_t from = config::fps60_dump_from();
    if (from > 0 && fence < static_cast<std::uint64_t>(from)) return;
    if (dumpCount < 0) return;
    if (dumpCount >= kDumpCap) {
        vantor::log::logf(vantor::log::kInfo, "fps60dump", "cap ({} files) reached, capture stopped", kDumpCap);
        dumpCount = -1;
        return;
    }
    const std::string path = std::format("scratch/framedump/f{:06}_{:04}_{}.png", fence, dumpCount, interp ? "interp" : "real");
    if (!host::ensure_parent_directory(path)) return;
    if (gpuShot) gpuShot(path);
    ++dumpCount;
}

}  // namespace psx::present
