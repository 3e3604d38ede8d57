/*
 * Judges, once per drawn frame, whether the picture jumped by comparing two samples of guest
 * memory. sample() fills current_, then dump() weighs it against previous_ and moves it there, so
 * sample() has to run first. A dump without a new sample answers no cut and leaves both samples
 * and a pending forceCut_ as they were.
 */
#include "titles/orvik/cut_log.hpp"

#include "machine/core.hpp"
#include "support/log.hpp"

namespace orvik {

namespace {

// A camera that moved 256 units or more between two frames, or turned a sixteenth of a turn or
// more on the 4096-step ring, shows a new shot.
constexpr std::int64_t kShotDistanceSquared = 0x10000;
constexpr std::uint32_t kAngleMask = 0xFFF;
constexpr std::uint32_t kShotTurn = 256;

// Widens before subtracting, since the difference of two 32-bit coordinates may not fit in 32
// bits.
std::int64_t squared(std::int32_t a, std::int32_t b) {
    const std::int64_t d = static_cast<std::int64_t>(a) - b;
    return d * d;
}

}  // namespace

void CutLog::sample(psx::Core& core) {
    std::uint32_t state = core.read32(layout_.gameStateWord);
    if (layout_.substitutionEnabled != 0 && state == layout_.substitutedGameState) {
        const std::uint32_t sub = core.read32(layout_.subStateWord);
        if (sub == layout_.subStateValue1 || sub == layout_.subStateValue2) state = layout_.substituteState;
    }
    current_.state = state;
    current_.level = core.read32(layout_.levelWord);
    sampled_ = true;
    // Unsampled camera words stay 0 in both samples, so cameraModeCut() then finds no change.
    if (layout_.cameraSampled != 0) {
        current_.mode = core.read32(layout_.cameraWordA);
        current_.subMode = core.read32(layout_.cameraWordB);
    }
    // current_ still holds the last sampled pose; without this reset a stale one would be
    // compared.
    current_.pose.valid = false;
    if (layout_.shotSampled != 0 && state == layout_.shotGameState) {
        Pose& pose = current_.pose;
        std::int32_t* position[3] = {&pose.x, &pose.y, &pose.z};
        for (std::uint32_t i = 0; i < 3; ++i) {
            *position[i] = static_cast<std::int32_t>(core.read32(layout_.shotPosition + 4 * i));
            pose.angles[i] = static_cast<std::int16_t>(core.read16(layout_.shotAngles + 2 * i));
        }
        pose.valid = true;
    }
}

// Counts only a sub-mode change within an unchanged mode. A step from 0 to 0x80 cuts in modes 10
// and 11 but not in 9, where the new value must also be neither of the two.
bool CutLog::cameraModeCut() const {
    if (current_.mode != previous_.mode || current_.subMode == previous_.subMode) return false;
    const std::uint32_t before = previous_.subMode;
    const bool leftRest = before == 0 || before == 0x80;
    switch (current_.mode) {
    case 11: return before == 0;
    case 10: return leftRest;
    case 9: return leftRest && current_.subMode != 0 && current_.subMode != 0x80;
    default: return false;
    }
}

void CutLog::dump() {
    if (!sampled_) {
        lastCut_ = false;
        return;
    }
    const Pose& pose = current_.pose;
    bool shot = false;
    if (pose.valid && previous_.pose.valid) {
        const Pose& was = previous_.pose;
        const std::int64_t distance = squared(pose.x, was.x) + squared(pose.y, was.y) + squared(pose.z, was.z);
        // The mask wraps the difference: 4090 to 10 gives 16, no shot, while a turn of -256 gives
        // 3840, the last value that counts. Only the third angle is judged.
        const std::uint32_t turn =
            static_cast<std::uint32_t>(static_cast<std::int32_t>(pose.angles[2]) - was.angles[2]) & kAngleMask;
        shot = distance >= kShotDistanceSquared || (turn >= kShotTurn && turn <= kAngleMask + 1 - kShotTurn);
    }
    const bool cut = shot || forceCut_ || !previousValid_ || current_.state != previous_.state ||
                     current_.level != previous_.level || cameraModeCut();
    lastCut_ = cut;
    forceCut_ = false;
    const Pose shown = pose.valid ? pose : Pose{};
    vantor::log::logf(vantor::log::kDebug, "cut",
                      "cut={} state={} level={} camera={}/{} shot={} at=({}, {}, {}) angles=({}, {}, {})", cut,
                      current_.state, current_.level, current_.mode, current_.subMode, shot, shown.x, shown.y,
                      shown.z, shown.angles[0], shown.angles[1], shown.angles[2]);
    previous_ = current_;
    previousValid_ = true;
    sampled_ = false;
}

}  // namespace orvik
