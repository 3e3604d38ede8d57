// The archive transfer: byte ranges of an archive file on the fixture disc land in guest RAM in
// one piece as a "WAD" code image, and every refusal ends the slice with its reason and leaves
// guest RAM and the code images alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cd_test_machine.hpp"
#include "hle/cd/archive_transfer.hpp"
#include "hle/classification.hpp"
#include "hle/override_registry.hpp"
#include "machine/run_stop.hpp"

namespace cd_test {
namespace {

constexpr std::uint32_t kSector = 2048;
// 12,388 bytes, so the file's last sector is only partly filled.
constexpr std::uint32_t kArchiveBytes = 6 * kSector + 100;
constexpr std::uint32_t kDestination = 0x80100000;

// The term i * 7 repeats every 256 bytes and would make all sectors alike, so the sector number is
// added: byte 0 is 0, while byte 2048 is 0 + 1 = 1. A read from the wrong sector therefore shows
// up in a comparison.
std::vector<std::uint8_t> archiveBytes() {
    std::vector<std::uint8_t> bytes(kArchiveBytes);
    for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / kSector);
    return bytes;
}

struct ArchiveTransferTest : CdMachineTest {
    std::vector<std::uint8_t> archive = archiveBytes();
    std::uint32_t archiveLba = 0;
    orvik::ArchiveTransfer transfer;

    // Puts the archive on the disc and looks up its first sector, which the requests use as their
    // base. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        psx::testing::DiscSpec spec;
        spec.files.push_back({"DATA/GAME.WAD", archive});
        ASSERT_TRUE(insert(spec));
        const std::optional<psx::cd::FileExtent> extent = game->discImage.findFile("\\DATA\\GAME.WAD;1");
        ASSERT_TRUE(extent.has_value());
        archiveLba = extent->lba;
    }

    std::vector<std::uint8_t> ram(std::uint32_t address, std::uint32_t bytes) {
        std::vector<std::uint8_t> out(bytes);
        core.readBlock(address, out);
        return out;
    }

    // The refusal's fault detail, taken out of the run-stop slot; empty when nothing was posted.
    std::string takeFault() {
        // Callers set the pc register to 0x80012340 before the read, because the fault must report
        // that address. Taking the fault also empties the slot for the next case.
        const std::optional<psx::ExecutionResult> posted = core.runStop().take(0, 0);
        if (!posted) return {};
        EXPECT_EQ(posted->kind, psx::ExitKind::Fault);
        EXPECT_EQ(posted->pc, 0x80012340u);
        return posted->text;
    }
};

// Offset 0x800 is one sector, so the data starts at the archive's second sector. The length of
// 6149 bytes ends five bytes into a fourth sector, so only part of that one may be delivered.
TEST_F(ArchiveTransferTest, ARangeLandsInOnePieceAsAWadImage) {
    const std::uint32_t length = 3 * kSector + 5;
    const orvik::ArchiveReadResult result = transfer.read(
        core, {.baseSector = archiveLba, .destination = kDestination, .length = length, .offset = 0x800}, true);
    EXPECT_TRUE(result.accepted());
    EXPECT_EQ(result.requested, length);
    EXPECT_EQ(result.delivered, length);
    EXPECT_FALSE(core.runStop().posted());
    EXPECT_EQ(ram(kDestination, length),
              std::vector<std::uint8_t>(archive.begin() + kSector, archive.begin() + kSector + length));

    // Looking up the last byte shows that the image covers the partial sector too. Its range is
    // physical with an exclusive end: 0x100000 to 0x101805.
    const std::optional<psx::ImageIdentity> image = core.codeImages().find(kDestination + length - 1);
    ASSERT_TRUE(image.has_value());
    const std::optional<psx::ImageRecord> record = core.codeImages().describe(*image);
    EXPECT_EQ(record->label, "WAD SHA-256 " + psx::imageDigest(ram(kDestination, length)).hex);
    EXPECT_EQ(record->ranges, std::vector<std::uint64_t>{psx::packRange(0x100000, 0x100000 + length)});
    // Taking the completion clears it, so it is reported once.
    EXPECT_TRUE(transfer.takeCompletion());
    EXPECT_FALSE(transfer.takeCompletion());
}

// A zero length is accepted without publishing an image. The second pass also shows that false
// overwrites the completion left pending by the first.
TEST_F(ArchiveTransferTest, AnEmptyReadCompletesAtOnceWithTheGivenCompletion) {
    const std::uint64_t changes = core.codeImages().changeCount();
    for (const bool completion : {true, false}) {
        const orvik::ArchiveReadResult result = transfer.read(core, {archiveLba, kDestination, 0, 0}, completion);
        EXPECT_TRUE(result.accepted());
        EXPECT_EQ(transfer.completionPending, completion ? 1 : 0);
    }
    EXPECT_EQ(core.codeImages().changeCount(), changes);
}

