/*
 * Lets several GpuDevice objects share one GPU record. An access that needs the record first calls
 * makeCurrent, which on a change of device parks the old device's state and brings in the new
 * one's. GP0 words then pass through takeGp0 or takeCommand, while GP1 writes and status reads
 * first run the timing up to the given machine time. An attached tap gets snapshots of the result.
 * snapshotKept_ tells whether the state half of the kept snapshot still matches the record, so
 * code that changes the record outside the GP0 path has to clear it or take a new snapshot.
 */
#include "gpu/gpu_device.hpp"

#include <algorithm>
#include <cstdlib>

#include "gpu/command_runner.hpp"
#include "gpu/gpu_ports.hpp"
#include "gpu/gpu_state.hpp"
#include "gpu/gpu_state_stream.hpp"
#include "machine/field_stream.hpp"
#include "gpu/gpu_timing.hpp"
#include "support/log.hpp"

namespace psx::gpu {

namespace {

constexpr std::string_view kChannel = "gpu-device";
constexpr std::uint64_t kTimingSlice = 2048;

// Live devices: the first one initialises the shared GPU and the last one to go frees VRAM.
int deviceCount = 0;
// The device whose state is in the GPU record now; null until a first turn and after that device
// is destroyed.
const GpuDevice* currentDevice = nullptr;

[[noreturn]] void stop(std::string_view line) {
    vantor::log::logf(vantor::log::kError, kChannel, "{}", line);
    std::abort();
}

std::vector<std::uint8_t> saveGpuState() {
    MemoryFieldStream stream;
    if (GPU_StateAction(stream, false) == 0 || stream.bytes().empty())
        stop("Vuvoru GPU_StateAction refused to save");
    return stream.takeBytes();
}

}  // namespace

// Construction takes no turn; the record is powered up for this device at its first access, in
// takeTurn.
GpuDevice::GpuDevice() {
    if (deviceCount == 0 && !GPU_Init(false, 0, 239)) stop("Vuvoru GPU_Init failed");
    ++deviceCount;
}

GpuDevice::~GpuDevice() {
    // Without this, the next takeTurn would park the state in a destroyed object.
    if (currentDevice == this) currentDevice = nullptr;
    if (--deviceCount == 0) freeVram();
}

bool GpuDevice::isCurrent() const { return currentDevice == this; }

// Every access asks; only a change of device leaves the first line.
void GpuDevice::makeCurrent() const {
    if (currentDevice == this) return;
    takeTurn();
}

// The outgoing state must be saved first, because both the restore and the power reset overwrite
// the record. A device without an earlier turn has nothing parked and starts from a power reset.
void GpuDevice::takeTurn() const {
    if (currentDevice != nullptr) currentDevice->parkedState_ = saveGpuState();
    if (hadTurn_) {
        MemoryFieldStream stream(std::move(parkedState_));
        if (GPU_StateAction(stream, true) == 0) stop("Vuvoru GPU_StateAction could not restore a parked device");
    } else {
        powerReset();
        hadTurn_ = true;
    }
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<std::uint8_t>().swap(parkedState_);
    currentDevice = this;
    // Other devices may have used the record since the snapshot was kept.
    snapshotKept_ = false;
}

const DeviceSnapshot& GpuDevice::snapshot(AccessCounters before) {
    DeviceSnapshot& kept = keptSnapshot();
    kept = snapshotOf(processState(), before);
    snapshotKept_ = true;
    return kept;
}

const DeviceSnapshot& GpuDevice::snapshotAfterGp0(AccessCounters before) {
    const GpuState& s = processState();
    DeviceSnapshot& kept = keptSnapshot();
    // For a three-word rectangle sent word by word, the first two words refresh only the access
    // half and the third refreshes both. Upload words need no refresh of the VRAM field, as it is
    // a view and not a copy.
    if (!snapshotKept_ || s.CommandsRun != before.commandsRun) {
        takeStateFields(s, kept);
        snapshotKept_ = true;
    }
    takeAccessFields(s, before, kept);
    return kept;
}

void GpuDevice::runUntil(std::uint64_t machineTime) {
    makeCurrent();
    snapshotKept_ = false;
    // With no valid clock, or a time behind it, the clock is set to machineTime and no timing
    // runs.
    if (timingClockValid_ && machineTime >= timingClock_) {
        while (timingClock_ < machineTime) {
            // Time advances in slices of at most 2048, which also keeps each within the int32 that
            // advance takes: 5000 runs as 2048, 2048 and 904.
            const std::uint64_t slice = std::min(machineTime - timingClock_, kTimingSlice);
            restartTimingSlice();
            advance(static_cast<std::int32_t>(slice));
            timingClock_ += slice;
        }
    } else {
        timingClock_ = machineTime;
        timingClockValid_ = true;
    }
    refillDrawBudget();
}

// Inlined into both writers: a walk hands every GP0 word through here.
[[gnu::always_inline]] inline void GpuDevice::takeGp0(std::uint32_t word, const Gp0Origin& origin) {
    refillDrawBudget();
    GpuState& s = processState();
    const AccessCounters before = noteCounters(s);
    gpu::writeGp0(s, word);
    if (tap_) tap_->onGp0(word, origin, snapshotAfterGp0(before));
}

void GpuDevice::writeGp0(std::uint32_t word, const Gp0Origin& origin) {
    makeCurrent();
    takeGp0(word, origin);
}

// A whole command at one call: the GPU queues its words and runs it at the last, and the tap
// takes it with the snapshots as they stood while the command waited and after it ran.
void GpuDevice::takeCommand(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins) {
    refillDrawBudget();
    GpuState& s = processState();
    const AccessCounters before = noteCounters(s);
    if (!tap_) {
        writeGp0Command(s, words);
        return;
    }
    // The state half has to be taken before the command runs, since the waiting snapshot shows the
    // draw state the command started from.
    if (!snapshotKept_) {
        takeStateFields(s, keptSnapshot());
        snapshotKept_ = true;
    }
    DeviceSnapshot& waiting = keptSnapshot();
    // These values are filled in, not read back: idle, one word queued, nothing run or dropped.
    // They hold only because writeGp0Words comes here with an idle GPU, an empty FIFO and a
    // command of at least two words.
    waiting.transferPhase = kSnapshotIdle;
    waiting.fifoWords = 1;
    waiting.commandsRun = 0;
    waiting.wordDropped = false;
    writeGp0Command(s, words);
    // Changes to the other slot, so that the result does not overwrite the waiting snapshot the
    // tap is also given. The new slot then serves as the kept one for the next word.
    kept_ ^= 1;
    DeviceSnapshot& after = keptSnapshot();
    takeStateFields(s, after);
    takeAccessFields(s, before, after);
    tap_->onGp0Command(words, origins, waiting, after);
}

// Needs an origin for every word, as both spans are cut with the same indices.
void GpuDevice::writeGp0Words(std::span<const std::uint32_t> words, std::span<const Gp0Origin> origins) {
    makeCurrent();
    for (std::size_t i = 0; i < words.size();) {
        // Asked again at each step because the command just run may have started an upload or left
        // a quad half done; words then go singly. So does a command cut off by the end of the
        // span, whose words wait in the FIFO for a later call.
        const std::uint32_t length = wholeCommandLength(processState(), words[i]);
        if (length != 0 && length <= words.size() - i) {
            takeCommand(words.subspan(i, length), origins.subspan(i, length));
            i += length;
        } else {
            takeGp0(words[i], origins[i]);
            ++i;
        }
    }
}

void GpuDevice::writeGp1(std::uint32_t word, std::uint64_t machineTime) {
    makeCurrent();
    // Noted before the timing runs, so the snapshot's counts cover the whole access.
    const AccessCounters before = noteCounters(processState());
    runUntil(machineTime);
    writePort(kGp1Address, word);
    if (!tap_) return;
    const DeviceSnapshot snap = snapshot(before);
    switch (word >> 24) {
        // Code 0x00 resets the draw state as well as the command buffer, while 0x01 touches only
        // the latter, so just the first has the draw state verified.
        case 0x00:
            tap_->verifyDrawState(snap);
            tap_->resetCommand(snap);
            break;
        case 0x01: tap_->resetCommand(snap); break;
        default: tap_->onGp1(snap); break;
    }
}

// Takes no machine time and so runs no timing, unlike readGpuStat.
std::uint32_t GpuDevice::readGpuRead() {
    makeCurrent();
    const AccessCounters before = noteCounters(processState());
    const std::uint32_t word = readPort(kGpuReadOffset);
    if (tap_) tap_->onGp1(snapshot(before));
    return word;
}

std::uint32_t GpuDevice::readGpuStat(std::uint64_t machineTime) {
    makeCurrent();
    const AccessCounters before = noteCounters(processState());
    runUntil(machineTime);
    const std::uint32_t status = readPort(kGpuStatOffset);
    if (tap_) tap_->onGp1(snapshot(before));
    return status;
}

void GpuDevice::noteRecordStartLine(std::uint64_t fieldCount) {
    if (tap_) tap_->noteRecordStartLine(fieldCount);
}

void GpuDevice::setRecordFieldStamp(std::uint32_t field) {
    if (tap_) tap_->setRecordFieldStamp(field);
}

DisplayInfo GpuDevice::displayInfo() const {
    makeCurrent();
    return displayInfoOf(processState());
}

void GpuDevice::loadImage(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h,
                          std::span<const std::uint16_t> pixels, std::uint32_t writerId) {
    if (w <= 0 || h <= 0) return;
    // Multiplied in 64 bits, as 65536 x 65536 would come out as 0 in 32.
    const std::uint64_t needed = static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h);
    if (pixels.size() < needed)
        stop(vantor::log::safe_format("loadImage {}x{} given {} pixels", w, h, pixels.size()));
    makeCurrent();

