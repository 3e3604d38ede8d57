// The BIOS file calls on the card, made through the emulated BIOS on guest strings and buffers:
// open and create, reads and writes through the file's frames, seeks, closes, erase, and the
// guest's standard output and error.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>

#include "tests/host/card_test_machine.hpp"

namespace {

using card_test::captureLog;
using card_test::CardMachine;
using card_test::FileSizeLimit;
using card_test::filledFrame;
using card_test::kBuffer;
using card_test::kName;
namespace card = psx::host::card;

constexpr std::uint32_t kFailed = 0xFFFFFFFF;
constexpr std::uint32_t kCreate = 0x201;

// Frame f of the card holds the bytes f, f+1, ... so that each byte names where it came from.
card::Frame patternFrame(std::uint32_t f) {
    card::Frame frame;
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint8_t>(f + i);
    return frame;
}

struct FileCalls : ::testing::Test {
    CardMachine m;
    std::string log;

    // Runs the body with the card's debug lines on and keeps what it logged.
    template <class F>
    void logged(F&& body) {
        log = captureLog("card", body);
    }
    bool saw(std::string_view line) const { return log.find(line) != std::string::npos; }
};

TEST_F(FileCalls, OpeningANewNameCreatesItsDirectoryFrameOnlyWithTheCreateBit) {
    logged([&] { EXPECT_EQ(m.open("bu00:SAVE0", 0x1), kFailed); });
    EXPECT_TRUE(saw("[card] open 'bu00:SAVE0' mode=1 -> FAIL\n")) << log;
    EXPECT_EQ(m.frame(1), card::freeDirectoryFrame());

    logged([&] { EXPECT_EQ(m.open("bu00:SAVE0", kCreate), 3u); });
    EXPECT_TRUE(saw("[card] open 'bu00:SAVE0' mode=201 -> fd=3 block=1\n")) << log;
    card::Frame expected{};
    expected[0] = 0x51;
    expected[4] = 8192 & 0xFF;
    expected[5] = 8192 >> 8;
    expected[8] = expected[9] = 0xFF;
    for (std::size_t i = 0; i < 5; ++i) expected[10 + i] = static_cast<std::uint8_t>("SAVE0"[i]);
    expected[127] = card::checksum(expected);
    EXPECT_EQ(m.frame(1), expected);
    EXPECT_EQ(m.frameOnDisk(1), card_test::text(expected));
    EXPECT_EQ(m.frame(2), card::freeDirectoryFrame());
    EXPECT_EQ(m.image.slots[3].open, 1);
    EXPECT_EQ(m.image.slots[3].block, 1);
    EXPECT_EQ(m.image.slots[3].position, 0);
    EXPECT_EQ(m.image.slots[3].size, 8192);
    EXPECT_EQ(m.takeEvents(), "none");

    // The size counts the blocks the mode's upper half asks for.
    EXPECT_EQ(m.open("bu00:BIG", 0x30200), 4u);
    EXPECT_EQ(card::storedSize(m.frame(2)), 3u * 8192);
    EXPECT_EQ(card::storedName(m.frame(2)), "BIG");
}

TEST_F(FileCalls, EightHandlesAtMost) {
    EXPECT_EQ(m.open("SAVE0", kCreate), 3u);
    EXPECT_EQ(m.open("SAVE0", 0), 4u);  // an open file opens again, on the same block
    EXPECT_EQ(m.image.slots[4].block, 1);
    for (std::uint32_t handle = 5; handle <= 10; ++handle) EXPECT_EQ(m.open("SAVE0", 0), handle);
    const psx::host::GuestFileSlot before = m.image.slots[10];
    EXPECT_EQ(m.open("SAVE0", 0), kFailed);
    // A file created while every handle is taken stays on the card.
    EXPECT_EQ(m.open("OTHER", kCreate), kFailed);
    EXPECT_EQ(card::storedName(m.frame(2)), "OTHER");
    EXPECT_EQ(m.image.slots[10].block, before.block);
    EXPECT_EQ(m.b0(0x36, 6), 6u);
    EXPECT_EQ(m.open("OTHER", 0), 6u);
}

TEST_F(FileCalls, AReadTakesTheFramesOfTheFilesBlockInTurn) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    for (std::uint32_t f = 63; f < 68; ++f) captureLog("", [&] { ASSERT_TRUE(m.image.writeFrame(f, patternFrame(f))); });
    logged([&] { EXPECT_EQ(m.b0(0x34, 3, kBuffer, 200), 0u); });
    // The file starts with its block's first frame.
    std::vector<std::uint8_t> expected;
    const card::Frame first = patternFrame(64);
    const card::Frame second = patternFrame(65);
    expected.insert(expected.end(), first.begin(), first.end());
    expected.insert(expected.end(), second.begin(), second.begin() + 72);
    EXPECT_EQ(m.guestBytes(kBuffer, 200), expected);
    EXPECT_EQ(m.image.slots[3].position, 200);
    EXPECT_TRUE(saw("[card] read  fd=3 -> 0x80050000 len=200 (pos now 200) -> IOEND\n")) << log;
    EXPECT_EQ(m.takeEvents(), "io-end");
}

