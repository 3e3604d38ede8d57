/*
 * Queues sound on a host stream and steers its playback speed to keep the queue near a target.
 * Once open has made a stream, each feed measures the queue, may pause or drop, then queues the
 * frames and either starts playback or adjusts the ratio. The primed flag links these steps: a new
 * stream or a dry queue clears it, and steering happens only while it is set. feed does not
 * consult the claim, so its caller has to ask allowed first.
 */
#include "host/audio/audio_output.hpp"

#include <algorithm>

#include "config/knobs.hpp"
#include "host/audio/steady_ns.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::kInfo;
using vantor::log::logf;

constexpr std::int32_t kReportRate = 44'100;
constexpr std::int64_t kRateWindowNs = 2'000'000'000;
constexpr double kSmoothingFields = 60;
constexpr double kMaxNudge = 0.005;

vantor::log::Channel g_audioChannel{"audio"};
vantor::log::Channel g_rateChannel{"audiorate"};

}  // namespace

// The nudge is linear: 15,876 bytes gives 1.0, 23,814 gives 1.0025, an empty queue 0.995, and
// 31,752 or more stays at 1.005.
double playback_ratio(double levelBytes) {
    const double x = (levelBytes - AudioOutput::kPrimeBytes) / AudioOutput::kPrimeBytes;
    if (x < -1) return 1 - kMaxNudge;
    return 1 + std::min(x, 1.0) * kMaxNudge;
}

AudioOutput::AudioOutput(AudioStreamOpener opener, NanoClock clock)
    : opener_(opener), clock_(clock != nullptr ? clock : &steady_ns) {}

void AudioOutput::claim(bool value) {
    if (value == claimed_) return;
    claimed_ = value;
    logf(kInfo, "audio", "host output {} by this session", value ? "claimed" : "released");
}

bool AudioOutput::allowed(bool windowShown) const { return claimed_ && windowShown && !config::no_audio(); }

bool AudioOutput::open(std::int32_t rate) {
    // A matching stream keeps its queue and priming. After a failed open the old rate remains, but
    // the null stream prevents a false match.
    if (stream_ != nullptr && rate_ == rate) return true;
    stream_.reset();
    primed_ = false;
    stream_ = opener_(rate);
    if (stream_ == nullptr) return false;
    rate_ = rate;
    return true;
}

// -1 is neither empty nor above the drop limit, so feed takes neither branch without a stream.
std::int32_t AudioOutput::queued() const { return stream_ != nullptr ? stream_->queuedBytes() : -1; }

float AudioOutput::ratio() const { return stream_ != nullptr ? stream_->frequencyRatio() : 1.0f; }

void AudioOutput::feed(const std::int16_t* frames, std::int32_t count) {
    if (g_rateChannel.enabled()) reportRate(count);

    std::int32_t q = queued();
    // An empty queue counts as a dropout only after playback has started; before that it is
    // normal.
    if (q == 0 && primed_) {
        if (stream_ != nullptr) stream_->pauseDevice();
        primed_ = false;
        ++reprimes_;
        logf(kDebug, "audio", "[spu_audio] queue ran empty: re-priming");
    } else if (q > kDropAboveBytes) {
        ++drops_;
        return;
    }

    // Comes after the dry-queue check, so a queue that drains during replay still pauses and
    // primes afresh.
    if (fastReplay && fastReplay()) return;
    if (stream_ == nullptr) return;
    stream_->put(frames, count);
    q = queued();
    if (primed_) {
        // Moves a sixtieth of the gap per field: from level 15,876 with 21,876 queued, the level
        // becomes 15,976.
        level_ += (q - level_) / kSmoothingFields;
        stream_->setFrequencyRatio(static_cast<float>(playback_ratio(level_)));
    } else if (q >= kPrimeBytes) {
        // Smoothing restarts from the real queue size, not from the level before the dropout.
        level_ = q;
        stream_->setFrequencyRatio(1.0f);
        stream_->resumeDevice();
        primed_ = true;
    }
    if (g_audioChannel.enabled()) logf(kDebug, "audio", "[spu_audio] rendered {} frames, queued={} bytes", count, q);
}

void AudioOutput::reportRate(std::int32_t count) {
    const std::int64_t now = clock_();
    if (!window_.set) window_ = {.start = now, .set = true};
    // Counts frames offered, including those feed then drops or skips.
    window_.frames += count;
    ++window_.calls;
    if (queued() > kDropAboveBytes) ++window_.drops;
    const double seconds = static_cast<double>(now - window_.start) / 1e9;
    if (now - window_.start < kRateWindowNs) return;
    logf(kInfo, "audio_rate",
         "{:.0f} samples/s (want {}), {} calls/{:.1f}s, drops={}, backlog={}, level={:.0f}, ratio={:.5f}, run "
         "reprimes={} drops={}",
         window_.frames / seconds, kReportRate, window_.calls, seconds, window_.drops, queued(), level_, ratio(),
         reprimes_, drops_);
    window_ = {.start = now, .set = true};
}

void AudioOutput::report() const { logf(kInfo, "playcheck", "audio: reprimes={} drops={}", reprimes_, drops_); }

}  // namespace psx::host
