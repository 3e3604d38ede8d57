#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <libchdr/chd.h>

#include "devices/cd/disc.hpp"
#include "devices/cd/disc_host.hpp"
#include "tests/support_disc/chd_map.hpp"
#include "tests/support_disc/suite_disc_test.hpp"

namespace psx::cd {
namespace {

namespace fs = std::filesystem;
using testing::ChdMapEntry;
using testing::DiscFixture;

std::vector<std::uint8_t> bigEndian(std::uint64_t value, int bytes) {
    std::vector<std::uint8_t> out;
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

std::uint64_t fieldOf(const fs::path& path, std::uint64_t offset, int bytes) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) value = value << 8 | static_cast<std::uint8_t>(in.get());
    return value;
}

// The hunk map as libchdr decodes it.
std::vector<ChdMapEntry> hunkMapOf(const fs::path& path) {
    chd_file* chd = nullptr;
    if (chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) {
        ADD_FAILURE() << "cannot open " << path;
        return {};
    }
    const chd_header* header = chd_get_header(chd);
    std::vector<ChdMapEntry> map = testing::decodedMap(header->rawmap, header->totalhunks);
    chd_close(chd);
    return map;
}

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

    // Every sector reads as the source image has it, except those of the hunks listed, whose reads
    // fail; twice, so that the read-ahead workers decode them as well as the caller.
    void expectOnlyHunksFail(const fs::path& path, const std::vector<std::uint32_t>& damaged) const {
        const std::vector<std::uint8_t> bin = fixture->binBytes();
        Disc disc;
        ASSERT_TRUE(disc.openPath(path.string())) << path;
        std::uint8_t raw[2352];
        for (int pass = 0; pass < 2; ++pass) {
            for (std::uint32_t lba = 0; lba < fixture->sectors; ++lba) {
                const bool bad = std::find(damaged.begin(), damaged.end(), lba / disc.framesPerHunk) != damaged.end();
                ASSERT_EQ(disc.readRaw(lba, raw, sizeof raw), !bad) << path << " lba " << lba;
                if (!bad) ASSERT_EQ(std::memcmp(raw, bin.data() + std::size_t{lba} * 2352, 2352), 0) << "lba " << lba;
            }
        }
    }

    NoMediaHost noMedia;
};