TEST_F(FileCalls, AWriteReachesTheCardFileAndReadsBack) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    std::vector<std::uint8_t> data(300);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    m.putBytes(kBuffer, data);
    ASSERT_EQ(m.b0(0x33, 3, 100, 0), 100u);
    logged([&] { EXPECT_EQ(m.b0(0x35, 3, kBuffer, 300), 0u); });
    EXPECT_TRUE(saw("[card] write fd=3 <- 0x80050000 len=300 (pos now 400) -> IOEND\n")) << log;
    EXPECT_EQ(m.takeEvents(), "io-end");
    // Position 100 of block 1 is byte 100 of frame 64.
    EXPECT_EQ(m.frameOnDisk(64).substr(0, 100), std::string(100, '\0'));
    EXPECT_EQ(m.frameOnDisk(64).substr(100), card_test::text(std::span(data).first(28)));
    EXPECT_EQ(m.frameOnDisk(65), card_test::text(std::span(data).subspan(28, 128)));
    EXPECT_EQ(m.frameOnDisk(67).substr(0, 16), card_test::text(std::span(data).subspan(284, 16)));
    EXPECT_EQ(m.frameOnDisk(67).substr(16), std::string(112, '\0'));
    EXPECT_EQ(card::storedSize(m.frame(1)), 8192u);  // a write leaves the size alone

    ASSERT_EQ(m.b0(0x33, 3, 100, 0), 100u);
    EXPECT_EQ(m.b0(0x34, 3, kBuffer + 0x1000, 300), 0u);
    EXPECT_EQ(m.guestBytes(kBuffer + 0x1000, 300), data);
}

TEST_F(FileCalls, SeeksFromTheStartThePositionOrTheSize) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    logged([&] { EXPECT_EQ(m.b0(0x33, 3, static_cast<std::uint32_t>(-10), 2), 8182u); });
    EXPECT_TRUE(saw("[card] lseek fd=3 off=-10 whence=2 -> pos=8182\n")) << log;
    EXPECT_EQ(m.b0(0x33, 3, 6, 1), 8188u);
    EXPECT_EQ(m.b0(0x33, 3, 6, 0), 6u);
    EXPECT_EQ(m.b0(0x33, 3, 6, 7), 6u);  // any other whence counts from the start
    EXPECT_EQ(m.b0(0x33, 3, static_cast<std::uint32_t>(-20), 0), static_cast<std::uint32_t>(-20));
    EXPECT_EQ(m.b0(0x33, 1, 50, 0), 0u);
    logged([&] { EXPECT_EQ(m.b0(0x33, 4, 50, 0), kFailed); });
    EXPECT_FALSE(saw("lseek")) << log;
    EXPECT_EQ(m.b0(0x33, 11, 50, 0), kFailed);
}

TEST_F(FileCalls, ClosingGivesTheHandleBackOnce) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    EXPECT_EQ(m.b0(0x36, 2), 2u);
    logged([&] { EXPECT_EQ(m.b0(0x36, 3), 3u); });
    EXPECT_TRUE(saw("[card] close fd=3\n")) << log;
    EXPECT_EQ(m.b0(0x36, 3), kFailed);
    logged([&] { EXPECT_EQ(m.b0(0x36, 11), kFailed); });
    EXPECT_TRUE(saw("[card] close fd=11\n")) << log;
    EXPECT_EQ(m.b0(0x34, 3, kBuffer, 4), kFailed);
}

