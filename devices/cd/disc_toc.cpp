// Drive positions (GetlocP) and the table of contents (GetTN, GetTD) from the track table.

#include <cstdint>
#include <cstdlib>

#include "devices/cd/disc.hpp"

namespace psx::cd {

namespace {

// Holds for 0 to 99 only: 42 becomes 42 + 4 × 6 = 66, which is 0x42, while 100 would give 0xA0.
constexpr std::uint8_t bcd(std::uint32_t value) { return static_cast<std::uint8_t>(value + (value / 10) * 6); }

// The first LBA after the track, postgap included; summed in 64 bits so that large fields cannot
// overflow.
constexpr std::int64_t trackEnd(const TrackRecord& track) {
    return std::int64_t{track.start} + track.frames + track.postgap;
}

// Minutes, seconds and frames of a frame count, in BCD.
void putMsf(std::uint32_t frames, std::uint8_t* out) {
    out[0] = bcd(frames / 4500);
    out[1] = bcd((frames / 75) % 60);
    out[2] = bcd(frames % 75);
}

constexpr std::uint32_t kLastTrackStart = 449849;  // 99:59 once the 2-second lead-in is added

}  // namespace

// Writes track, index, distance to the track's start and absolute time. A sector in a pregap
// belongs to the track that follows, with index 0 and a distance that shrinks toward the start.
// With a start of 1000 and a pregap of 150, LBA 925 gives index 0, 00:01:00 and, from 925 + 150 =
// 1075, 00:14:25. A sector outside all tracks is measured against the first entry.
bool Disc::positionOf(std::uint32_t lba, std::uint8_t out[8]) {
    if (trackCount == 0 && !locate()) return false;
    const std::int64_t position = lba;
    const TrackRecord* track = &tracks[0];
    for (int i = 0; i < trackCount; ++i) {
        const TrackRecord& candidate = tracks[i];
        const std::int64_t first = std::int64_t{candidate.start} - candidate.storedPregap - candidate.pregap;
        if (position >= first && position < trackEnd(candidate)) {
            track = &candidate;
            break;
        }
    }
    out[0] = bcd(track->number);
    out[1] = position >= track->start ? 1 : 0;
    putMsf(static_cast<std::uint32_t>(std::llabs(position - track->start)), out + 2);
    putMsf(lba + 150, out + 5);
    return true;
}

// Tracks must be numbered 1, 2, 3 and so on without overlap, since trackRange and trackStart take
// the first and last entries as the disc's bounds.
bool Disc::validTable() {
    if (trackCount == 0 && !locate()) return false;
    if (trackCount < 1 || trackCount > kMaxTracks) return false;
    std::int64_t previousEnd = 0;
    for (int i = 0; i < trackCount; ++i) {
        const TrackRecord& track = tracks[i];
        if (track.number != i + 1 || track.start < 0 || track.start < previousEnd || track.frames == 0 ||
            track.postgap < 0 || trackEnd(track) > 0x7FFFFFFF)
            return false;
        previousEnd = trackEnd(track);
    }
    return true;
}

bool Disc::trackRange(std::uint8_t out[2]) {
    if (!validTable()) return false;
    out[0] = bcd(tracks[0].number);
    out[1] = bcd(tracks[trackCount - 1].number);
    return true;
}

bool Disc::trackStart(std::uint8_t trackBcd, std::uint8_t out[2]) {
    if (!validTable()) return false;
    if ((trackBcd >> 4) >= 10 || (trackBcd & 0x0F) >= 10) return false;
    const int number = (trackBcd >> 4) * 10 + (trackBcd & 0x0F);
    std::int64_t position = 0;
    // Track 0 asks for the end of the last track.
    if (number == 0) {
        position = trackEnd(tracks[trackCount - 1]);
    } else {
        const TrackRecord* match = nullptr;
        for (int i = 0; i < trackCount && !match; ++i)
            if (tracks[i].number == number) match = &tracks[i];
        if (!match) return false;
        position = match->start;
    }
    // 449849 + 150 = 449999 is the last frame of 99:59; one more would need minute 100, which two
    // BCD digits cannot hold.
    if (position > kLastTrackStart) return false;
    const auto p = static_cast<std::uint32_t>(position + 150);
    out[0] = bcd(p / 4500);
    out[1] = bcd((p / 75) % 60);
    return true;
}

}  // namespace psx::cd
