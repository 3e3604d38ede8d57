/*
 * Turns each finished display field into a block of stereo frames and hands it on. finishField()
 * works out the length of the field that ended, runs the SPU clock to that end, opens the next
 * window, and only then takes the mixed output. The one shared buffer is then filtered, measured,
 * captured and played in that order, so all consumers get the same samples. `state` decides
 * whether host audio is still tried; the capture runs independently of it.
 */
#include "host/audio/spu_field_service.hpp"

#include <algorithm>
#include <cstdlib>

#include "config/debug_knobs.hpp"
#include "devices/cd/cd_xa_stream.hpp"
#include "devices/spu/spu.hpp"
#include "host/audio/spu_clock.hpp"
#include "host/audio/steady_ns.hpp"
#include "machine/game_hardware.hpp"
#include "machine/timing.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr std::int32_t kLeadFrames = 64;
constexpr std::uint32_t kCaptureLimitBytes = 105'840'000;  // 600 s
constexpr std::uint32_t kFlushEveryBytes = 176'400;        // 1 s
constexpr std::int32_t kProfileFields = 60;
constexpr std::uint32_t kFnvPrime = 0x01000193;

vantor::log::Channel g_profileChannel{"spuprof"};
vantor::log::Channel g_fieldChannel{"audiofield"};

// Hashes both channels' samples byte by byte, low byte first, so equal output gives an equal hash
// whatever the host's byte order.
FieldMix measure(const std::int16_t* samples, std::int32_t frames) {
    FieldMix mix{.frames = frames};
    for (std::int32_t i = 0; i < 2 * frames; ++i) {
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        mix.hash = (mix.hash ^ (bits & 0xFF)) * kFnvPrime;
        mix.hash = (mix.hash ^ (bits >> 8)) * kFnvPrime;
        if (samples[i] != 0) ++mix.nonZero;
        // The sample is widened before abs(), so -32768 gives a peak of 32768, which 16 signed
        // bits could not hold.
        mix.peak = std::max(mix.peak, static_cast<std::uint32_t>(std::abs(std::int32_t{samples[i]})));
    }
    return mix;
}

struct XaCounters {
    std::uint32_t writes;
    double reads;
    std::uint32_t pulls;
    std::uint32_t sectors;
};

XaCounters countersOf(const cd::XaStream& xa) {
    return {.writes = xa.writePos, .reads = xa.readPos, .pulls = xa.pulls, .sectors = xa.sectorsDecoded};
}

}  // namespace

SpuFieldService::SpuFieldService(GameHardware& machine, SpuClock& clock, const cd::XaStream& xa,
                                 WindowShown windowShown, AudioStreamOpener opener)
    : audio(opener), machine_(&machine), clock_(&clock), xa_(&xa), windowShown_(std::move(windowShown)) {}

SpuFieldService::~SpuFieldService() { wav.close(); }

bool SpuFieldService::openHostStream() {
    // A service built without a window query counts as having no window shown.
    return audio.allowed(windowShown_ && windowShown_()) && audio.open(kHostRate);
}

void SpuFieldService::start() {
    if (state != kNotStarted) return;
    if (const std::string path = config::wav_path(); !path.empty() && !capturing) startCapture(path);
    state = kRunning;
    // A failed open is final for this service: start() returns early from now on, and
    // finishField() retries only while the state is kRunning. Capturing carries on regardless.
    if (audio.claimed() && !openHostStream()) state = kWithoutHostAudio;
}

bool SpuFieldService::startCapture(const std::string& path) {
    // The running capture is closed before the new file is opened, so a failed start leaves no
    // capture active at all.
    wav.close();
    capturing = false;
    wav.open(path, kHostRate);
    if (wav.file == nullptr) {
        wav.close();
        return false;
    }
    capturing = true;
    lastFlush = 0;
    logf(kInfo, "spu_wav", "capturing SPU output -> {}", path);
    return true;
}

// Both paths run the SPU identically; with the profile channel on, the run is also timed and
// averaged over 60 fields.
void SpuFieldService::runField(std::int32_t clocks) {
    if (!g_profileChannel.enabled()) {
        clock_->runToEnd(clocks);
        return;
    }
    const std::int64_t start = steady_ns();
    clock_->runToEnd(clocks);
    profile.spuMs += static_cast<double>(steady_ns() - start) / 1e6;
    // Frame time is measured from one run's start to the next, so the very first field has no
    // interval to add.
    if (profile.set) profile.frameMs += static_cast<double>(start - profile.lastStart) / 1e6;
    profile.lastStart = start;
    profile.set = true;
    if (++profile.count < kProfileFields) return;
    const double share = profile.frameMs > 0 ? 100.0 * profile.spuMs / profile.frameMs : 0.0;
    logf(kInfo, "spu_prof", "spu::finishField {:.4f} ms | full frame iter {:.4f} ms | spu share {:.1f}%",
         profile.spuMs / profile.count, profile.frameMs / profile.count, share);
    // lastStart and `set` survive the reset, so the next group's first interval reaches back to
    // this field.
    profile.spuMs = 0;
    profile.frameMs = 0;
    profile.count = 0;
}