// Header fields that libchdr trusts: a hunk count of 0x15555556 made it allocate an 8-byte map and
// decode the whole count into it; the others size allocations, reads and its map decoder.
TEST_F(DiscBadInputTest, CraftedHeadersAreRefusedBeforeLibchdrActsOnThem) {
    const fs::path& chd = fixture->chd;
    const std::uint64_t size = fs::file_size(chd);
    const std::uint64_t hunkBytes = fieldOf(chd, 56, 4);
    const std::uint64_t mapOffset = fieldOf(chd, 40, 8);
    const std::uint64_t metaOffset = fieldOf(chd, 48, 8);
    ASSERT_EQ(hunkBytes, 8u * 2448);
    // One track: one metadata entry.
    ASSERT_EQ(fieldOf(chd, metaOffset + 8, 8), 0u);
    const struct {
        const fs::path* source;
        std::uint64_t offset;
        std::vector<std::uint8_t> bytes;
        const char* message;
    } cases[] = {
        {&chd, 8, bigEndian(123, 4), "invalid CHD header (its length is 123 bytes, not 124)"},
        {&chd, 12, bigEndian(4, 4), "invalid CHD header (version 4 is not 5"},
        {&chd, 12, bigEndian(6, 4), "invalid CHD header (version 6 is not 5"},
        {&chd, 56, bigEndian(0, 4), "invalid CHD hunk geometry: "},
        {&chd, 56, bigEndian(hunkBytes - 1, 4), "invalid CHD hunk geometry: "},
        {&chd, 56, bigEndian(2448 * 500, 4), "invalid CHD hunk geometry: "},
        {&chd, 60, bigEndian(2352, 4), "invalid CHD hunk geometry (the unit is not one frame)"},
        {&chd, 60, bigEndian(0, 4), "invalid CHD hunk geometry (the unit is not one frame)"},
        {&chd, 32, bigEndian(0, 8), "invalid CHD header (the logical size is not that of a CD)"},
        {&chd, 32, bigEndian(0x15555556 * hunkBytes, 8), "invalid CHD header (the logical size is not that of a CD)"},
        {&chd, 32, bigEndian(std::uint64_t{1} << 63, 8), "invalid CHD header (the logical size is not that of a CD)"},
        {&chd, 40, bigEndian(100, 8), "invalid CHD header (the map overlaps the header)"},
        {&chd, 40, bigEndian(size - 8, 8), "invalid CHD header (the map runs past the end of the file)"},
        {&chd, 40, bigEndian(~std::uint64_t{0} - 4, 8), "invalid CHD header (the map runs past the end of the file)"},
        {&chd, mapOffset, bigEndian(size, 4), "invalid CHD header (the compressed map runs past the end of the file)"},
        {&chd, mapOffset, bigEndian(0xFFFFFFFF, 4), "invalid CHD header (the compressed map runs past"},
        {&chd, mapOffset + 12, {40}, "invalid CHD header (map fields wider than 24 bits)"},
        {&chd, mapOffset + 13, {33}, "invalid CHD header (map fields wider than 24 bits)"},
        {&chd, metaOffset + 8, bigEndian(metaOffset, 8), "invalid CHD metadata (the chain loops or is too long)"},
        {&fixture->chdNone, 40, bigEndian(fs::file_size(fixture->chdNone) - 8, 8),
         "invalid CHD header (the map runs past the end of the file)"},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "crafted-header-" + std::to_string(index++) + ".chd";
        expectRefused(testing::corruptedCopy(*fixture, *c.source, c.offset, c.bytes, name), c.message);
    }
}

// Map entries that libchdr follows without a check: a stored length above the one-hunk buffer it
// is read into, references that loop (it follows them for ever), and a kind it reads as a success
// that leaves the buffer as it was.
TEST_F(DiscBadInputTest, CraftedHunkMapsAreRefusedBeforeAnyHunkIsRead) {
    const std::vector<ChdMapEntry> map = hunkMapOf(fixture->chd);
    ASSERT_GE(map.size(), 6u);
    ASSERT_EQ(map[1].kind, 0);  // the CD LZMA codec, in slot 0 of chdman's three

    // The same map, encoded here: reads as the original, so each refusal below is its entry's.
    expectOnlyHunksFail(testing::withHunkMap(*fixture, fixture->chd, map, "same-map.chd"), {});

    const auto sameAs = [](std::uint64_t hunk) { return ChdMapEntry{5, 0, hunk, 0}; };
    const auto edited = [&](auto edit) {
        std::vector<ChdMapEntry> copy = map;
        edit(copy);
        return copy;
    };
    const struct {
        std::vector<ChdMapEntry> entries;
        const char* message;
    } cases[] = {
        {edited([](auto& m) { m[1].length = 8 * 2448 + 1000; }),
         "invalid CHD hunk map (hunk 1 claims 20584 compressed bytes)"},
        {edited([&](auto& m) { m[2] = sameAs(2); }), "invalid CHD hunk map (hunk 2 refers to hunk 2)"},
        {edited([&](auto& m) { m[2] = sameAs(3), m[3] = sameAs(2); }),
         "invalid CHD hunk map (hunk 2 refers to hunk 3)"},
        {edited([](auto& m) { m[5].kind = 14; }), "invalid CHD hunk map (hunk 5 is of unknown kind 14)"},
    };
    int index = 0;
    for (const auto& c : cases) {
        const std::string name = "crafted-map-" + std::to_string(index++) + ".chd";
        expectRefused(testing::withHunkMap(*fixture, fixture->chd, c.entries, name), c.message);
    }
}

