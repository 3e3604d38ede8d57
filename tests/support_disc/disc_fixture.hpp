#pragma once
// Test discs made when the test runs, by tools/make_disc_fixture: an ISO 9660 file system in raw
// Mode 2 Form 1 sectors, optional CD-XA Form 2 audio runs and an audio track, as .bin/.cue and as
// two CHDs made by chdman (default compression and none). Everything lives in a scratch
// directory that goes away with the fixture.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace psx::testing {

struct DiscFileSpec {
    std::string path;  // on the disc, e.g. "DATA/LEVEL1/MAP.BIN"; names are stored in upper case
    std::vector<std::uint8_t> bytes;
};

struct XaRunSpec {
    std::vector<std::uint8_t> data;  // the sectors' 2,324-byte Form 2 areas back to back
    std::uint32_t count = 0;         // 0: as many sectors as data needs (at least 1)
    std::uint8_t file = 1;
    std::uint8_t channel = 0;
    std::uint8_t coding = 0;
    std::uint8_t submode = 0x64;  // real time, form 2, audio
    bool eofOnLast = false;       // adds 0x80 to the last sector's submode
    std::int64_t at = -1;         // first LBA; -1 appends after everything before
};

struct DiscSpec {
    std::vector<std::uint8_t> iso;  // a ready ISO image (e.g. a crafted one); then no files or boot
    std::vector<DiscFileSpec> files;
    std::vector<std::uint8_t> boot;  // the boot executable; none when empty
    std::string bootName = "PSX.EXE";
    bool systemCnf = true;  // write SYSTEM.CNF naming the boot executable (unless files hold one)
    std::vector<XaRunSpec> xa;
    std::uint32_t audioFrames = 0;  // >0 adds track 2, AUDIO, with that many silent frames
    std::uint32_t hunkBytes = 0;    // CHD hunk size (a multiple of 2,448); 0 is chdman's default
    bool makeChd = true;
};

struct XaRunPlace {
    std::uint32_t lba;
    std::uint32_t count;
};

class DiscFixture {
public:
    DiscFixture() = default;
    DiscFixture(DiscFixture&& other) noexcept;
    DiscFixture& operator=(DiscFixture&& other) noexcept;
    ~DiscFixture();

    bool ok = false;  // false when making it failed (the current test has failed already)
    std::filesystem::path dir;
    std::filesystem::path chd;      // chdman's default compression
    std::filesystem::path chdNone;  // "-c none"
    std::filesystem::path bin, cue, iso;
    std::uint32_t sectors = 0;     // raw sectors in track 1
    std::uint32_t isoSectors = 0;  // of which the ISO image
    std::vector<XaRunPlace> xa;    // where each XA run of the spec went, in order

    std::vector<std::uint8_t> binBytes() const;  // the whole raw track 1
    std::vector<std::uint8_t> isoBytes() const;
};

// Makes the disc; on failure the current test fails with the tool's message and `ok` is false.
DiscFixture makeDiscFixture(const DiscSpec& spec);

// Runs a program (found on PATH, no shell) with its output into `log`; true when it exits with 0.
// For tests that edit a fixture with chdman (e.g. "chdman addmeta").
bool runCommand(const std::vector<std::string>& arguments, const std::filesystem::path& log);

// A copy of `source` cut to `bytes` bytes, or with the bytes from `offset` on overwritten by
// `garbage`, for damaged-image tests; written into the fixture's directory under `name`.
std::filesystem::path truncatedCopy(const DiscFixture& fixture, const std::filesystem::path& source,
                                    std::uintmax_t bytes, const std::string& name);
std::filesystem::path corruptedCopy(const DiscFixture& fixture, const std::filesystem::path& source,
                                    std::uintmax_t offset, const std::vector<std::uint8_t>& garbage,
                                    const std::string& name);

}  // namespace psx::testing
