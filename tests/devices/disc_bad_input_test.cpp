#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/cd/disc.hpp"
#include "devices/cd/disc_host.hpp"
#include "tests/support_disc/suite_disc_test.hpp"

namespace psx::cd {
namespace {

namespace fs = std::filesystem;
using testing::DiscFixture;

class NoMediaHost final : public DiscHost {
public:
    std::string setting(std::span<const std::string_view>) const override { return {}; }
    bool findDropIn(char*, std::size_t) const override { return false; }
};

class DiscBadInputTest : public testing::SuiteDiscTest<DiscBadInputTest> {
public:
    static testing::DiscSpec discSpec() {
        testing::DiscSpec spec;
        spec.files = {{"DATA/A.BIN", std::vector<std::uint8_t>(40000, 0x5A)}};
        return spec;
    }

protected:
    void SetUp() override {
        ASSERT_TRUE(fixture->ok);
        setDiscHost(&noMedia);  // a refused disc's reads look for another image: there is none
    }
    void TearDown() override { setDiscHost(nullptr); }

    // A copy of a CHD whose track metadata is edited with chdman.
    fs::path withMetadata(const fs::path& source, const std::string& name,
                          const std::vector<std::vector<std::string>>& edits) const {
        const fs::path target = fixture->dir / name;
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        for (std::vector<std::string> edit : edits) {
            edit.insert(edit.begin() + 2, {"-i", target.string()});
            EXPECT_TRUE(testing::runCommand(edit, fixture->dir / "chdman.log")) << edit[1];
        }
        return target;
    }

    // The refusal: not open, nothing kept, reads fail, and one error line naming the file.
    static void expectRefused(const fs::path& path, const std::string& message) {
        Disc disc;
        ::testing::internal::CaptureStderr();
        const bool opened = disc.openPath(path.string());
        std::uint8_t sector[2352];
        const bool read = disc.readSector(16, sector) || disc.readRaw(16, sector, 2352);
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(opened) << path;
        EXPECT_FALSE(read) << path;
        EXPECT_FALSE(disc.isOpen());
        EXPECT_EQ(disc.cache, nullptr);
        EXPECT_EQ(disc.trackCount, 0);
        EXPECT_EQ(disc.hunkBytes, 0u);
        EXPECT_NE(log.find(message), std::string::npos) << log;
        EXPECT_NE(log.find(path.string()), std::string::npos) << log;
    }

