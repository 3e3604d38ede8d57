// The first title's CD loader natives on a bare machine: the archive bytes land at once, the
// loader's bookkeeping words are left as a completed read leaves them, and only a stream read owes
// the game a completion, which the next retry step delivers once.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "hle/cd/archive_transfer.hpp"
#include "tests/titles/orvik1/native_machine.hpp"
#include "titles/orvik1/cd_loader_natives.hpp"

namespace orvik1_test {
namespace {

using namespace orvik1;

constexpr std::uint32_t kSector = 2048;
constexpr std::uint32_t kDestination = 0x80120000;
constexpr std::uint32_t kToken = 0xC0FFEE11;
// Where the stubs leave the arguments they were called with.
constexpr std::uint32_t kPositionArguments = 0x80100100;
constexpr std::uint32_t kCompletionArgument = 0x80100108;

std::vector<std::uint8_t> archiveBytes() {
    std::vector<std::uint8_t> bytes(4 * kSector);
    for (std::uint32_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / kSector);
    return bytes;
}

struct CdLoaderNatives : NativeMachine {
    orvik::ArchiveTransfer transfer;
    std::vector<std::uint8_t> archive = archiveBytes();

    void SetUp() override {
        load(kCdPositionFromSector, loggingStub(kCdPositionFromSector, R"(
    sw    $a0, 0x100($t0)
    sw    $a1, 0x104($t0))"));
        load(kCdCompletion, loggingStub(kCdCompletion, "    sw    $a0, 0x108($t0)"));
        load(kCdRetryStep, loggingStub(kCdRetryStep));
        installCdLoaderNatives(core, transfer);
        // The loader's words before any read.
        for (const std::uint32_t word : {kCdSectorCount, kCdDestination, kCdStreamGate, kCdBusy, kCdToken})
            poke(word, 0x5A5A5A5A);
    }

    std::uint32_t insertArchive() {
        psx::testing::DiscSpec spec;
        spec.files.push_back({"DATA/GAME.WAD", archive});
        EXPECT_TRUE(insert(spec));
        const std::optional<psx::cd::FileExtent> extent = game->discImage.findFile("\\DATA\\GAME.WAD;1");
        EXPECT_TRUE(extent.has_value());
        return extent ? extent->lba : 0;
    }

    // The read's fifth argument is the word the caller stored at sp + 16.
    psx::ExecutionResult read(std::uint32_t routine, std::array<std::uint32_t, 4> arguments) {
        poke(kStack + 16, kToken);
        core.regs[psx::kRegV0] = 0x77;
        return call(routine, arguments);
    }

    std::array<std::uint32_t, 5> bookkeeping() {
        return {core.read32(kCdSectorCount), core.read32(kCdDestination), core.read32(kCdStreamGate),
                core.read32(kCdBusy), core.read32(kCdToken)};
    }
};

TEST_F(CdLoaderNatives, AnEmptyLoaderReadIsCompleteAndOwesNoCompletion) {
    ASSERT_EQ(read(kCdLoader, {1000, kDestination, 0, 3 * kSector}).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(core.regs[psx::kRegV0], 2u);
    EXPECT_EQ(bookkeeping(), (std::array<std::uint32_t, 5>{0, kDestination, 0, 0, 0}));
    EXPECT_EQ(core.read32(kPositionArguments), 1003u);
    EXPECT_EQ(core.read32(kPositionArguments + 4), kCdPosition);

    ASSERT_EQ(call(kCdRetryStep).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(guestLog(), (std::vector<std::uint32_t>{kCdPositionFromSector, kCdRetryStep}));
}

TEST_F(CdLoaderNatives, AStreamReadCountsPartSectorsAndItsCompletionIsDeliveredOnce) {
    const std::uint32_t lba = insertArchive();
    const std::uint32_t length = kSector + 1;
    ASSERT_EQ(read(kCdStreamRead, {lba, kDestination, length, kSector}).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(core.regs[psx::kRegV0], 1u);
    EXPECT_EQ(bookkeeping(), (std::array<std::uint32_t, 5>{2, kDestination, 1, 0, kToken}));
    EXPECT_EQ(core.read32(kPositionArguments), lba + 1);
    std::vector<std::uint8_t> landed(length);
    core.readBlock(kDestination, landed);
    EXPECT_EQ(landed, std::vector<std::uint8_t>(archive.begin() + kSector, archive.begin() + kSector + length));

    core.regs[psx::kRegS0] = 0x1234;
    ASSERT_EQ(call(kCdRetryStep).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(core.read32(kCompletionArgument), 2u);
    ASSERT_EQ(call(kCdRetryStep).kind, psx::ExitKind::GuestReturn);
    EXPECT_EQ(guestLog(), (std::vector<std::uint32_t>{kCdPositionFromSector, kCdRetryStep, kCdCompletion,
                                                      kCdRetryStep}));
    EXPECT_EQ(core.regs[psx::kRegS0], 0x1234u);
    EXPECT_EQ(core.regs[psx::kRegSp], kStack);
}

TEST_F(CdLoaderNatives, ARefusedReadLeavesV0AndTheWordsAndOwesNothing) {
    const psx::ExecutionResult result = read(kCdStreamRead, {0, kDestination, 16, 0x801});
    EXPECT_EQ(result.kind, psx::ExitKind::Fault);
    EXPECT_EQ(result.text, "Orvik WAD read refused: archive offset is not sector aligned");
    EXPECT_EQ(core.regs[psx::kRegV0], 0x77u);
    EXPECT_EQ(bookkeeping(), (std::array<std::uint32_t, 5>{0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A, 0x5A5A5A5A,
                                                           0x5A5A5A5A}));
    EXPECT_FALSE(transfer.takeCompletion());
    EXPECT_TRUE(guestLog().empty());
}

}  // namespace
}  // namespace orvik1_test