// 0x801FF000 + 4096 is 0x80200000, exactly the end of the 2 MB main RAM, so the read still fits.
// One byte more is refused in the next test.
TEST_F(ArchiveTransferTest, TheEndOfMainRamBoundsTheDestination) {
    const std::uint32_t lastPage = 0x801FF000;
    EXPECT_TRUE(transfer.read(core, {archiveLba, lastPage, 4096, 0}, false).accepted());
    EXPECT_EQ(ram(lastPage, 4096), std::vector<std::uint8_t>(archive.begin(), archive.begin() + 4096));
}

TEST_F(ArchiveTransferTest, RefusalsEndTheSliceAndTouchNothing) {
    struct Case {
        orvik::ArchiveRead request;
        std::string reason;
    };
    // The number of sectors the disc image holds, and so the first sector that cannot be read.
    const std::uint32_t stored = game->discImage.hunkCount * game->discImage.framesPerHunk;
    // Each request breaks one rule. 0x1F800000 is the scratchpad, not main RAM; 0x801 lies one
    // byte past a sector boundary; 0xFFFFFFFE plus two sectors wraps 32 bits. The last starts two
    // sectors before the end, so 4096 of its 6144 bytes are read before it fails.
    const std::vector<Case> cases = {
        {{archiveLba, 0, 16, 0}, "destination does not fit guest main RAM"},
        {{archiveLba, 0x801FF000, 4097, 0}, "destination does not fit guest main RAM"},
        {{archiveLba, 0x1F800000, 16, 0}, "destination does not fit guest main RAM"},
        {{archiveLba, kDestination, 16, 0x801}, "archive offset is not sector aligned"},
        {{0xFFFFFFFE, kDestination, 2 * kSector, 0}, "sector range overflows"},
        {{stored - 2, kDestination, 3 * kSector, 0},
         std::format("sector {} unavailable after reading 4096 of 6144 bytes; guest RAM unchanged", stored)},
    };
    core.regs[psx::kRegPc] = 0x80012340;
    const std::vector<std::uint8_t> before = ram(kDestination, 3 * kSector);
    const std::uint64_t changes = core.codeImages().changeCount();
    for (const Case& c : cases) {
        // A completion is already pending, so the 0 expected below shows that a refusal clears it
        // as well as ignoring the true passed in.
        transfer.completionPending = 1;
        const orvik::ArchiveReadResult result = transfer.read(core, c.request, true);
        EXPECT_TRUE(result.refused) << c.reason;
        EXPECT_EQ(result.requested, c.request.length);
        EXPECT_EQ(result.delivered, 0u);
        EXPECT_EQ(transfer.completionPending, 0) << c.reason;
        EXPECT_EQ(takeFault(), "Orvik WAD read refused: " + c.reason);
    }
    // The last case had read two good sectors before failing, so unchanged RAM shows that nothing
    // is written until the whole range has been read.
    EXPECT_EQ(ram(kDestination, 3 * kSector), before);
    EXPECT_EQ(core.codeImages().changeCount(), changes);
}

// Detaching the drive's disc leaves the request itself valid, so it fails at its first sector with
// 0 bytes read.
TEST_F(ArchiveTransferTest, AMachineWithoutADiscHasNoSectors) {
    game->disc = nullptr;
    core.regs[psx::kRegPc] = 0x80012340;
    EXPECT_TRUE(transfer.read(core, {archiveLba, kDestination, 16, 0}, true).refused);
    EXPECT_EQ(takeFault(), "Orvik WAD read refused: sector " + std::to_string(archiveLba) +
                               " unavailable after reading 0 of 16 bytes; guest RAM unchanged");
}

// The overlay covers 0x80020000 to 0x80021000 and so replaces the routine at 0x80020100. An
// override left there would keep standing in for code that is gone.
TEST_F(ArchiveTransferTest, AnOverlayRetiresTheOverridesOfTheCodeItReplaces) {
    const std::uint32_t routine = 0x80020100;
    ASSERT_TRUE(psx::hle::tryInstallOverride(core, routine, "routine", [](psx::Core&) {}).installed);
    EXPECT_TRUE(psx::hle::classifyGuestAddress(core, routine).isOverride());
    ASSERT_TRUE(transfer.read(core, {archiveLba, 0x80020000, 2 * kSector, 0}, false).accepted());
    EXPECT_FALSE(psx::hle::classifyGuestAddress(core, routine).isOverride());
}

}  // namespace
}  // namespace cd_test
