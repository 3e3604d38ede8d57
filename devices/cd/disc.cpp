/*
 * Finds a CHD image, opens and checks it, and serves sectors out of its decoded hunks. A read
 * comes in through readSector or readRaw, which open the image on first need, turn the LBA into a
 * hunk and a frame within it, and ask the hunk cache for that hunk. One descriptor serves the
 * checks, the libchdr handle and the cache. A failed open ends with everything closed and the
 * track table empty. The lookup counters and the saved path outlive a close and are cleared only
 * by reset.
 */
#include "devices/cd/disc.hpp"

#include <fcntl.h>
#include <libchdr/chd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <span>
#include <string>

#include "devices/cd/chd_check.hpp"
#include "devices/cd/chd_descriptor.hpp"
#include "devices/cd/disc_host.hpp"
#include "devices/cd/hunk_cache.hpp"
#include "support/log.hpp"

namespace psx::cd {

namespace {

using vantor::log::kDebug;
using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr std::uint32_t kMetadataBytes = 256;

// The steady clock never runs backwards, so the difference cannot turn negative and wrap in the
// unsigned result.
std::uint64_t nanosecondsSince(std::chrono::steady_clock::time_point start) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace

Disc::Disc() = default;

Disc::~Disc() { close(); }

void Disc::reset() {
    close();
    lookups = hits = fills = fillNanoseconds = worstFillNanoseconds = 0;
    discEnvVar = nullptr;
    savedPath[0] = '\0';
}

// The reset has to come first, since it would wipe the variable name and saved path that the title
// may set.
void Disc::forTitle(const DiscOrigin& title) {
    reset();
    title.applyTo(*this);
}

// `path` must not view `savedPath`, which the reset empties before the open reads the view.
bool Disc::openPath(std::string_view path) {
    reset();
    return open(path);
}

// The old path is dropped before the length test, so a path that is too long leaves none saved.
// The last byte of the buffer is kept for the NUL.
bool Disc::setSavedPath(std::string_view path) {
    savedPath[0] = '\0';
    if (path.size() >= sizeof savedPath) return false;
    // An empty view may have no data at all, and memcpy from null is undefined even for 0 bytes.
    if (!path.empty()) std::memcpy(savedPath, path.data(), path.size());
    savedPath[path.size()] = '\0';
    return true;
}

bool Disc::ensureOpen() { return isOpen() || locate(); }

bool Disc::locate() {
    if (isOpen()) return true;
    const std::string_view names[] = {discEnvVar ? discEnvVar : "", kGenericDiscVariable};
    // Without a title variable the first name is an empty placeholder, and subspan(1) skips it so
    // that only the generic variable is asked for.
    const std::span<const std::string_view> asked = discEnvVar ? std::span(names) : std::span(names).subspan(1);
    // The order of these steps is the precedence: a setting wins over the saved path, and the
    // drop-in is searched for only when both are empty. A path that is found but fails to open is
    // not followed by a try of the next source.
    std::string path = discHost().setting(asked);
    if (path.empty() && savedPath[0] != '\0') path = savedPath;
    if (path.empty()) {
        char dropIn[512] = {};
        if (discHost().findDropIn(dropIn, sizeof dropIn)) path = dropIn;
    }
    if (path.empty()) {
        logf(kWarn, "disc",
             "no disc image: tried {}, TANDREL_DISC (env and ./.env), the first-run choice and a *.chd drop-in in the "
             "working directory. The CD model will run with NO MEDIA.",
             discEnvVar ? discEnvVar : "<no TitleIdentity::discEnvVar>");
        return false;
    }
    return open(path);
}

bool Disc::open(std::string_view path) {
    close();
    const auto began = std::chrono::steady_clock::now();
    const std::string pathText(path);
    // Opened once: the checks, libchdr and the read-ahead workers all read this one file, even
    // when another is renamed over the path meanwhile.
    descriptor = ::open(pathText.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0) {
        logf(kError, "disc", "failed to open CHD: {}", pathText);
        return false;
    }
    if (const std::string refusal = checkChdFile(descriptor); !refusal.empty()) {
        logf(kError, "disc", "{}: {}", refusal, pathText);
        close();
        return false;
    }
    chd_file* handle = nullptr;
    if (openChdDescriptor(descriptor, &handle) != CHDERR_NONE) {
        logf(kError, "disc", "failed to open CHD: {}", pathText);
        close();
        return false;
    }
    // Stored before the remaining checks, so that the close on each failure below releases the
    // handle too.
    chd = handle;
    const chd_header* header = chd_get_header(chd);
    struct stat status {};
    const bool measured = ::fstat(descriptor, &status) == 0 && status.st_size >= 0;
    const std::string refusal =
        measured ? checkChdMap(*header, static_cast<std::uint64_t>(status.st_size)) : "CHD cannot be measured";
    if (!refusal.empty()) {
        logf(kError, "disc", "{}: {}", refusal, pathText);
        close();
        return false;
    }
    hunkBytes = header->hunkbytes;
    // checkChdFile has made sure that the hunk size is a non-zero multiple of the frame size, so
    // this division is exact and rawSector can divide by the result.
    framesPerHunk = hunkBytes / kFrameBytes;
    hunkCount = header->totalhunks;
    if (!readTrackTable(pathText)) {
        close();
        return false;
    }
    cache = HunkCache::create(chd, descriptor);
    logf(kInfo, "disc", "opened {} ({} hunks, {} frames/hunk) in {} us", pathText, hunkCount, framesPerHunk,
         nanosecondsSince(began) / 1000);
    return true;
}

// Fills `tracks` in index order. After a failure the tracks parsed so far are still there, and it
// is the caller's close that clears them.
bool Disc::readTrackTable(const std::string& path) {
    trackCount = 0;
    // LBA 0 lies at 00:02:00 on a CD, which is 2 * 75 = 150 frames in, so counting from the very
    // start of the disc begins at -150.
    std::int32_t runningLba = -150;
    bool dataTrack = false;
    for (std::uint32_t index = 0; index < kMaxTracks; ++index) {
        // One byte short of the buffer, so that the text always ends in a NUL.
        char text[kMetadataBytes] = {};
        std::uint32_t length = 0;
        bool extended = true;
        // The newer tag is tried first and the older one only when this index is not found under
        // it; `extended` tells the parser which of the two text forms it got.
        chd_error error = chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, index, text, kMetadataBytes - 1, &length,
                                           nullptr, nullptr);
        if (error == CHDERR_METADATA_NOT_FOUND) {
            extended = false;
            error = chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, index, text, kMetadataBytes - 1, &length, nullptr,
                                     nullptr);
        }
        // An index found under neither tag is the normal end of the table. Other errors fall
        // through to the refusal below.
        if (error == CHDERR_METADATA_NOT_FOUND) break;
        const std::string_view track(text, ::strnlen(text, kMetadataBytes - 1));
        TrackType type = TrackType::Audio;
        // `length` is the entry's full size, not the bytes copied, so this also refuses text that
        // was cut: 255 bytes fit whole, 256 do not. The error test comes first, because the parser
        // must not see the text of a failed query.
        if (error != CHDERR_NONE || length >= kMetadataBytes ||
            !parseTrackMetadata(track, extended, runningLba, tracks[trackCount], &type)) {
            logf(kError, "disc", "invalid or unsupported CHD track metadata {}: {} (in {})", index, track, path);
            return false;
        }
        dataTrack = dataTrack || type == TrackType::Mode2Raw;
        ++trackCount;
    }
    if (trackCount == 0) {
        logf(kError, "disc", "CHD contains no CD track metadata: {}", path);
        return false;
    }
    if (!dataTrack) {
        logf(kError, "disc", "CHD has no MODE2_RAW data track: {}", path);
        return false;
    }
    return true;
}

