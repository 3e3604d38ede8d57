/*
 * Saves and restores the gpu section: the device's stream, its run timestamp, the host packets,
 * the record tap, the canvas windows and the presenter, written and read in that order. stageGpu()
 * decodes them into a StagedGpu and refuses bad data with an error. Its apply() then hands the
 * parts to the Game; a refusal there aborts the process, since the same bytes have already decoded
 * once.
 */
#include "app/gpu_state_section.hpp"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "app/game.hpp"
#include "gpu/gpu_device.hpp"
#include "machine/field_stream.hpp"
#include "present/presenter/frame_presenter.hpp"
#include "present/record/record_tap.hpp"
#include "present/render/canvas_window.hpp"
#include "state/host_packets.hpp"
#include "state/payload_codec.hpp"
#include "support/log.hpp"

namespace psx::state {

namespace {

// Layout 10 is still read: its chain runs carry no texture flips.
constexpr std::uint8_t kGpuLayout = 11;
constexpr std::uint8_t kGpuLayoutWithoutRunFlips = 10;

// Layout 10 gives WithoutRunFlips and 11 gives Current. stageGpu() has refused other layouts by
// then, so two cases are enough.
gpu::RecordForm recordFormOf(std::uint8_t layout) {
    return layout == kGpuLayoutWithoutRunFlips ? gpu::RecordForm::WithoutRunFlips : gpu::RecordForm::Current;
}

// Never returns, so the lookups below can dereference their pointer right after the null test.
[[noreturn]] void stop(std::string_view what) {
    vantor::log::logf(vantor::log::kError, "state", "{}", what);
    std::abort();
}

// A Game's GPU is a device with the record tap attached, and its presentation a frame presenter.
gpu::GpuDevice& deviceOf(Game& game) {
    auto* device = dynamic_cast<gpu::GpuDevice*>(game.core.gpu());
    if (device == nullptr) stop("the gpu section needs the machine's GPU device");
    return *device;
}

present::RecordTap& tapOf(Game& game) {
    auto* tap = dynamic_cast<present::RecordTap*>(deviceOf(game).recordTap());
    if (tap == nullptr) stop("the gpu section needs the GPU device's record tap");
    return *tap;
}

present::FramePresenter& presenterOf(Game& game) {
    present::FramePresenter* presenter = game.presentation->framePresenter();
    if (presenter == nullptr) stop("the gpu section needs the machine's frame presenter");
    return *presenter;
}

// The device refuses a stream only when its "GPU" section does not decode, which a decode into
// no fields finds out without touching the GPU.
bool streamDecodes(std::span<const std::uint8_t> stream) {
    FieldStreamView trial(stream);
    return trial.section(StreamDirection::Load, {}, "GPU") != 0;
}

class StagedGpu final : public StagedSection {
public:
    std::span<const std::uint8_t> stream;  // in the image, which outlives the load's staging
    gpu::RunTimestamp timestamp;
    HostPackets::Lists hostPackets;
    present::RecordTapState tap;
    std::vector<present::CanvasWindow> windows;
    // The presenter's stream, decoded once on a scratch presenter, and copies of what it held.
    std::vector<std::uint8_t> presenter;
    std::vector<present::FrameRecord> heldRecords;
    gpu::RecordForm form = gpu::RecordForm::Current;

    // In the order of the section: the tap takes its record over only after the device's load
    // resynchronised it.
    void apply(Game& game) override {
        if (!deviceOf(game).loadState(stream, timestamp))
            stop("the GPU refused a stream that decoded when it was staged");
        // The staged lists are moved out, here and for the canvases below, so a StagedGpu can be
        // applied only once.
        game.core.hostPackets.adopt(std::move(hostPackets));
        tapOf(game).adoptState(tap);
        SectionReader in(presenter);
        std::string error;
        if (!presenterOf(game).loadState(in, error, form))
            stop("the presenter refused a state that decoded when it was staged: " + error);
        game.canvases().restoreCanvases(std::move(windows), std::move(heldRecords));
    }
};

}  // namespace

bool saveGpu(Game& game, std::vector<std::uint8_t>& out, std::string&) {
    gpu::GpuDevice& device = deviceOf(game);
    out.push_back(kGpuLayout);
    // Wrapped as a blob so that viewBlob() can later take the device's stream in one piece without
    // decoding it.
    const std::size_t stream = beginBlob(out);
    device.saveState(out);
    endBlob(out, stream);
    const gpu::RunTimestamp timestamp = device.runTimestamp();
    putBool(out, timestamp.valid);
    // An invalid timestamp is written as 0, so the field keeps its place; the loader reads the
    // value whether or not it is valid.
    putU64(out, timestamp.valid ? timestamp.value : 0);
    saveHostPackets(game.core.hostPackets, out);
    tapOf(game).saveState(out);
    present::writeCanvasWindows(out, game.canvases().canvasWindows());
    presenterOf(game).saveState(out);
    return true;
}

std::unique_ptr<StagedSection> stageGpu(Game& game, SectionReader& in, std::string& error) {
    const std::optional<std::uint8_t> layout = in.readLayout("gpu", kGpuLayoutWithoutRunFlips, kGpuLayout, error);
    if (!layout) return nullptr;
    auto staged = std::make_unique<StagedGpu>();
    staged->form = recordFormOf(*layout);
    if (!in.viewBlob(staged->stream)) {
        // Called for the error text; the result is a refusal either way.
        in.finish("gpu", error);
        return nullptr;
    }
    staged->timestamp.valid = in.readU8() != 0;
    staged->timestamp.value = in.readU64();
    // Catches a failed read before the stream is decoded. More of the section follows, so success
    // here does not mean the data is used up.
    if (!in.finish("gpu", error)) return nullptr;
    if (!streamDecodes(staged->stream)) {
        error = vantor::log::safe_format("the GPU device did not accept its {}-byte state stream",
                                         staged->stream.size());
        return nullptr;
    }
    if (!readHostPackets(in, staged->hostPackets, error)) return nullptr;
    if (!present::RecordTap::loadState(in, staged->tap, error, staged->form)) return nullptr;
    std::optional<std::vector<present::CanvasWindow>> windows = present::readCanvasWindows(in);
    if (!windows) {
        error = "gpu section: a record canvas's buffer or windows do not decode";
        return nullptr;
    }
    staged->windows = std::move(*windows);

    // The end of the presenter's part is known only once it has been decoded. If it starts at 1000
    // and the scratch load stops at 1600, bytes 1000 to 1599 are copied for apply().
    const std::uint64_t presenterAt = in.position;
    present::FramePresenter scratch(game.presentClock, game.pacer, game.video.fps60);
    if (!scratch.loadState(in, error, staged->form)) return nullptr;
    if (!in.finish("gpu", error)) return nullptr;
    staged->presenter.assign(in.data + presenterAt, in.data + in.position);
    // The scratch presenter is destroyed when this function returns, so the records are copied and
    // its pointers are not kept.
    for (const present::FrameRecord* record : scratch.heldRecords()) staged->heldRecords.push_back(*record);
    return staged;
}

}  // namespace psx::state