TEST_F(FileCalls, HandlesThatAreNoOpenCardFile) {
    logged([&] { EXPECT_EQ(m.b0(0x34, 0, kBuffer, 4), 0u); });
    EXPECT_FALSE(saw("read")) << log;
    logged([&] { EXPECT_EQ(m.b0(0x34, 11, kBuffer, 4), kFailed); });
    EXPECT_TRUE(saw("[card] read on fd 11, not an open card file: -1\n")) << log;
    m.putString(kBuffer, "hello");
    logged([&] { EXPECT_EQ(m.b0(0x35, 0, kBuffer, 5), kFailed); });
    EXPECT_TRUE(saw("[card:error] write on fd 0, not an open card file: -1\n")) << log;
    logged([&] { EXPECT_EQ(m.b0(0x35, 7, kBuffer, 5), kFailed); });
    EXPECT_TRUE(saw("[card:error] write on fd 7, not an open card file: -1\n")) << log;
    EXPECT_EQ(m.takeEvents(), "none");
}

TEST_F(FileCalls, StandardOutputAndErrorBecomeLogLines) {
    m.putString(kBuffer, "hello");
    std::string out = captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 1, kBuffer, 5), 5u); });
    EXPECT_NE(out.find("[guest-stdout] hello\n"), std::string::npos) << out;
    out = captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 2, kBuffer, 5), 5u); });
    EXPECT_NE(out.find("[guest-stderr:error] hello\n"), std::string::npos) << out;
    EXPECT_EQ(m.takeEvents(), "none");
}

// The guest names the count: a huge one still makes one bounded line, and the answer is the count.
TEST_F(FileCalls, AGuestOutputLineIsCapped) {
    std::vector<std::uint8_t> text(5000, 'y');
    m.putBytes(kBuffer, text);
    const std::string out = captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 1, kBuffer, 100000), 100000u); });
    const std::string shown(4096, 'y');
    EXPECT_NE(out.find("[guest-stdout] " + shown + " [… 95904 more byte(s) not shown]\n"), std::string::npos)
        << out.substr(0, 200);
    EXPECT_LT(out.size(), 4300u);
}

// Writing past the end of a file must not reach the next file's block, and reading there gives
// the guest nothing from it: the bytes outside the file are refused and the call reports an error.
TEST_F(FileCalls, BytesPastTheFilesBlockAreRefused) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    ASSERT_EQ(m.open("SAVE1", kCreate), 4u);
    ASSERT_EQ(m.image.slots[4].block, 2);
    captureLog("", [&] { ASSERT_TRUE(m.image.writeFrame(128, patternFrame(128)) && m.image.flush()); });
    const std::string neighbour = m.frameOnDisk(128);

    std::vector<std::uint8_t> data(100, 0xC5);
    m.putBytes(kBuffer, data);
    ASSERT_EQ(m.b0(0x33, 3, 8128, 0), 8128u);
    logged([&] { EXPECT_EQ(m.b0(0x35, 3, kBuffer, 100), 0u); });
    EXPECT_TRUE(saw("[card] write fd=3 <- 0x80050000 len=100 (pos now 8228) -> ERROR\n")) << log;
    EXPECT_EQ(m.takeEvents(), "error");
    EXPECT_EQ(m.frameOnDisk(127).substr(64), std::string(64, '\xC5'));  // the file's own last bytes
    EXPECT_EQ(m.frameOnDisk(128), neighbour);                           // the next file's first frame

    // A read there gives the file's bytes and leaves the guest's buffer alone past them.
    const std::vector<std::uint8_t> untouched(100, 0x55);
    m.putBytes(kBuffer + 0x1000, untouched);
    ASSERT_EQ(m.b0(0x33, 3, 8128, 0), 8128u);
    logged([&] { EXPECT_EQ(m.b0(0x34, 3, kBuffer + 0x1000, 100), 0u); });
    EXPECT_TRUE(saw("[card] read  fd=3 -> 0x80051000 len=100 (pos now 8228) -> ERROR\n")) << log;
    EXPECT_EQ(m.takeEvents(), "error");
    std::vector<std::uint8_t> expected(64, 0xC5);
    expected.resize(100, 0x55);
    EXPECT_EQ(m.guestBytes(kBuffer + 0x1000, 100), expected);

    // Before the file's start (a negative position) is outside it too.
    ASSERT_EQ(m.b0(0x33, 4, static_cast<std::uint32_t>(-10), 0), static_cast<std::uint32_t>(-10));
    m.putBytes(kBuffer + 0x2000, untouched);
    EXPECT_EQ(m.b0(0x34, 4, kBuffer + 0x2000, 20), 0u);
    EXPECT_EQ(m.takeEvents(), "error");
    expected.assign(10, 0x55);
    const card::Frame data128 = patternFrame(128);
    expected.insert(expected.end(), data128.begin(), data128.begin() + 10);
    EXPECT_EQ(m.guestBytes(kBuffer + 0x2000, 20), expected);
    EXPECT_EQ(m.image.slots[4].position, 10);
}