void SpuFieldService::capture(std::int32_t frames) {
    // The limit is tested before writing, so the last field may take the file slightly past it.
    // After that `capturing` stays true, but nothing more is written.
    if (!capturing || wav.total >= kCaptureLimitBytes) return;
    wav.writeFrames(buffer.data(), static_cast<std::uint32_t>(frames));
    // Sizes are patched about once per second of sound instead of every field: 60 fields of 735
    // frames, at 4 bytes each, make 176,400 bytes.
    if (wav.total - lastFlush >= kFlushEveryBytes) {
        lastFlush = wav.total;
        wav.patchSizes();
    }
    // A file that could not be written has been given up by the writer.
    capturing = wav.file != nullptr;
}

// The window the last field opened, as the SPU's field run keeps it; before the first one, the
// field that ended at the display clock's last boundary.
FieldBudget SpuFieldService::endedField() const {
    if (clock_->hasWindow) return windowBudget(clock_->fieldStart, static_cast<std::uint32_t>(clock_->fieldClocks));
    const std::uint32_t clocks = nextFieldClocks(machine_->timing);
    const std::uint64_t end = machine_->timing.lastBoundary();
    // The min() stops the unsigned start from wrapping below zero when the last boundary lies less
    // than a field after clock 0.
    return windowBudget(end - std::min<std::uint64_t>(end, clocks), clocks);
}

void SpuFieldService::finishField() {
    // Read before the SPU runs, so the field line can show how far each counter moved during this
    // field.
    const XaCounters xaBefore = countersOf(*xa_);
    ++fields;
    if (state == kRunning && audio.claimed() && !audio.hasStream() && !openHostStream()) state = kWithoutHostAudio;

    const std::uint64_t rate = machine_->timing.videoTiming();
    // The budget has to be read before beginWindow(), which overwrites the start and length it is
    // computed from.
    const FieldBudget budget = endedField();
    runField(static_cast<std::int32_t>(budget.clocks));
    // This follows the run because runToEnd() leaves the carried-over clocks in `ran` and closes
    // the window that is reopened here.
    clock_->beginWindow(machine_->timing.now(), static_cast<std::int32_t>(nextFieldClocks(machine_->timing)));

    const auto samples = static_cast<std::int32_t>(budget.samples);
    // Up to 64 extra frames collect what the SPU mixed ahead of the field's end. The largest
    // field, 887 + 64 = 951, exactly fills the buffer.
    const std::int32_t wanted = std::min(samples + kLeadFrames, kBufferFrames);
    const std::int32_t taken = spu::takeOutput(buffer.data(), wanted);
    std::int32_t frames = taken;
    if (taken <= 0) {
        // With no output the field still lasts its full length, as silence, so capture and
        // playback keep pace with guest time.
        frames = std::min(samples, kBufferFrames);
        std::fill_n(buffer.begin(), 2 * frames, std::int16_t{0});
    }

    if (filter) filter(buffer.data(), frames);

    // Measured after the filter, so the hash and peak describe what is captured and played, not
    // the raw mix.
    lastField = measure(buffer.data(), frames);
    if (g_fieldChannel.enabled()) {
        const XaCounters xa = countersOf(*xa_);
        logf(kDebug, "audiofield",
             "field={} pal={} expected_samples={} expected_clocks={} rendered_samples={} queued_samples={} "
             "pcm_hash={:08X} pcm_nonzero={} pcm_peak={} xa_wr={} xa_rd={:.3f} xa_pulls={} xa_sectors={} "
             "delta_wr={} delta_rd={:.3f} delta_pulls={} delta_sectors={}",
             fields, rate == video::kPalTiming ? 1 : 0, budget.samples, budget.clocks, std::max(taken, 0), frames,
             lastField.hash, lastField.nonZero, lastField.peak, xa.writes, xa.reads, xa.pulls, xa.sectors,
             xa.writes - xaBefore.writes, xa.reads - xaBefore.reads, xa.pulls - xaBefore.pulls,
             xa.sectors - xaBefore.sectors);
    }

    capture(frames);
    if (audio.claimed() && state == kRunning && audio.hasStream()) audio.feed(buffer.data(), frames);
}

}  // namespace psx::host
