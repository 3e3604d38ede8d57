// The raw frame calls and the card library's calls, which answer 1 and tell the guest through
// the card events whether the card did what it asked; the call statistics; the card device.

#include <gtest/gtest.h>

#include "tests/host/card_test_machine.hpp"

namespace {

using card_test::captureLog;
using card_test::CardMachine;
using card_test::filledFrame;
using card_test::kBuffer;
namespace card = psx::host::card;

TEST(CardFrameCalls, AFrameWrittenByTheGuestReadsBack) {
    CardMachine m;
    std::vector<std::uint8_t> data(128);
    // The bytes run from 255 down to 128, so no two in the frame are equal and a shifted or
    // reordered byte shows up in the comparisons.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(255 - i);
    m.putBytes(kBuffer, data);
    // Frame 300 is logged as a1=12C, since the call line prints its arguments in hex while the
    // frame line prints decimal. The 7 in a0 changes nothing about where the frame lands.
    std::string log = captureLog("card", [&] { EXPECT_EQ(m.b0(0x4E, 7, 300, kBuffer), 1u); });
    EXPECT_NE(log.find("[card] B0:0x4E(a0=7 a1=12C a2=80050000)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("[card] write frame 300 <- 0x80050000\n"), std::string::npos) << log;
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_EQ(m.frameOnDisk(300), card_test::text(data));

    // The read goes 0x400 past the source buffer, which still holds the same bytes; reading back
    // onto kBuffer would pass even if nothing had been copied.
    log = captureLog("card", [&] { EXPECT_EQ(m.b0(0x4F, 0, 300, kBuffer + 0x400), 1u); });
    EXPECT_NE(log.find("[card] read  frame 300 -> 0x80050400\n"), std::string::npos) << log;
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_EQ(m.guestBytes(kBuffer + 0x400, 128), data);

    // A source address of 0 is a probe: it answers 1 and ends in io-end like a real write, but
    // frame 301 must stay all zeros.
    log = captureLog("card", [&] { EXPECT_EQ(m.b0(0x4E, 0, 301, 0), 1u); });
    EXPECT_NE(log.find("[card] write frame 301 <- (probe, no source)\n"), std::string::npos) << log;
    EXPECT_EQ(m.takeEvents(), "io-end");
    EXPECT_EQ(m.frame(301), card::Frame{});
}

// The guest believes a save when it sees the I/O-end event: a frame the card did not move gets the
// error event instead, and so do the card library's calls while the card file cannot be opened.
TEST(CardFrameCalls, AFrameTheCardDidNotMoveEndsInTheErrorEvent) {
    CardMachine m;
    // The nonzero fill shows that a failed read clears the guest's 128 bytes instead of leaving
    // old data there.
    m.putBytes(kBuffer, std::vector<std::uint8_t>(128, 0x55));
    std::string log = captureLog("card", [&] { EXPECT_EQ(m.b0(0x4F, 0, 2000, kBuffer), 1u); });
    EXPECT_EQ(m.guestBytes(kBuffer, 128), std::vector<std::uint8_t>(128, 0));
    EXPECT_NE(log.find("[card] read  frame 2000 -> 0x80050000 — BACKEND DID NOT MOVE THE FRAME"), std::string::npos)
        << log;
    EXPECT_EQ(m.takeEvents(), "error");

    m.putBytes(kBuffer, std::vector<std::uint8_t>(128, 0x66));
    // Sixteen blocks of 64 frames give frames 0 to 1023, so 1024 is the first number past the end,
    // where an off-by-one in the bounds check would show.
    log = captureLog("card", [&] { EXPECT_EQ(m.b0(0x4E, 0, 1024, kBuffer), 1u); });
    EXPECT_NE(log.find("[card] write frame 1024 <- 0x80050000 — BACKEND DID NOT MOVE THE FRAME"), std::string::npos)
        << log;
    EXPECT_EQ(m.takeEvents(), "error");
}

TEST(CardFrameCalls, WithoutACardFileEveryCardCallEndsInTheErrorEvent) {
    CardMachine m;
    // A directory at the card's path makes opening it as a file fail. It can be put there after
    // the machine is built because the card file is not touched until a call needs it.
    std::filesystem::create_directory(m.path);
    // For the B calls a1 is the frame and a2 the guest buffer, with a2=0 making the write a probe;
    // even that needs a card that opens.
    struct Case {
        char vector;
        std::uint8_t number;
        std::uint32_t a1, a2;
    } cases[] = {{'B', 0x4E, 5, kBuffer}, {'B', 0x4E, 5, 0}, {'B', 0x4F, 5, kBuffer}, {'A', 0xAB, 0, 0}, {'A', 0xAC, 0, 0}};
    for (const Case& c : cases) {
        captureLog("", [&] { EXPECT_EQ(m.call(c.vector, c.number, 0, c.a1, c.a2), 1u); });
        EXPECT_EQ(m.takeEvents(), "error") << c.vector << "0:" << int(c.number) << " a2=" << c.a2;
    }
    // The same machine goes on: a failed open must not be remembered, so the same five calls
    // succeed once the path is free.
    std::filesystem::remove(m.path);
    for (const Case& c : cases) {
        captureLog("", [&] { EXPECT_EQ(m.call(c.vector, c.number, 0, c.a1, c.a2), 1u); });
        EXPECT_EQ(m.takeEvents(), "io-end") << c.vector << "0:" << int(c.number) << " a2=" << c.a2;
    }
}

TEST(CardFrameCalls, TheCardLibrarysOtherCallsAnswerAtOnce) {
    CardMachine m;
    struct Case {
        char vector;
        std::uint8_t number;
        // The expected answer and event are separate columns because they vary independently: 0x50
        // answers 0 and 0x5C answers 1, yet neither raises an event.
        std::uint32_t v0;
        const char* events;
    } cases[] = {{'B', 0x4C, 1, "io-end"}, {'B', 0x50, 0, "none"}, {'B', 0x5C, 1, "none"},
                 {'A', 0xAB, 1, "io-end"}, {'A', 0xAC, 1, "io-end"}};
    for (const Case& c : cases) {
        const std::string log = captureLog("card", [&] { EXPECT_EQ(m.call(c.vector, c.number, 1, 2, 3), c.v0); });
        EXPECT_EQ(m.takeEvents(), c.events) << int(c.number);
        EXPECT_NE(log.find(std::format("[card] {}0:0x{:02X}(a0=1 a1=2 a2=3)\n", c.vector, c.number)),
                  std::string::npos)
            << log;
        EXPECT_NE(log.find(std::format("[card] {}0:0x{:02X} handled\n", c.vector, c.number)), std::string::npos) << log;
    }
}

TEST(CardFrameCalls, OtherNumbersAreCountedAsUnhandledAndLeaveTheGuestAlone) {
    CardMachine m;
    // A marker value in the result register shows that a refused call does not write an answer
    // there.
    m.core.regs[psx::kRegV0] = 0x1234;
    EXPECT_FALSE(psx::host::bios_card_b0(m.image, 0x99, m.core));
    EXPECT_FALSE(psx::host::bios_card_a0(m.image, 0x32, m.core));
    EXPECT_EQ(m.core.regs[psx::kRegV0], 0x1234u);
    EXPECT_EQ(m.takeEvents(), "none");
    // This handled call comes after the register check because it puts its own answer in V0.
    EXPECT_TRUE(psx::host::bios_card_b0(m.image, 0x5C, m.core));
    EXPECT_EQ(m.image.stats.totalCalls, 3u);
    EXPECT_EQ(m.image.stats.totalUnhandled, 2u);
    // The summary is ordered by table and number, not by call order: 0x99 was called first but is
    // listed last.
    const std::string summary = captureLog("", [&] { m.image.stats.summary("at shutdown"); });
    EXPECT_NE(summary.find("[card] BIOS card syscalls (at shutdown): 3 call(s), 2 unhandled. called: A0:0x32=1, "
                           "B0:0x5C=1, B0:0x99=1. unhandled: A0:0x32=1, B0:0x99=1\n"),
              std::string::npos)
        << summary;
    EXPECT_FALSE(std::filesystem::exists(m.path));  // nothing of this touched the card
}

TEST(CardDevice, TheCardDeviceIsInstalledOnce) {
    CardMachine m;  // installs it
    // Looked up before the second install, so the last check can tell whether the device's entry
    // moved.
    const std::uint32_t block = m.bios.findDevice("bu");
    EXPECT_NE(block, 0u);
    captureLog("", [&] { psx::host::install_card_device(m.bios); });
    EXPECT_EQ(m.bios.deviceCount, 1u);
    EXPECT_EQ(m.bios.findDevice("bu"), block);
}

}  // namespace