TEST_F(FileCalls, AnUnboundedCountMovesOnlyTheFilesBytes) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    const std::vector<std::uint8_t> untouched(16, 0x55);
    m.putBytes(kBuffer + 8192, untouched);
    logged([&] { EXPECT_EQ(m.b0(0x34, 3, kBuffer, 0xFFFFFFFF), 0u); });
    EXPECT_TRUE(saw("[card] read  fd=3 -> 0x80050000 len=4294967295 (pos now -1) -> ERROR\n")) << log;
    EXPECT_EQ(m.takeEvents(), "error");
    EXPECT_EQ(m.guestBytes(kBuffer, 8192), std::vector<std::uint8_t>(8192, 0));
    EXPECT_EQ(m.guestBytes(kBuffer + 8192, 16), untouched);
}

TEST_F(FileCalls, AFileOnACardThatCannotOpenReadsZerosWithAnError) {
    std::filesystem::create_directory(m.path);
    m.image.slots[3] = {1, 1, 0, 8192};  // as a restored machine state leaves it
    m.putBytes(kBuffer, std::vector<std::uint8_t>(8, 0x55));
    captureLog("", [&] { EXPECT_EQ(m.b0(0x34, 3, kBuffer, 8), 0u); });
    EXPECT_EQ(m.guestBytes(kBuffer, 8), std::vector<std::uint8_t>(8, 0));
    EXPECT_EQ(m.takeEvents(), "error");
    captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 3, kBuffer, 8), 0u); });
    EXPECT_EQ(m.takeEvents(), "error");
    EXPECT_EQ(m.image.slots[3].position, 16);
}

// A handle kept on an erased file would write into the file that takes its block next.
TEST_F(FileCalls, ErasingAFileClosesEveryHandleOnIt) {
    ASSERT_EQ(m.open("bu00:SAVE0", kCreate), 3u);
    ASSERT_EQ(m.open("bu00:SAVE0", 0), 4u);
    ASSERT_EQ(m.open("bu00:SAVE1", kCreate), 5u);
    captureLog("", [&] { ASSERT_TRUE(m.image.writeFrame(65, patternFrame(65))); });
    m.putString(kName, "bu00:SAVE0");
    logged([&] { EXPECT_EQ(m.b0(0x45, kName), 1u); });
    EXPECT_TRUE(saw("[card] erase 'SAVE0' (block 1) -> ok\n")) << log;
    EXPECT_EQ(m.frame(1), card::freeDirectoryFrame());
    EXPECT_EQ(m.frame(65), patternFrame(65));  // the data frames keep their bytes
    EXPECT_EQ(m.image.slots[3].open, 0);
    EXPECT_EQ(m.image.slots[4].open, 0);
    EXPECT_EQ(m.image.slots[5].open, 1);

    ASSERT_EQ(m.open("bu00:NEW", kCreate), 3u);
    ASSERT_EQ(m.image.slots[3].block, 1);
    m.putBytes(kBuffer, std::vector<std::uint8_t>(16, 0xEE));
    captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 4, kBuffer, 16), kFailed); });
    EXPECT_EQ(m.frame(65), patternFrame(65));
    EXPECT_EQ(m.b0(0x35, 5, kBuffer, 16), 0u);  // the other file's handle still works

    m.putString(kName, "bu00:SAVE0");
    logged([&] { EXPECT_EQ(m.b0(0x45, kName), 0u); });
    EXPECT_TRUE(saw("[card] erase 'SAVE0' -> not found\n")) << log;
}

