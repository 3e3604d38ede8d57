/*
 * Checks how a disc image built by the test fixture reads back through Disc: raw and user sectors,
 * the track table, position and start answers, file lookup and whole-file reads. SetUp opens the
 * compressed image on the test's own Disc before the test body runs, and some tests then open
 * another image on that same object. Expected bytes come from the fixture's BIN and ISO images or
 * are regenerated from the seeds that built the files, so size and seed have to agree in both
 * places.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "devices/cd/disc.hpp"
#include "tests/support_disc/suite_disc_test.hpp"

namespace psx::cd {
namespace {

// Repeatable filler: the same size and seed give the same bytes, so tests regenerate expected data
// instead of storing it. Unsigned arithmetic wraps modulo 2^32, and bits 16 to 23 of each new
// state become the byte. Seed 1 steps to 0x41C67EA6, so its first byte is 0xC6.
std::vector<std::uint8_t> pattern(std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        bytes[i] = static_cast<std::uint8_t>(seed >> 16);
    }
    return bytes;
}

class DiscImageTest : public testing::SuiteDiscTest<DiscImageTest> {
public:
    static constexpr std::uint32_t kAudioFrames = 300;

    static testing::DiscSpec discSpec() {
        testing::DiscSpec spec;
        // 5000 bytes end partway through a third 2048-byte sector, so reading the file back checks
        // both crossing sectors and trimming the last one. Seeds and sizes here are repeated in
        // the read tests.
        spec.files = {{"DATA/LEVEL1/MAP.BIN", pattern(5000, 1)},
                      {"DATA/README.TXT", {'h', 'i'}},
                      {"DATA/EMPTY.DAT", {}}};
        spec.boot = pattern(3000, 2);
        // 2324 bytes is the data of one form 2 sector, so this run fills exactly three.
        spec.xa = {{.data = pattern(3 * 2324, 3), .file = 1, .channel = 2, .coding = 0x01, .eofOnLast = true}};
        spec.audioFrames = kAudioFrames;
        return spec;
    }

protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can take an
        // open disc for granted.
        ASSERT_TRUE(fixture->ok);
        ASSERT_TRUE(disc.openPath(fixture->chd.string()));
    }

    Disc disc;
};

TEST_F(DiscImageTest, EverySectorReadsAsItsSourceImageFromBothCompressions) {
    const std::vector<std::uint8_t> bin = fixture->binBytes();
    const std::vector<std::uint8_t> iso = fixture->isoBytes();
    ASSERT_EQ(bin.size(), std::size_t{fixture->sectors} * 2352);
    for (const auto& path : {fixture->chd, fixture->chdNone}) {
        ASSERT_TRUE(disc.openPath(path.string())) << path;
        std::array<std::uint8_t, 2352> raw{};
        std::array<std::uint8_t, 2048> user{};
        for (std::uint32_t lba = 0; lba < fixture->sectors; ++lba) {
            ASSERT_TRUE(disc.readRaw(lba, raw.data(), 2352)) << path << " lba " << lba;
            ASSERT_EQ(std::memcmp(raw.data(), bin.data() + std::size_t{lba} * 2352, 2352), 0) << path << " lba " << lba;
            // Sectors from isoSectors on belong to the XA run, which has no counterpart in the ISO
            // image, so only their raw bytes are compared.
            if (lba >= fixture->isoSectors) continue;
            ASSERT_TRUE(disc.readSector(lba, user.data()));
            ASSERT_EQ(std::memcmp(user.data(), iso.data() + std::size_t{lba} * 2048, 2048), 0)
                << path << " lba " << lba;
        }
        // A lookup has to count as either a hit or a fill. Neighbouring sectors share a hunk, so
        // reading in order has to produce hits.
        EXPECT_EQ(disc.hits + disc.fills, disc.lookups);
        EXPECT_GT(disc.hits, 0u);
        disc.reportCacheStats("after the comparison");
    }
}

TEST_F(DiscImageTest, GeometryAndTrackTableFollowTheCueSheet) {
    // A stored frame is 2352 sector bytes plus 96 subcode bytes, 2448 in all.
    EXPECT_EQ(disc.framesPerHunk, disc.hunkBytes / 2448);
    // At least, not equal: the frame count is rounded up to whole hunks.
    EXPECT_GE(std::uint64_t{disc.hunkCount} * disc.framesPerHunk, fixture->sectors + kAudioFrames);
    ASSERT_EQ(disc.trackCount, 2);
    const TrackRecord& data = disc.tracks[0];
    EXPECT_EQ(data.number, 1);
    EXPECT_EQ(data.start, 0);
    EXPECT_EQ(data.frames, std::int32_t(fixture->sectors));
    EXPECT_EQ(data.pregap, 150);
    const TrackRecord& audio = disc.tracks[1];
    EXPECT_EQ(audio.number, 2);
    EXPECT_EQ(audio.pregap, 150);
    // A track's start is the frame after its pregap, so the 150 pregap frames lie between the two
    // tracks.
    EXPECT_EQ(audio.start, data.start + data.frames + 150);
    EXPECT_EQ(audio.frames, std::int32_t(kAudioFrames));
}

TEST_F(DiscImageTest, PositionsAndTableOfContents) {
    std::uint8_t position[8];
    ASSERT_TRUE(disc.positionOf(0, position));
    // Track, index, then minutes, seconds and frames within the track, then the same on the disc,
    // in BCD. Disc time runs 150 frames ahead of the LBA, and at 75 frames a second that makes LBA
    // 0 read 00:02:00.
    EXPECT_EQ(std::vector(position, position + 8), (std::vector<std::uint8_t>{0x01, 0x01, 0, 0, 0, 0, 0x02, 0}));
    const std::uint32_t audioStart = disc.tracks[1].start;
    ASSERT_TRUE(disc.positionOf(audioStart - 10, position));  // counts down through the pregap
    EXPECT_EQ(position[0], 0x02);
    EXPECT_EQ(position[1], 0x00);
    // Ten frames before the track starts, the remaining time is 00:00:10, and BCD writes ten as
    // 0x10.
    EXPECT_EQ(std::vector(position + 2, position + 5), (std::vector<std::uint8_t>{0, 0, 0x10}));
    ASSERT_TRUE(disc.positionOf(audioStart + 4500 + 75 * 12 + 34, position));  // past the end: the first track
    EXPECT_EQ(position[0], 0x01);
    ASSERT_TRUE(disc.positionOf(audioStart + 80, position));
    // 80 frames are one second and five frames, hence 00:01:05.
    EXPECT_EQ(std::vector(position, position + 5), (std::vector<std::uint8_t>{0x02, 0x01, 0, 0x01, 0x05}));

    std::uint8_t range[2];
    ASSERT_TRUE(disc.trackRange(range));
    EXPECT_EQ(range[0], 0x01);
    EXPECT_EQ(range[1], 0x02);

    // Holds for 0 to 99: 34 gives 3 * 16 + 4, which is 0x34.
    auto bcd = [](std::uint32_t v) { return std::uint8_t(v / 10 * 16 + v % 10); };
    // The added 150 is the two-second offset between LBA and disc time, not another pregap.
    const std::uint32_t leadOut = audioStart + kAudioFrames + 150;
    // Track 0 asks for the lead-out. Track 3 does not exist, and 0x1A and 0xA1 each hold a digit
    // that is not decimal, so these three are refused.
    const struct {
        std::uint8_t track;
        bool ok;
        std::uint8_t minutes, seconds;
    } starts[] = {
        {0x01, true, 0x00, 0x02},
        {0x02, true, bcd((audioStart + 150) / 4500), bcd((audioStart + 150) / 75 % 60)},
        {0x00, true, bcd(leadOut / 4500), bcd(leadOut / 75 % 60)},
        {0x03, false, 0, 0},
        {0x1A, false, 0, 0},
        {0xA1, false, 0, 0},
    };
    for (const auto& s : starts) {
        // 0xEE is no BCD value, so an answer left unwritten cannot match an expected one.
        std::uint8_t answer[2] = {0xEE, 0xEE};
        EXPECT_EQ(disc.trackStart(s.track, answer), s.ok) << int(s.track);
        if (!s.ok) continue;
        EXPECT_EQ(answer[0], s.minutes) << int(s.track);
        EXPECT_EQ(answer[1], s.seconds) << int(s.track);
    }
}

TEST_F(DiscImageTest, FileLookupFoldsCaseVersionsAndSeparators) {
    const std::optional<FileExtent> root = disc.findFile("\\SYSTEM.CNF;1");
    ASSERT_TRUE(root.has_value());
    const std::optional<FileExtent> map = disc.findFile("DATA/LEVEL1/MAP.BIN");
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->size, 5000u);
    // Leading separators of either kind, letter case and a version suffix, even a bare semicolon,
    // must not change which record is found.
    for (const char* same : {"/SYSTEM.CNF;1", "system.cnf", "SYSTEM.CNF", "\\\\/system.cnf;1", "System.Cnf;"}) {
        const std::optional<FileExtent> found = disc.findFile(same);
        ASSERT_TRUE(found.has_value()) << same;
        EXPECT_EQ(found->lba, root->lba) << same;
        EXPECT_EQ(found->size, root->size) << same;
    }
    for (const char* same : {"\\data\\level1\\map.bin;1", "/DATA//LEVEL1\\MAP.BIN", "data/level1/map.bin"}) {
        const std::optional<FileExtent> found = disc.findFile(same);
        ASSERT_TRUE(found.has_value()) << same;
        EXPECT_EQ(found->lba, map->lba) << same;
    }
    // Names match whole, not by prefix; a file is not found from its parent's parent; and a path
    // cannot continue through a file. An empty path or a lone separator finds nothing.
    for (const char* missing : {"", "/", "SYSTEM.CN", "SYSTEM.CNFX", "SYSTEM", "DATA/MAP.BIN", "NOPE/MAP.BIN",
                                "DATA/LEVEL1/MAP.BIN/X", "DATA/LEVEL1/MAP.BI"})
        EXPECT_FALSE(disc.findFile(missing).has_value()) << missing;
    const std::optional<FileExtent> directory = disc.findFile("DATA/LEVEL1");
    ASSERT_TRUE(directory.has_value());
    // A directory is found like a file, and its size is that of its records' extent, one sector
    // here.
    EXPECT_EQ(directory->size, 2048u);
}

TEST_F(DiscImageTest, ReadFileCopiesWholeFilesAndRefusesEmptyOrMissingOnes) {
    // Starts filled to show that a read replaces the old contents instead of appending to them.
    std::vector<std::uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(disc.readFile("\\DATA\\LEVEL1\\MAP.BIN;1", bytes));
    EXPECT_EQ(bytes, pattern(5000, 1));
    ASSERT_TRUE(disc.readFile("PSX.EXE", bytes));
    EXPECT_EQ(bytes, pattern(3000, 2));
    ASSERT_TRUE(disc.readFile("SYSTEM.CNF", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()),
              "BOOT = cdrom:\\PSX.EXE;1\r\nTCB = 4\r\nEVENT = 10\r\nSTACK = 801FFFF0\r\n");
    // The cast gives the braced list a single element type, which a bare nullptr beside string
    // literals would not.
    for (const char* refused : {static_cast<const char*>(nullptr), "DATA/EMPTY.DAT", "DATA/NONE.DAT"}) {
        // Refilled each round, so the emptiness check proves that a refused read clears the
        // caller's buffer.
        bytes = {9};
        EXPECT_FALSE(disc.readFile(refused, bytes)) << (refused ? refused : "null");
        EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(DiscImageTest, XaSectorsKeepTheirSubheaderAndForm2Data) {
    ASSERT_EQ(fixture->xa.size(), 1u);
    const testing::XaRunPlace run = fixture->xa[0];
    EXPECT_EQ(run.lba, fixture->isoSectors);
    ASSERT_EQ(run.count, 3u);
    const std::vector<std::uint8_t> data = pattern(3 * 2324, 3);
    for (std::uint32_t i = 0; i < run.count; ++i) {
        std::array<std::uint8_t, 2352> raw{};
        ASSERT_TRUE(disc.readRaw(run.lba + i, raw.data(), 2352));
        // The last sector of the run adds the end-of-file bit: 0x64 | 0x80 is 0xE4.
        const std::uint8_t submode = i == run.count - 1 ? 0xE4 : 0x64;
        EXPECT_EQ(raw[15], 2);
        // The four subheader bytes (file, channel, submode, coding) are stored twice, and the data
        // follows at byte 24.
        EXPECT_EQ(std::vector(raw.begin() + 16, raw.begin() + 24),
                  (std::vector<std::uint8_t>{1, 2, submode, 1, 1, 2, submode, 1}));
        EXPECT_EQ(std::memcmp(raw.data() + 24, data.data() + i * 2324, 2324), 0);
    }
}

TEST_F(DiscImageTest, RawReadsCopyAtMostOneSectorAndReadsBeyondTheImageFail) {
    std::vector<std::uint8_t> buffer(4096, 0xCC);
    ASSERT_TRUE(disc.readRaw(16, buffer.data(), 4096));
    const std::vector<std::uint8_t> bin = fixture->binBytes();
    EXPECT_EQ(std::memcmp(buffer.data(), bin.data() + 16 * 2352, 2352), 0);
    // The byte just behind the sector keeps its filler although 4096 bytes were asked for.
    EXPECT_EQ(buffer[2352], 0xCC);
    std::vector<std::uint8_t> start(16, 0xCC);
    ASSERT_TRUE(disc.readRaw(0, start.data(), 4));
    // The first four bytes of the sync pattern arrive, and the fifth stays untouched.
    EXPECT_EQ(std::vector(start.begin(), start.begin() + 5), (std::vector<std::uint8_t>{0, 0xFF, 0xFF, 0xFF, 0xCC}));
    // Counted from the hunks, because padding in the last hunk may lie beyond the final track.
    const std::uint32_t pastEnd = disc.hunkCount * disc.framesPerHunk;
    std::uint8_t user[2048];
    EXPECT_FALSE(disc.readSector(pastEnd, user));
    EXPECT_FALSE(disc.readRaw(pastEnd, buffer.data(), 2352));
    EXPECT_FALSE(disc.readSector(0xFFFFFFFF, user));
}

// The mode byte decides where the user data starts: byte 24 in mode 2, byte 16 otherwise.
TEST_F(DiscImageTest, ModeOneSectorsGiveUserDataFromByteSixteen) {
    std::vector<std::uint8_t> bin = fixture->binBytes();
    // Points into bin, which must not be resized while the pointer is in use.
    std::uint8_t* sector = bin.data() + 20 * 2352;
    sector[15] = 1;
    const std::filesystem::path dir = fixture->dir / "mode1";
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // chdman reads it.
    std::ofstream(dir / "mode1.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
    std::ofstream(dir / "mode1.cue") << "FILE \"mode1.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
    // Uncompressed: chdman's CD codecs make an unreadable CHD of a mode 1 sector in a mode 2 track.
    ASSERT_TRUE(testing::runCommand({"chdman", "createcd", "-f", "-c", "none", "-i", (dir / "mode1.cue").string(),
                                     "-o", (dir / "mode1.chd").string()},
                                    dir / "chdman.log"))
        << std::ifstream(dir / "chdman.log").rdbuf();
    ASSERT_TRUE(disc.openPath((dir / "mode1.chd").string()));
    std::uint8_t user[2048];
    ASSERT_TRUE(disc.readSector(20, user));
    EXPECT_EQ(std::memcmp(user, sector + 16, 2048), 0);
    // The neighbour is still mode 2, so the offset has to be chosen for each sector and not once
    // for the track.
    ASSERT_TRUE(disc.readSector(19, user));
    EXPECT_EQ(std::memcmp(user, bin.data() + 19 * 2352 + 24, 2048), 0);
}

TEST_F(DiscImageTest, CloseForgetsTheImageButKeepsTheStatistics) {
    std::uint8_t user[2048];
    ASSERT_TRUE(disc.readSector(16, user));
    // Taken before close, to show that the counter outlives the image.
    const std::uint64_t lookups = disc.lookups;
    disc.close();
    EXPECT_FALSE(disc.isOpen());
    EXPECT_EQ(disc.cache, nullptr);
    EXPECT_EQ(disc.trackCount, 0);
    EXPECT_EQ(disc.hunkBytes, 0u);
    EXPECT_EQ(disc.lookups, lookups);
}

}  // namespace
}  // namespace psx::cd