    // An upload covers at most all of VRAM; a wider or taller image is cut, not wrapped into
    // the size word's other field.
    const std::int32_t width = std::min(w, kVramWidth), height = std::min(h, kVramHeight);
    const Gp0Origin origin{.guestAddress = 0, .nodeAddress = 0, .writerId = writerId, .companion = {}};
    const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
    // The image goes in as ordinary GP0 words, three of set-up and then the pixels, so a tap sees
    // it like any other upload.
    writeGp0(0xA0000000, origin);
    // Negative positions wrap through the masks: x = -1 becomes 1023 and y = -1 becomes 511.
    writeGp0((ux & 0x3FF) | ((uy << 16) & 0x1FF0000), origin);
    writeGp0(static_cast<std::uint32_t>(height) << 16 | static_cast<std::uint32_t>(width), origin);

    // Pixels are packed two to a word, low half first, and a pending half carries over the end of
    // a row. A 3 x 3 image makes four full words and a last one with its upper half zero.
    bool haveLow = false;
    std::uint32_t low = 0;
    for (std::int32_t row = 0; row < height; ++row) {
        // Steps by the full w, not the cut width, so the rows of an image wider than VRAM stay
        // aligned.
        const std::uint16_t* source = pixels.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(w);
        for (std::int32_t column = 0; column < width; ++column) {
            if (!haveLow) {
                low = source[column];
                haveLow = true;
            } else {
                writeGp0(low | std::uint32_t{source[column]} << 16, origin);
                haveLow = false;
            }
        }
    }
    if (haveLow) writeGp0(low, origin);
}