// An erase whose directory write did not reach the card file has not erased the file.
TEST_F(FileCalls, AnEraseThatCannotBeWrittenKeepsTheFile) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    m.putString(kName, "SAVE0");
    std::uint32_t answer = 1;
    logged([&] {
        const FileSizeLimit limit(1024);
        answer = m.b0(0x45, kName);
    });
    EXPECT_EQ(answer, 0u);
    EXPECT_TRUE(saw("[card] erase 'SAVE0' (block 1) -> FAILED, the file stays\n")) << log;
    EXPECT_EQ(card::storedName(m.frame(1)), "SAVE0");
    EXPECT_EQ(m.image.slots[3].open, 1);
    EXPECT_EQ(m.open("SAVE0", 0), 4u);
}

// A save of a whole file changes 64 frames; the card file is replaced once for the call, not once
// per frame, and holds all of the save when the call returns.
TEST_F(FileCalls, AWholeFileWriteReplacesTheCardFileOnce) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    std::vector<std::uint8_t> save(8192);
    for (std::size_t i = 0; i < save.size(); ++i) save[i] = static_cast<std::uint8_t>(i * 7 + 3);
    m.putBytes(kBuffer, save);
    card_test::ReplaceWatch watch(m.path);
    captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 3, kBuffer, 8192), 0u); });
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_EQ(watch.replaces(), 1);
    EXPECT_EQ(m.contents().substr(64 * 128, save.size()), card_test::text(save));

    // Nothing changed, nothing to replace.
    captureLog("", [&] { EXPECT_EQ(m.b0(0x33, 3, 0, 0), 0u); });
    captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 3, kBuffer, 8192), 0u); });
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_EQ(watch.replaces(), 1);
}

// When the card file cannot take the save, none of it is on the card: the call ends in the error
// event, and the card in memory is the file again, so later reads do not see a save that is not
// there.
TEST_F(FileCalls, AWriteTheCardFileCannotTakeLeavesNoneOfItOnTheCard) {
    ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
    const std::string before = m.contents();
    m.putBytes(kBuffer, std::vector<std::uint8_t>(8192, 0xD7));
    logged([&] {
        const FileSizeLimit limit(100 * 128);
        EXPECT_EQ(m.b0(0x35, 3, kBuffer, 8192), 0u);
    });
    EXPECT_TRUE(saw("[card] write fd=3 <- 0x80050000 len=8192 (pos now 8192) -> ERROR\n")) << log;
    EXPECT_EQ(m.takeEvents(), "error");
    EXPECT_TRUE(m.contents() == before);
    EXPECT_TRUE(card_test::text(m.image.snapshot().bytes) == before);

    m.putBytes(kBuffer + 0x4000, std::vector<std::uint8_t>(16, 0x55));
    ASSERT_EQ(m.b0(0x33, 3, 0, 0), 0u);
    captureLog("", [&] { EXPECT_EQ(m.b0(0x34, 3, kBuffer + 0x4000, 16), 0u); });
    EXPECT_EQ(m.guestBytes(kBuffer + 0x4000, 16), std::vector<std::uint8_t>(16, 0));
}

TEST_F(FileCalls, NamesLongerThanTheNameFieldAreCut) {
    const std::string name(130, 'N');
    ASSERT_EQ(m.open(name, kCreate), 3u);
    EXPECT_EQ(card::storedName(m.frame(1)), name.substr(0, 117));
    EXPECT_EQ(m.frame(1)[127], card::checksum(m.frame(1)));
}

// A console title saves a file as the whole of its block, 8,192 bytes, on whichever block the
// directory gave it; every byte reaches its place in the block and reads back.
TEST_F(FileCalls, AWholeBlockIsSavedAndReadBackOnEveryBlock) {
    for (std::uint32_t block = 1; block <= 15; ++block) {
        SCOPED_TRACE(block);
        const std::uint32_t handle = m.open("SAVE" + std::to_string(block), kCreate);
        ASSERT_EQ(m.image.slots[handle].block, static_cast<std::int32_t>(block));
        std::vector<std::uint8_t> save(8192);
        for (std::size_t i = 0; i < save.size(); ++i) save[i] = static_cast<std::uint8_t>(i * 31 + i / 256 + block);
        m.putBytes(kBuffer, save);
        captureLog("", [&] { EXPECT_EQ(m.b0(0x35, handle, kBuffer, 8192), 0u); });
        EXPECT_EQ(m.takeEvents(), "io-end");
        EXPECT_TRUE(m.contents().substr(block * 8192, 8192) == card_test::text(save));

        ASSERT_EQ(m.b0(0x33, handle, 0, 0), 0u);
        m.putBytes(kBuffer + 0x4000, std::vector<std::uint8_t>(8192, 0));
        captureLog("", [&] { EXPECT_EQ(m.b0(0x34, handle, kBuffer + 0x4000, 8192), 0u); });
        EXPECT_EQ(m.takeEvents(), "io-end");
        EXPECT_TRUE(m.guestBytes(kBuffer + 0x4000, 8192) == save);
        EXPECT_EQ(m.b0(0x36, handle), handle);
    }
}

