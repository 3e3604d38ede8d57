// The logo holds of the boot prefix on both titles' tables, over guest RAM and a suspended call
// laid out by the test: where the hold's start goes, and how a press is kept for the next hold.

#include "titles/orvik/holds/logo_hold_skip.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <format>
#include <string>

#include "machine/core.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/titles/orvik/holds/hold_fixtures.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik3/facts.hpp"

namespace {

using holds_test::FakeHeldCall;
using holds_test::GuestRam;
using machine_test::captureLog;
using machine_test::countOf;
using testing::HasSubstr;

constexpr std::uint32_t kUntouched = 0xA5A5A5A5;
constexpr std::uint32_t kNoHold = 0x80012340;

struct Title {
    const char* name;
    const orvik::BootPrefixDescription* tables;
    std::uint32_t firstHold, secondHold;
    std::int32_t firstLength, secondLength;
};

const Title kTitles[] = {
    {"title 2 keeps the start in a word", &orvik2::facts::kBootPrefix, 0x8007750C, 0x800776A4, 164, 60},
    {"title 3 keeps the start in s5", &orvik3::facts::kBootPrefix, 0x80074FD8, 0x800750B4, 164, 60},
};

class LogoHold {
public:
    explicit LogoHold(const Title& title) : record(title.tables->logoHolds), skip(record) {
        setStart(kUntouched);
        ram.set(record.fieldCounterWord, 1000);
    }

    std::uint32_t start() {
        return record.startWord != 0 ? ram.core.read32(record.startWord) : call.registers[record.startRegister];
    }
    void setStart(std::uint32_t value) {
        if (record.startWord != 0) ram.core.write32(record.startWord, value, psx::InvalidationSource::Debugger);
        else call.registers[record.startRegister] = value;
    }
    void field(std::uint32_t resume, bool pressed) {
        call.resume = resume;
        skip.afterBootField(ram.core, call, pressed);
    }

    GuestRam ram;
    FakeHeldCall call;
    orvik::LogoHoldRecord record;
    orvik::LogoHoldSkip skip;
};

TEST(LogoHoldSkip, APressAtAHoldMovesItsStartBackByTheHoldLength) {
    for (const Title& title : kTitles) {
        SCOPED_TRACE(title.name);
        LogoHold hold(title);
        std::string log = captureLog("", [&] { hold.field(title.firstHold, false); });
        EXPECT_EQ(hold.start(), kUntouched) << "no press, no skip";
        EXPECT_EQ(log, "");

        log = captureLog("", [&] { hold.field(title.firstHold, true); });
        EXPECT_EQ(hold.start(), static_cast<std::uint32_t>(1000 - title.firstLength));
        EXPECT_THAT(log, HasSubstr(std::format("Start/Cross ends the logo hold at 0x{:08X}", title.firstHold)));

        // The counter's own value decides, wrapping as the guest's subtraction does.
        hold.ram.set(hold.record.fieldCounterWord, 10);
        hold.field(title.secondHold, true);
        EXPECT_EQ(hold.start(), static_cast<std::uint32_t>(10 - title.secondLength));
    }
}

TEST(LogoHoldSkip, APressOutsideEveryHoldEndsTheNextHoldReachedOnly) {
    for (const Title& title : kTitles) {
        SCOPED_TRACE(title.name);
        LogoHold hold(title);
        const std::string log = captureLog("", [&] {
            hold.field(kNoHold, true);
            hold.field(kNoHold, false);
            EXPECT_EQ(hold.start(), kUntouched);
            hold.field(title.firstHold, false);
            EXPECT_EQ(hold.start(), static_cast<std::uint32_t>(1000 - title.firstLength)) << "the kept press";

            hold.setStart(kUntouched);
            hold.field(title.firstHold, false);
            hold.field(title.secondHold, false);
            EXPECT_EQ(hold.start(), kUntouched) << "the press was used up";
        });
        EXPECT_EQ(countOf(log, "Start/Cross ends the logo hold"), 1u);
    }
}

}  // namespace