// The span is a view, so its contents can change with later commands or another device's turn.
std::span<const std::uint16_t> GpuDevice::vram() {
    makeCurrent();
    return {vramPointer(), kVramPixels};
}

std::pair<std::int32_t, std::int32_t> GpuDevice::drawAreaOrigin() {
    makeCurrent();
    return {processState().ClipX0, processState().ClipY0};
}

RgbImage GpuDevice::captureRgb(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, bool rgb24) {
    makeCurrent();
    return gpu::captureRgb(processState(), x, y, w, h, rgb24);
}

DeviceDrawState GpuDevice::drawState() {
    makeCurrent();
    return drawStateOf(processState());
}

std::vector<std::uint8_t> GpuDevice::saveState() {
    std::vector<std::uint8_t> out;
    saveState(out);
    return out;
}

void GpuDevice::saveState(std::vector<std::uint8_t>& out) {
    makeCurrent();
    state::FieldStreamAppender stream(out);
    if (GPU_StateAction(stream, false) == 0) stop("Vuvoru GPU_StateAction refused to save");
}

// A refused load is reported to the caller instead of stopping the program, and leaves the timing
// clock alone and the tap without a resync.
bool GpuDevice::loadState(std::span<const std::uint8_t> bytes, RunTimestamp timestamp) {
    makeCurrent();
    state::FieldStreamView stream(bytes);
    if (GPU_StateAction(stream, true) == 0) return false;
    // Without a valid timestamp the next runUntil adopts its own time and advances nothing.
    timingClockValid_ = timestamp.valid;
    timingClock_ = timestamp.valid ? timestamp.value : 0;
    if (tap_) tap_->resyncAfterLoad(snapshot(noteCounters(processState())));
    return true;
}

void GpuDevice::openTableWalk(std::uint32_t guestAddress) {
    // Tested before makeCurrent, so a device without a tap does not force a change of turn.
    if (!tap_) return;
    makeCurrent();
    tap_->openTableWalk(guestAddress, drawStateOf(processState()));
}

void GpuDevice::closeTableWalk() {
    if (tap_) tap_->closeTableWalk();
}

void GpuDevice::setAssignedBucket(const BucketRef* bucket, bool counted) {
    if (!tap_) return;
    makeCurrent();
    tap_->setBucket(bucket, counted, drawStateOf(processState()));
}

void GpuDevice::takeRecord(FrameRecord& slot) {
    if (tap_) tap_->takeRecord(slot);
}

// Without a tap the answer is true.
bool GpuDevice::recordHasContent() const { return !tap_ || tap_->recordHasContent(); }

void GpuDevice::attachRecordTap(std::unique_ptr<RecordTapPort> tap) {
    tap_ = std::move(tap);
    // Accesses without a tap take no snapshot.
    snapshotKept_ = false;
    if (tap_) tap_->reset();
}

std::unique_ptr<GpuPort> makeGpuDevice(Core&) { return std::make_unique<GpuDevice>(); }

}  // namespace psx::gpu