// A card laid out as real cards and other tools lay it out: the file of directory frame k is bytes
// 8192k to 8192k + 8191 of the image, its title frame first.
TEST_F(FileCalls, ACardImageFromElsewhereReadsBackItsFilesBytes) {
    std::string image = card_test::text(card::blankCardImage());
    const std::string name = "BESLES-12345GAME";
    std::string entry(128, '\0');
    entry[0] = '\x51';
    entry[5] = '\x20';  // 0x2000 bytes
    entry[8] = entry[9] = '\xFF';
    entry.replace(10, name.size(), name);
    char sum = 0;
    for (std::size_t i = 0; i < 127; ++i) sum ^= entry[i];
    entry[127] = sum;
    image.replace(3 * 128, 128, entry);
    std::string file(8192, '\0');
    file.replace(0, 4, "SC\x11\x01");
    for (std::size_t i = 4; i < file.size(); ++i) file[i] = static_cast<char>(i ^ (i >> 7));
    image.replace(3 * 8192, 8192, file);
    ScratchDir::put(m.path, image);

    const std::uint32_t handle = m.open("bu00:" + name, 0);
    ASSERT_EQ(handle, 3u);
    EXPECT_EQ(m.image.slots[3].block, 3);
    EXPECT_EQ(m.image.slots[3].size, 8192);
    captureLog("", [&] { EXPECT_EQ(m.b0(0x34, handle, kBuffer, 8192), 0u); });
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_TRUE(card_test::text(m.guestBytes(kBuffer, 8192)) == file);
    // A seek reaches the same byte as the image's offset.
    ASSERT_EQ(m.b0(0x33, handle, 1000, 0), 1000u);
    captureLog("", [&] { EXPECT_EQ(m.b0(0x34, handle, kBuffer + 0x4000, 4), 0u); });
    EXPECT_EQ(card_test::text(m.guestBytes(kBuffer + 0x4000, 4)), image.substr(3 * 8192 + 1000, 4));
}

// Another session holds the card: every call of this one reports the card's error and writes
// nothing, until that session lets the card go.
TEST_F(FileCalls, WhileAnotherSessionHoldsTheCardEveryCallReportsItsError) {
    auto other = std::make_unique<psx::host::CardImage>();
    captureLog("", [&] {
        ASSERT_TRUE(other->writeFrame(1, card::fileDirectoryFrame("THEIRS", 8192)) && other->flush());
    });
    const std::string theirs = m.contents();
    m.putBytes(kBuffer, std::vector<std::uint8_t>(128, 0x3C));
    logged([&] {
        EXPECT_EQ(m.open("MINE", kCreate), kFailed);
        EXPECT_EQ(m.b0(0x4E, 0, 300, kBuffer), 1u);
        EXPECT_EQ(m.takeEvents(), "error");
        EXPECT_EQ(m.call('A', 0xAB), 1u);
        EXPECT_EQ(m.takeEvents(), "error");
        EXPECT_EQ(m.b0(0x4F, 0, 1, kBuffer + 0x400), 1u);
        EXPECT_EQ(m.takeEvents(), "error");
    });
    const std::string held = "[card:error] " + m.path.string() +
                             " is in use by another session: this one has no memory card while that one runs\n";
    const std::size_t said = log.find(held);
    ASSERT_NE(said, std::string::npos) << log;
    EXPECT_EQ(log.find(held, said + 1), std::string::npos) << "said once";
    EXPECT_TRUE(saw("[card:error] write frame 300: no card image is open (")) << log;
    EXPECT_FALSE(m.image.isOpen());
    EXPECT_TRUE(m.contents() == theirs);

    // The card is this session's once the other one is gone, with what that one saved on it.
    captureLog("", [&] { other.reset(); });
    captureLog("", [&] { EXPECT_EQ(m.open("THEIRS", 0), 3u); });
    captureLog("", [&] { EXPECT_EQ(m.b0(0x4E, 0, 300, kBuffer), 1u); });
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_EQ(m.frameOnDisk(300), std::string(128, '\x3C'));
}