// Works from whatever stage an open has reached, and again on a closed disc, since each resource
// is tested before its release and cleared after it.
void Disc::close() {
    cache.reset();  // it decodes through the handle and the file and joins its workers, so it goes first
    if (chd) chd_close(chd);
    chd = nullptr;
    if (descriptor >= 0) ::close(descriptor);
    descriptor = -1;
    framesPerHunk = hunkCount = hunkBytes = 0;
    std::fill(std::begin(tracks), std::end(tracks), TrackRecord{});
    trackCount = 0;
}

// Times each lookup, but only one that misses adds to the fill time and the worst case. The miss
// is counted whatever buffer comes back, and a null one is passed on to the caller.
const std::uint8_t* Disc::fetchHunk(std::uint32_t hunk, std::uint32_t lba, const char* tag) {
    if (!cache) return nullptr;
    ++lookups;
    const auto began = std::chrono::steady_clock::now();
    const HunkCache::Result result = cache->lookup(hunk);
    if (result.hit) {
        ++hits;
        return result.buffer;
    }
    const std::uint64_t elapsed = nanosecondsSince(began);
    ++fills;
    fillNanoseconds += elapsed;
    worstFillNanoseconds = std::max(worstFillNanoseconds, elapsed);
    logf(kDebug, "dischunk", "fill hunk={} lba={} by={} us={} lookups={} fills={}", hunk, lba, tag, elapsed / 1000,
         lookups, fills);
    return result.buffer;
}