// The map's kinds are Huffman-coded with a tree stored in the map. Lengths that ask for more codes
// than they have room for (four of one bit, the others unused) made libchdr fill its lookup table
// past the end; lengths that leave room over (one code of one bit) leave lookup entries no code
// fills, and a kind whose bits lead there was decoded from whatever the table held (the sanitizer
// build stops in libchdr's bit reader).
TEST_F(DiscBadInputTest, MapTreesWhoseCodesDoNotFitTheirLengthsAreRefused) {
    std::vector<ChdMapEntry> map = hunkMapOf(fixture->chd);
    // Under the one-bit code the kinds' bits read as eight codes 0, then a 1 that leads to an
    // unfilled entry.
    map[0].kind = map[1].kind = 0;
    map[2].kind = 8;
    const std::vector<std::uint8_t> oversubscribed = {1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<std::uint8_t> unfilled = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    expectRefused(testing::withHunkMap(*fixture, fixture->chd, map, "oversubscribed.chd", oversubscribed),
                  "failed to open CHD: ");
    expectRefused(testing::withHunkMap(*fixture, fixture->chd, map, "unfilled.chd", unfilled), "failed to open CHD: ");
}

// The CD codecs take their base length from the hunk itself. Set to 0xFFFF, above the hunk's own
// compressed length, it was handed to LZMA or zlib as it stood, and the subcode decoder was sent
// 64 KiB past the hunk's buffer with a length of some 4 GiB; the hunk still read as good. Now that
// hunk fails, and only its sectors. (The zstd codec, cdzs, has the same code; the chdman here
// cannot write it.)
TEST_F(DiscBadInputTest, DamagedCodecBaseLengthFailsOnlyItsOwnSectors) {
    for (const char* codec : {"cdlz", "cdzl"}) {
        const fs::path image = fixture->dir / (std::string(codec) + ".chd");
        ASSERT_TRUE(testing::runCommand(
            {"chdman", "createcd", "-f", "-i", fixture->cue.string(), "-o", image.string(), "-c", codec},
            fixture->dir / "chdman.log"))
            << codec;
        const std::vector<ChdMapEntry> map = hunkMapOf(image);
        ASSERT_GE(map.size(), 3u);
        ASSERT_EQ(map[1].kind, 0) << codec;
        // Eight frames a hunk: one byte of ECC flags, then the two-byte base length.
        const fs::path damaged = testing::corruptedCopy(*fixture, image, map[1].offset + 1, {0xFF, 0xFF},
                                                        std::string(codec) + "-damaged.chd");
        expectOnlyHunksFail(damaged, {1});
    }
}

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
        // chdman writes the compressed map behind the hunks.
        {testing::truncatedCopy(*fixture, fixture->chd, size / 2, "half.chd"),
         "invalid CHD header (the map runs past the end of the file): "},
        {testing::truncatedCopy(*fixture, fixture->chd, size - 1, "one-short.chd"),
         "invalid CHD header (the compressed map runs past the end of the file): "},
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

// The disc reads only the file it checked: one renamed over its path once it is open (a download
// replacing the image) reaches neither its handle nor the read-ahead workers'.
TEST_F(DiscBadInputTest, AFileRenamedOverAnOpenDiscIsNeverRead) {
    const fs::path image = fixture->dir / "replaced.chd";
    fs::copy_file(fixture->chd, image, fs::copy_options::overwrite_existing);
    const fs::path cut = testing::truncatedCopy(*fixture, fixture->chd, 100, "replacement.chd");
    const std::vector<std::uint8_t> bin = fixture->binBytes();
    Disc disc;
    ::testing::internal::CaptureStderr();
    const bool opened = disc.openPath(image.string());
    fs::rename(cut, image);
    std::uint8_t raw[2352];
    std::uint32_t wrong = 0;
    for (int pass = 0; pass < 2; ++pass)
        for (std::uint32_t lba = 0; lba < fixture->sectors; ++lba)
            wrong += !disc.readRaw(lba, raw, sizeof raw) ||
                     std::memcmp(raw, bin.data() + std::size_t{lba} * 2352, 2352) != 0;
    disc.close();
    const std::string log = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(log.find("cannot open"), std::string::npos) << log;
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