// The card file changes on disk while the session runs (another tool, a copied-in backup): the
// next save goes onto the file as it now is, and keeps what the change brought.
TEST(CardFileChangedOnDisk, IsReadAgainBeforeTheNextSave) {
    namespace fs = std::filesystem;
    using Change = void (*)(const fs::path& card, const std::string& bytes);
    const struct {
        const char* how;
        Change change;
    } cases[] = {
        {"replaced by another file",
         [](const fs::path& card, const std::string& bytes) {
             const fs::path other = card.string() + ".other";
             ScratchDir::put(other, bytes);
             fs::rename(other, card);
         }},
        {"written in place, longer",
         [](const fs::path& card, const std::string& bytes) { ScratchDir::put(card, bytes + "tail"); }},
        {"written in place, the same size, at another time",
         [](const fs::path& card, const std::string& bytes) {
             const fs::file_time_type before = fs::last_write_time(card);
             std::fstream(card, std::ios::binary | std::ios::in | std::ios::out) << bytes;
             fs::last_write_time(card, before - std::chrono::hours(1));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        CardMachine m;
        ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
        m.putBytes(kBuffer, std::vector<std::uint8_t>(8192, 0xA1));
        captureLog("", [&] { ASSERT_EQ(m.b0(0x35, 3, kBuffer, 8192), 0u); });

        // Elsewhere, a second file is put on the card.
        std::string changed = m.contents();
        changed.replace(2 * 128, 128, card_test::text(card::fileDirectoryFrame("ADDED", 8192)));
        changed.replace(2 * 8192, 8192, std::string(8192, '\x2B'));
        c.change(m.path, changed);

        m.putBytes(kBuffer, std::vector<std::uint8_t>(8192, 0xB2));
        ASSERT_EQ(m.b0(0x33, 3, 0, 0), 0u);
        std::string log = captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 3, kBuffer, 8192), 0u); });
        EXPECT_EQ(m.takeEvents(), "io-end");
        EXPECT_NE(log.find("[card] " + m.path.string() +
                           " changed on disk since this session last read or wrote it: reading it again\n"),
                  std::string::npos)
            << log;
        const std::string now = m.contents();
        EXPECT_EQ(now.substr(2 * 128, 128), card_test::text(card::fileDirectoryFrame("ADDED", 8192)));
        EXPECT_TRUE(now.substr(2 * 8192, 8192) == std::string(8192, '\x2B'));
        EXPECT_TRUE(now.substr(8192, 8192) == std::string(8192, '\xB2'));
        EXPECT_EQ(m.open("ADDED", 0), 4u);
    }
}

// A temporary of the card's name left behind (by a crash, or put there) neither stops a save nor
// carries it elsewhere.
TEST(CardStaleTemporary, NeitherStopsNorDivertsASave) {
    namespace fs = std::filesystem;
    const struct {
        const char* what;
        void (*put)(const fs::path& temporary, const fs::path& elsewhere);
    } cases[] = {
        {"a directory", [](const fs::path& temporary, const fs::path&) { fs::create_directory(temporary); }},
        {"a link to another file",
         [](const fs::path& temporary, const fs::path& elsewhere) { fs::create_symlink(elsewhere, temporary); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CardMachine m;
        ASSERT_EQ(m.open("SAVE0", kCreate), 3u);
        const fs::path elsewhere = m.dir / "elsewhere";
        ScratchDir::put(elsewhere, "not a card");
        c.put(m.path.string() + ".tmp", elsewhere);
        m.putBytes(kBuffer, std::vector<std::uint8_t>(8192, 0x6D));
        captureLog("", [&] { EXPECT_EQ(m.b0(0x35, 3, kBuffer, 8192), 0u); });
        EXPECT_EQ(m.takeEvents(), "io-end");
        EXPECT_TRUE(m.contents().substr(8192, 8192) == std::string(8192, '\x6D'));
        EXPECT_EQ(ScratchDir::contents(elsewhere), "not a card");
    }
}

}  // namespace
