#pragma once
// The GPU of one machine. The process has one GPU record; every operation that touches it
// first makes its device current: the device that held the record parks it as a byte stream
// and this device restores its own (or power-resets the GPU on its first turn). Beside the
// emulated GPU, the device hands every access to the frame record's tap, when one is attached.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "gpu/device_snapshot.hpp"
#include "gpu/display_view.hpp"
#include "gpu/record_tap_port.hpp"
#include "machine/device_ports.hpp"

namespace psx {
class Core;
}

namespace psx::gpu {

// The guest time up to which a device's GPU timing has run; saved beside the GPU stream.
struct RunTimestamp {
    std::uint64_t value = 0;
    bool valid = false;
};

class GpuDevice final : public GpuPort {
public:
    GpuDevice();
    ~GpuDevice() override;
    GpuDevice(const GpuDevice&) = delete;
    GpuDevice& operator=(const GpuDevice&) = delete;

    void writeGp0(std::uint32_t word, const Gp0Origin& origin) override;
    void writeGp0Words(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins) override;
    void writeGp1(std::uint32_t word, std::uint64_t machineTime) override;
    std::uint32_t readGpuRead() override;
    std::uint32_t readGpuStat(std::uint64_t machineTime) override;
    void noteRecordStartLine(std::uint64_t fieldCount) override;
    void setRecordFieldStamp(std::uint32_t field) override;
    DisplayInfo displayInfo() const override;

    // Uploads a host image through GP0 0xA0, each word also handed to the tap. The rectangle
    // is brought to at most 1024 x 512 (pixels keep the row stride w); nothing happens when
    // w or h is not positive; fewer than w * h pixels stop the process.
    void loadImage(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                   std::span<const std::uint16_t> pixels, std::uint32_t writerId);

    std::span<const std::uint16_t> vram();  // 0x80000 halfwords, row-major
    std::pair<std::int32_t, std::int32_t> drawAreaOrigin();
    RgbImage captureRgb(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool rgb24);
    DeviceDrawState drawState();

    // The "GPU" stream of this device's state, alone or appended to `out`.
    std::vector<std::uint8_t> saveState();
    void saveState(std::vector<std::uint8_t>& out);
    RunTimestamp runTimestamp() const { return {timingClock_, timingClockValid_}; }
    // False when the stream is refused; the GPU, the timing clock and the tap are then as they were.
    bool loadState(std::span<const std::uint8_t> bytes, RunTimestamp timestamp);

    // Runs the GPU timing up to the guest time, in slices of at most 2048 cycles.
    void runUntil(std::uint64_t machineTime);

    // Record-tap hand-offs; the draw state they pass is this device's.
    void openTableWalk(std::uint32_t guestAddress) override;
    void closeTableWalk() override;
    // The ordering-table slot whose node the walk enters; null when it walks no slot.
    void setAssignedBucket(const BucketRef* bucket, bool counted) override;
    // Swaps the tap's record of the frame into the slot; the slot is left alone without a tap.
    void takeRecord(FrameRecord& slot);
    bool recordHasContent() const;

    // Attaches (or with null detaches) the frame record's tap; an attached tap is reset.
    void attachRecordTap(std::unique_ptr<RecordTapPort> tap);
    RecordTapPort* recordTap() const { return tap_.get(); }

    bool isCurrent() const;

private:
    void makeCurrent() const;
    // Parks the GPU record of the current device and restores this one's.
    [[gnu::noinline]] void takeTurn() const;
    void takeGp0(std::uint32_t word, const Gp0Origin& origin);
    void takeCommand(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins);
    // The snapshot after an access, kept for the next one.
    const DeviceSnapshot& snapshot(AccessCounters before);
    // After a GP0 word: only a command changes the draw state, the flags or the views, so a word
    // that ran none takes the access's own fields afresh and keeps the rest.
    const DeviceSnapshot& snapshotAfterGp0(AccessCounters before);

    // The parked stream while another device is current; the turn state is changed by const
    // views too, because taking the turn changes nothing a caller can see of this device.
    mutable std::vector<std::uint8_t> parkedState_;
    mutable bool hadTurn_ = false;
    std::uint64_t timingClock_ = 0;
    bool timingClockValid_ = false;
    std::unique_ptr<RecordTapPort> tap_;
    // The snapshot kept from the last access is snapshots_[kept_]; a whole command turns it into
    // the snapshot of the command waiting for its words and takes the one after into the other,
    // which is kept from then on, so neither is copied.
    std::array<DeviceSnapshot, 2> snapshots_{};
    std::size_t kept_ = 0;
    DeviceSnapshot& keptSnapshot() { return snapshots_[kept_]; }
    // False until the first snapshot, after timing ran, after another device's turn and when a
    // tap is attached: the kept half of the kept snapshot is then taken afresh at the next GP0
    // word. Every other access hands the tap a whole snapshot, which it keeps.
    mutable bool snapshotKept_ = false;
};

// Usable as Core::GpuFactory.
std::unique_ptr<GpuPort> makeGpuDevice(Core& core);

}  // namespace psx::gpu
