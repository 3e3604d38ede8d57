/*
 * Feeds XA audio to the SPU through a ring of decoded frames. The ring is filled either by the
 * controller, which pushes sectors as they pass the head, or by `refill`, which reads the disc
 * itself when a pull finds too little. `pushSector` marks the stream as live, and from then until
 * `reset` pulls no longer read the disc. Each pull resamples one output frame from the ring.
 * `writePos` and `readPos` only count upward between restarts, apart from overflow handling, and
 * are masked when they index the ring.
 */
#include "devices/cd/cd_xa_stream.hpp"

#include <algorithm>
#include <cmath>

#include "devices/cd/cd_controller.hpp"
#include "devices/cd/cd_xa_decode.hpp"
#include "devices/cd/disc.hpp"
#include "devices/spu/hooks.hpp"
#include "support/log.hpp"

namespace psx::cd {

namespace log = vantor::log;

namespace {

log::Channel g_sectorChannel{"xasec"};

// The SPU hook is a plain function without a context, so the stream it should play is kept here.
XaStream* g_active = nullptr;

// Masking works only for a power of two: 61,504 + 4,032 = 65,536 frames.
constexpr std::uint32_t kRingMask = kXaRingFrames - 1;
constexpr double kOutputRate = 44'100.0;
// A push keeps one mono 4-bit sector's worth of the ring free.
constexpr std::uint32_t kMostBufferedBeforePush = kXaRingFrames - kMaxXaFrames;  // 61,504
// A live stream waits for this many frames before it plays, at most kPrefillPullLimit pulls
// (about 108 ms), and then steers its speed to keep that many buffered.
constexpr std::uint32_t kPrefillFrames = 4'096;
constexpr std::uint32_t kPrefillPullLimit = 4'778;
constexpr double kSpeedSteering = 0.06;
// Limits how many sectors one refill may read while it looks for a matching one.
constexpr int kRefillTries = 64;

constexpr std::uint8_t kSubmodeAudio = 0x04;
constexpr std::uint8_t kSubmodeEndOfFile = 0x80;

std::int32_t channelOf(std::uint32_t frame, int half) { return static_cast<std::int16_t>(frame >> (16 * half)); }

std::int32_t interpolate(std::int32_t a, std::int32_t b, double t) {
    const double v = (1.0 - t) * a + t * b;
    // Rounds halves away from zero: -2.5 becomes trunc(-3.0) = -3.
    const double rounded = std::trunc(v >= 0 ? v + 0.5 : v - 0.5);
    return static_cast<std::int32_t>(std::clamp(rounded, -32768.0, 32767.0));
}

}  // namespace

void XaStream::reset() {
    active = 0;
    live = 0;
    lba = 0;
    clipEnd = 0;
    loopStart = 0;
    clipChannel = 0;
    loop = 0;
    ring.fill(0);
    writePos = 0;
    readPos = 0;
    history = {};
    sourceRate = kXaRateHigh;
    pulls = 0;
    sectorsDecoded = 0;
    overflows = 0;
    prefillDone = 0;
    prefillPulls = 0;
}

void XaStream::activate() {
    g_active = this;
    spu::setXaSource(&pullXaFrame);
}

// Lets go only if this stream is the current one, so a late call cannot silence its successor. The
// hook stays installed and then delivers silence.
void XaStream::deactivate() {
    if (g_active == this) g_active = nullptr;
}

XaStream* activeXaStream() { return g_active; }

void pullXaFrame(std::int32_t& left, std::int32_t& right) {
    if (g_active == nullptr) {
        left = 0;
        right = 0;
        return;
    }
    g_active->pullFrame(left, right);
}

// Clears the buffered audio and the prediction state but leaves the disc position, the source rate
// and `live` alone.
void XaStream::restartRing() {
    writePos = 0;
    readPos = 0;
    history = {};
    pulls = 0;
    sectorsDecoded = 0;
    prefillDone = 0;
    prefillPulls = 0;
}

void XaStream::setLoc(std::int32_t value) {
    lba = value;
    log::logf(log::kDebug, "xa", "setloc LBA {}", value);
}

// The controller's mode must already have XA enabled; without a controller it counts as 0 and
// nothing starts. A `clipEnd` of 0 marks an open-ended stream, so `refill` follows the
// controller's filter.
void XaStream::start() {
    const std::uint8_t mode = cdc != nullptr ? cdc->mode : 0;
    if ((mode & kModeXaAdpcm) == 0) {
        log::logf(log::kDebug, "xa", "ReadS without STRSND (mode={:02X}) is a data read", mode);
        return;
    }
    restartRing();
    clipEnd = 0;
    loop = 0;
    active = 1;
    log::logf(log::kDebug, "xa", "start @ LBA {} (mode={:02X})", lba, mode);
}

void XaStream::stop() {
    if (active != 0)
        log::logf(log::kDebug, "xa", "stop @ LBA {}: {} pull(s) from the SPU, {} audio sector(s) decoded", lba, pulls,
                  sectorsDecoded);
    active = 0;
}

void XaStream::stopOnModeChange(std::uint8_t mode) {
    if (active == 0) return;
    active = 0;
    log::logf(log::kDebug, "xa", "stop (STRSND cleared, mode={:02X})", mode);
}

void XaStream::playClip(std::uint8_t channel, std::int32_t first, std::int32_t last, bool looping) {
    lba = first;
    loopStart = first;
    clipEnd = last;
    clipChannel = channel;
    loop = looping ? 1 : 0;
    restartRing();
    active = 1;
    log::logf(log::kDebug, "xa", "play clip chan={} [{}..{}] loop={}", channel, first, last, loop);
}

// Counts whole frames: `writePos` 100 and `readPos` 97.6 give 3. The cast goes through 64 bits and
// then drops to 32, matching the wrap of `writePos`.
std::uint32_t XaStream::available() const {
    return writePos - static_cast<std::uint32_t>(static_cast<std::uint64_t>(readPos));
}

// Does not check for room; `pushSector` makes it beforehand, and `refill` runs only when the ring
// is nearly empty. Marks the stream active again, even after a stop.
std::uint32_t XaStream::decodeSector(const std::uint8_t* sector, std::uint32_t sectorLba) {
    std::array<std::uint32_t, kMaxXaFrames> frames;
    const XaDecoded decoded = decodeXaAdpcm(sector, frames, history);
    sourceRate = decoded.rate;
    const std::uint32_t at = writePos & kRingMask;
    // Splits the copy at the end of the ring. At index 65,000, a sector of 2,016 frames puts 536
    // there and 1,480 at the start.
    const std::uint32_t firstPart = std::min(decoded.frames, kXaRingFrames - at);
    std::copy_n(frames.begin(), firstPart, ring.begin() + at);
    std::copy_n(frames.begin() + firstPart, decoded.frames - firstPart, ring.begin());
    writePos += decoded.frames;
    ++sectorsDecoded;
    active = 1;
    if (g_sectorChannel.enabled())
        log::logf(log::kDebug, "xasec", "LBA {} file={} chan={} submode={:02X} n={} freq={} (wr={} rd={})", sectorLba,
                  sector[16], sector[17], sector[18], decoded.frames, decoded.rate, writePos,
                  static_cast<std::uint64_t>(readPos));
    return decoded.frames;
}

void XaStream::pushSector(const std::uint8_t* sector, std::uint32_t sectorLba) {
    live = 1;
    const std::uint32_t buffered = available();
    if (buffered >= kMostBufferedBeforePush) {
        // Skips the oldest frames so that the largest possible sector still fits. With 65,000
        // buffered, 3,496 are dropped and 61,504 remain.
        readPos = static_cast<double>(writePos - kMostBufferedBeforePush);
        ++overflows;
        // True for powers of two only, so the warning appears for overflow 1, 2, 4, 8 and so on
        // instead of each time.
        if ((overflows & (overflows - 1)) == 0)
            log::logf(log::kWarn, "xa",
                      "ring overflow (wr={} rd={}): dropped {} oldest frames for audio sector LBA {} ({} consecutive); "
                      "the SPU is not draining CD audio",
                      writePos, writePos - kMostBufferedBeforePush, buffered - kMostBufferedBeforePush, sectorLba,
                      overflows);
    }
    decodeSector(sector, sectorLba);
}

// A clip read past its last sector ends, or starts again when it loops; true when it goes on.
bool XaStream::passedClipEnd() {
    if (loop == 0) {
        log::logf(log::kDebug, "xa", "clip done @ LBA {} (end {})", lba, clipEnd);
        active = 0;
        return false;
    }
    log::logf(log::kDebug, "xa", "loop chan={} back to {} (passed end {})", clipChannel, loopStart, clipEnd);
    lba = loopStart;
    // The clip's first sector does not continue its last one, so the prediction starts from zero.
    history = {};
    return true;
}

// Reads on until one matching sector is decoded and returns its frame count. Zero means the stream
// ended, with `active` cleared, or that no sector matched within the tries, with `active` still
// set.
std::uint32_t XaStream::refill() {
    std::array<std::uint8_t, kRawSectorBytes> sector;
    const bool clip = clipEnd != 0;
    for (int tries = 0; tries < kRefillTries; ++tries) {
        // Checked before every sector, so that a clip never plays what lies beyond its end.
        if (clip && lba > clipEnd && !passedClipEnd()) return 0;
        if (disc == nullptr || !disc->readRaw(static_cast<std::uint32_t>(lba), sector.data(), kRawSectorBytes) ||
            sector[15] != 2) {
            active = 0;
            return 0;
        }
        const std::int32_t sectorLba = lba++;
        const std::uint8_t submode = sector[18];
        // A clip matches file 1 and its own channel, whatever the controller's mode and filter
        // say. An open stream asks the controller, and without one nothing matches.
        const bool played = clip ? (submode & kSubmodeAudio) != 0 && sector[16] == 1 && sector[17] == clipChannel
                                 : cdc != nullptr && cdc->classifyStreamSector(sector.data()) == 1;
        if (played) {
            const std::uint32_t added = decodeSector(sector.data(), static_cast<std::uint32_t>(sectorLba));
            // Only a played sector can end an open stream; a clip ends by position. This has to
            // follow `decodeSector`, which sets `active` to 1.
            if (!clip && (submode & kSubmodeEndOfFile) != 0) {
                log::logf(log::kDebug, "xa", "EOF @ LBA {}", sectorLba);
                active = 0;
            }
            return added;
        }
        if ((submode & kSubmodeEndOfFile) != 0)
            log::logf(log::kDebug, "xa", "skipping non-matching EOF @ LBA {} (file={} chan={})", sectorLba, sector[16],
                      sector[17]);
    }
    return 0;
}

// Produces one 44,100 Hz output frame, silent until something can be played. A stream that is not
// live first tries to have two frames buffered, since interpolation needs a neighbour.
void XaStream::pullFrame(std::int32_t& left, std::int32_t& right) {
    left = 0;
    right = 0;
    if (active == 0) return;
    ++pulls;
    // A refill that found nothing to play leaves the rest to the next pull.
    if (live == 0)
        while (available() < 2 && active != 0)
            if (refill() == 0) break;
    const std::uint32_t buffered = available();
    if (buffered == 0) {
        // Running dry makes a live stream collect its prefill again before it resumes.
        prefillDone = 0;
        prefillPulls = 0;
        return;
    }
    double step = sourceRate / kOutputRate;
    if (live != 0) {
        if (prefillDone == 0) {
            if (buffered < kPrefillFrames && prefillPulls < kPrefillPullLimit) {
                ++prefillPulls;
                return;
            }
            prefillDone = 1;
        }
        // Slightly faster while more than the prefill waits, slightly slower while less does.
        const double lead = static_cast<double>(buffered) - kPrefillFrames;
        // With 8,192 frames buffered, the lead is 4,096 and the speed factor 1 + 0.06 * 4,096 /
        // 65,536 = 1.00375.
        step = (1.0 + kSpeedSteering * lead / kXaRingFrames) * sourceRate / kOutputRate;
    }
    const auto index = static_cast<std::uint32_t>(static_cast<std::uint64_t>(readPos));
    const double t = readPos - std::floor(readPos);
    const std::uint32_t a = ring[index & kRingMask];
    // The last frame has no successor yet, so it is blended with itself rather than with stale
    // ring contents.
    const std::uint32_t b = buffered >= 2 ? ring[(index + 1) & kRingMask] : a;
    left = interpolate(channelOf(a, 0), channelOf(b, 0), t);
    right = interpolate(channelOf(a, 1), channelOf(b, 1), t);
    // At both source rates the step stays below 1, even with steering, so `readPos` cannot get a
    // whole frame ahead of `writePos` and make `available` wrap.
    readPos += step;
}

}  // namespace psx::cd