const std::uint8_t* Disc::rawSector(std::uint32_t lba, const char* tag, bool logOutOfRange) {
    // Nothing remembers a failed search, so each read without an image searches again and picks up
    // one that has appeared since.
    if (!isOpen() && !locate()) return nullptr;
    // With 8 frames per hunk, LBA 100 is hunk 12, frame 4. A negative address converted to
    // unsigned becomes huge and fails the range test below.
    const std::uint32_t hunk = lba / framesPerHunk;
    if (hunk >= hunkCount) {
        if (logOutOfRange) logf(kInfo, "disc", "LBA {} out of range", lba);
        return nullptr;
    }
    const std::uint8_t* bytes = fetchHunk(hunk, lba, tag);
    return bytes ? bytes + std::size_t(lba % framesPerHunk) * kFrameBytes : nullptr;
}

bool Disc::readSector(std::uint32_t lba, std::uint8_t* destination) {
    const std::uint8_t* raw = rawSector(lba, "sector", true);
    if (!raw) return false;
    // Byte 15 is the sector's mode, after 12 sync bytes and 3 address bytes. User data follows
    // that 16-byte header, but in mode 2 an 8-byte subheader comes between, which puts it at 24.
    std::memcpy(destination, raw + (raw[15] == 2 ? 24 : 16), kUserSectorBytes);
    return true;
}

// A length beyond one raw sector is capped, and the rest of the destination stays unwritten. An
// address past the end fails without a log line, unlike in readSector.
bool Disc::readRaw(std::uint32_t lba, std::uint8_t* destination, std::uint32_t length) {
    const std::uint8_t* raw = rawSector(lba, "raw", false);
    if (!raw) return false;
    std::memcpy(destination, raw, std::min(length, kRawSectorBytes));
    return true;
}

void Disc::reportCacheStats(std::string_view label) const {
    // Before the first lookup the rate is reported as 0 instead of dividing by zero; 5 fills in
    // 200 lookups give 2.5%.
    const double missPercent = lookups ? double(fills) * 100.0 / double(lookups) : 0.0;
    logf(kInfo, "disc", "{}: {} hunk lookup(s), {} hit(s), {} fill(s) ({:.1f}% miss), {:.1f} ms waiting on fills, "
         "worst fill {:.1f} ms",
         label, lookups, hits, fills, missPercent, double(fillNanoseconds) / 1e6, double(worstFillNanoseconds) / 1e6);
}

}  // namespace psx::cd
