#pragma once
// The CD in the emulated drive: a CHD image read through libchdr. It answers the user bytes and
// the raw bytes of a sector, the drive position of a sector (GetlocP), the table of contents
// (GetTN, GetTD) and finds files in the disc's ISO 9660 file system. Main thread only; hunk
// decoding is shared with the read-ahead workers of the hunk cache.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct _chd_file chd_file;  // libchdr's handle

namespace psx::cd {

class HunkCache;
struct Disc;

inline constexpr std::uint32_t kRawSectorBytes = 2352;
inline constexpr std::uint32_t kUserSectorBytes = 2048;
inline constexpr std::uint32_t kFrameBytes = 2448;  // raw sector + 96 subcode bytes, as CHD stores them
inline constexpr int kMaxTracks = 99;

struct TrackRecord {
    std::uint8_t number;  // 1..99
    std::uint8_t reserved[3];
    std::int32_t start;         // LBA of index 1, after the pregap
    std::int32_t frames;        // frames after the stored pregap
    std::int32_t pregap;        // pregap frames not stored in the image (150 for track 1)
    std::int32_t storedPregap;  // pregap frames stored in the image before `start`
    std::int32_t postgap;
};
static_assert(sizeof(TrackRecord) == 24);

// Where a file of the disc's file system lies: its first sector and its size in bytes.
struct FileExtent {
    std::uint32_t lba;
    std::uint32_t size;
};

// Where a title's image may be found, as the title catalog knows it: its disc variable and the
// remembered first-run choice. Title provisioning implements it.
class DiscOrigin {
public:
    virtual ~DiscOrigin() = default;
    virtual void applyTo(Disc& disc) const = 0;
};

enum class TrackType : std::uint8_t { Audio, Mode2Raw };

// Parses one CHD track text ("CHTR" short form, "CHT2" extended form) and advances the running
// LBA past the track; false when the text is refused (then no output changes).
bool parseTrackMetadata(std::string_view text, bool extended, std::int32_t& runningLba, TrackRecord& out,
                        TrackType* type = nullptr);

struct Disc {
    chd_file* chd = nullptr;  // owned; null while closed
    int descriptor = -1;      // the image file, open while the disc is; every handle reads it
    std::uint32_t framesPerHunk = 0;
    std::uint32_t hunkCount = 0;
    std::uint32_t hunkBytes = 0;
    std::unique_ptr<HunkCache> cache;  // null while closed

    std::uint64_t lookups = 0;
    std::uint64_t hits = 0;
    std::uint64_t fills = 0;
    std::uint64_t fillNanoseconds = 0;
    std::uint64_t worstFillNanoseconds = 0;

    const char* discEnvVar = nullptr;  // the title's disc variable; null for a disc made for a path
    char savedPath[1024] = {};         // the title's first-run choice; empty when none

    TrackRecord tracks[kMaxTracks] = {};
    std::uint8_t trackCount = 0;

    Disc();
    ~Disc();
    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;

    // Back to "no disc" (closing any image), then the origin names the title's sources.
    void forTitle(const DiscOrigin& title);
    // Back to "no disc", then opens `path` at once.
    bool openPath(std::string_view path);
    bool ensureOpen();
    bool locate();
    bool open(std::string_view path);
    void close();
    bool isOpen() const { return chd != nullptr; }

    // Keeps at most 1,023 characters; false (and no path) for a longer one.
    bool setSavedPath(std::string_view path);

    bool readSector(std::uint32_t lba, std::uint8_t* destination);  // 2,048 user bytes
    bool readRaw(std::uint32_t lba, std::uint8_t* destination, std::uint32_t length);
    const std::uint8_t* fetchHunk(std::uint32_t hunk, std::uint32_t lba, const char* tag);
    std::optional<FileExtent> findFile(std::string_view path);
    // The whole file (at most 2 MiB, not empty) into `bytes`; false leaves it empty.
    bool readFile(const char* path, std::vector<std::uint8_t>& bytes);

    bool positionOf(std::uint32_t lba, std::uint8_t out[8]);
    bool trackRange(std::uint8_t out[2]);
    bool trackStart(std::uint8_t trackBcd, std::uint8_t out[2]);

    void reportCacheStats(std::string_view label) const;

private:
    void reset();  // everything back to "no disc"
    bool readTrackTable(const std::string& path);
    // The raw bytes of a sector inside its cached hunk, valid until the next hunk fetch.
    const std::uint8_t* rawSector(std::uint32_t lba, const char* tag, bool logOutOfRange);
    bool validTable();
};

}  // namespace psx::cd