    NoMediaHost noMedia;
};

TEST_F(DiscBadInputTest, FilesThatAreNoReadableChdAreRefused) {
    const fs::path empty = testing::truncatedCopy(*fixture, fixture->chd, 0, "empty.chd");
    const std::uintmax_t size = fs::file_size(fixture->chd);
    const std::uintmax_t noneSize = fs::file_size(fixture->chdNone);
    const struct {
        fs::path path;
        const char* message;
    } cases[] = {
        {fixture->dir / "missing.chd", "failed to open CHD: "},
        {empty, "failed to open CHD: "},
        {fixture->bin, "failed to open CHD: "},
        {fixture->cue, "failed to open CHD: "},
        {testing::truncatedCopy(*fixture, fixture->chd, 100, "header-cut.chd"), "failed to open CHD: "},
        {testing::truncatedCopy(*fixture, fixture->chd, size / 2, "half.chd"), "failed to open CHD: "},
        {testing::truncatedCopy(*fixture, fixture->chd, size - 1, "one-short.chd"), "failed to open CHD: "},
        {testing::truncatedCopy(*fixture, fixture->chdNone, noneSize / 2, "half-none.chd"), "CHD is cut short"},
        {testing::truncatedCopy(*fixture, fixture->chdNone, noneSize - 1, "one-short-none.chd"), "CHD is cut short"},
        {testing::corruptedCopy(*fixture, fixture->chd, 0, {'X', 'X'}, "bad-magic.chd"), "failed to open CHD: "},
    };
    for (const auto& c : cases) expectRefused(c.path, c.message);
}

// A spoiled hunk fails the reads of its own sectors (its checksum no longer matches) while the
// others still read right, on the caller and on the read-ahead workers alike.
TEST_F(DiscBadInputTest, DamagedHunkFailsOnlyItsOwnSectors) {
    const std::uintmax_t size = fs::file_size(fixture->chd);
    const fs::path damaged =
        testing::corruptedCopy(*fixture, fixture->chd, size / 2, std::vector<std::uint8_t>(64, 0xA5), "damaged.chd");
    const std::vector<std::uint8_t> bin = fixture->binBytes();
    Disc disc;
    ASSERT_TRUE(disc.openPath(damaged.string()));
    std::uint32_t failed = 0;
    std::uint8_t raw[2352];
    for (int pass = 0; pass < 2; ++pass) {
        for (std::uint32_t lba = 0; lba < fixture->sectors; ++lba) {
            if (!disc.readRaw(lba, raw, sizeof raw)) {
                ++failed;
                continue;
            }
            ASSERT_EQ(std::memcmp(raw, bin.data() + std::size_t{lba} * 2352, 2352), 0) << "lba " << lba;
        }
    }
    EXPECT_GT(failed, 0u);
    EXPECT_LT(failed, 2 * fixture->sectors);
    disc.close();
    EXPECT_FALSE(disc.isOpen());
}

TEST_F(DiscBadInputTest, MissingMalformedOrOverlongTrackMetadataIsRefused) {
    const std::string track = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:100";
    const std::vector<std::string> drop = {"chdman", "delmeta", "-t", "CHT2", "-ix", "0"};
    auto put = [](const char* tag, const std::string& text) {
        return std::vector<std::string>{"chdman", "addmeta", "-t", tag, "-ix", "0", "-vt", text};
    };
    const struct {
        fs::path path;
        const char* message;
    } cases[] = {
        {withMetadata(fixture->chdNone, "no-meta.chd", {drop}), "CHD contains no CD track metadata: "},
        {withMetadata(fixture->chdNone, "garbage-meta.chd", {drop, put("CHT2", "TRACK:1 TYPE:MODE2_RAW")}),
         "invalid or unsupported CHD track metadata 0: TRACK:1 TYPE:MODE2_RAW"},
        // 300 bytes: more than the metadata buffer holds, so it can only arrive cut off.
        {withMetadata(fixture->chdNone, "long-meta.chd", {drop, put("CHTR", track + std::string(254, ' ') + "X")}),
         "invalid or unsupported CHD track metadata 0: "},
        {withMetadata(fixture->chdNone, "audio-only.chd",
                      {drop, put("CHTR", "TRACK:1 TYPE:AUDIO SUBTYPE:NONE FRAMES:100")}),
         "CHD has no MODE2_RAW data track: "},
        {withMetadata(fixture->chdNone, "mode1.chd",
                      {drop, put("CHTR", "TRACK:1 TYPE:MODE1_RAW SUBTYPE:NONE FRAMES:100")}),
         "invalid or unsupported CHD track metadata 0: "},
    };
    for (const auto& c : cases) expectRefused(c.path, c.message);
}

TEST_F(DiscBadInputTest, ShortFormOnlyImageHasTrackOneBehindTheTwoSecondPregap) {
    const std::string track = "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:" + std::to_string(fixture->sectors);
    const fs::path path = withMetadata(fixture->chdNone, "short-form.chd",
                                       {{"chdman", "delmeta", "-t", "CHT2", "-ix", "0"},
                                        {"chdman", "addmeta", "-t", "CHTR", "-ix", "0", "-vt", track}});
    Disc disc;
    ASSERT_TRUE(disc.openPath(path.string()));
    ASSERT_EQ(disc.trackCount, 1);
    EXPECT_EQ(disc.tracks[0].frames, std::int32_t(fixture->sectors));
    EXPECT_EQ(disc.tracks[0].pregap, 150);
    std::uint8_t position[8];
    ASSERT_TRUE(disc.positionOf(0, position));
    EXPECT_EQ(std::vector(position, position + 8), (std::vector<std::uint8_t>{1, 1, 0, 0, 0, 0, 2, 0}));
}

TEST_F(DiscBadInputTest, OfAHundredTrackEntriesOnlyTheFirstNinetyNineAreRead) {
    std::vector<std::vector<std::string>> edits = {{"chdman", "delmeta", "-t", "CHT2", "-ix", "0"}};
    for (int track = 1; track <= 100; ++track)
        edits.push_back({"chdman", "addmeta", "-t", "CHTR", "-ix", std::to_string(track - 1), "-vt",
                         "TRACK:" + std::to_string(track) + (track == 1 ? " TYPE:MODE2_RAW" : " TYPE:AUDIO") +
                             " SUBTYPE:NONE FRAMES:10"});
    const fs::path path = withMetadata(fixture->chdNone, "hundred.chd", edits);
    Disc disc;
    ASSERT_TRUE(disc.openPath(path.string()));
    ASSERT_EQ(disc.trackCount, 99);
    EXPECT_EQ(disc.tracks[98].number, 99);
    std::uint8_t range[2];
    ASSERT_TRUE(disc.trackRange(range));
    EXPECT_EQ(range[1], 0x99);
}

// Directory records whose name runs past the record, or past the sector, end the lookup as
// "not found" instead of being read beyond.
TEST_F(DiscBadInputTest, CraftedDirectoryRecordsEndTheLookupAsNotFound) {
    const std::vector<std::uint8_t> iso = fixture->isoBytes();
    const std::size_t root = std::size_t(iso[16 * 2048 + 158] | iso[16 * 2048 + 159] << 8) * 2048;
    std::size_t data = 0;  // the record of DATA, after "." and ".."
    for (std::size_t at = root; iso[at] != 0; at += iso[at])
        if (iso[at + 32] == 4 && std::equal(iso.begin() + at + 33, iso.begin() + at + 37, "DATA")) data = at;
    ASSERT_NE(data, 0u);

    // The name of ".." claims 200 bytes in its 34-byte record: DATA behind it is not reached.
    std::vector<std::uint8_t> longName = iso;
    longName[root + iso[root] + 32] = 200;
    // DATA's record moved to the sector's last 34 bytes, with a 255-byte name starting at its
    // last byte; filler records with unmatchable one-byte names lead up to it.
    std::vector<std::uint8_t> pastSector = iso;
    const std::size_t last = root + 2048 - 34;
    std::copy(iso.begin() + data, iso.begin() + data + 33, pastSector.begin() + last);
    pastSector[last] = 34;
    pastSector[last + 32] = 255;
    pastSector[last + 33] = 'D';
    const std::size_t span = last - data, pieces = (span + 199) / 200;
    for (std::size_t i = 0, at = data; i < pieces; ++i) {
        const std::size_t record = span / pieces + (i < span % pieces ? 1 : 0);
        std::fill(pastSector.begin() + at, pastSector.begin() + at + record, 0);
        pastSector[at] = std::uint8_t(record);
        pastSector[at + 32] = 1;
        at += record;
    }

    for (const auto* crafted : {&longName, &pastSector}) {
        testing::DiscSpec spec;
        spec.iso = *crafted;
        const DiscFixture disc = testing::makeDiscFixture(spec);
        ASSERT_TRUE(disc.ok);
        Disc image;
        ASSERT_TRUE(image.openPath(disc.chdNone.string()));
        EXPECT_FALSE(image.findFile("DATA/A.BIN").has_value());
        EXPECT_FALSE(image.findFile("DATA").has_value());
        EXPECT_FALSE(image.findFile("D").has_value());
    }
    Disc intact;
    ASSERT_TRUE(intact.openPath(fixture->chdNone.string()));
    EXPECT_TRUE(intact.findFile("DATA/A.BIN").has_value());
}

}  // namespace
}  // namespace psx::cd
