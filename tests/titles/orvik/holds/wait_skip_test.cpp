// The fade-out loop's wait, counted in s0 of the suspended call, on both titles' tables: a wait
// that only covers a load ends without a press, any other ends with one.

#include "titles/orvik/holds/wait_skip.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "machine/core.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/titles/orvik/holds/hold_fixtures.hpp"
#include "titles/orvik2/facts.hpp"
#include "titles/orvik3/facts.hpp"

namespace {

using holds_test::FakeHeldCall;
using machine_test::captureLog;

constexpr std::uint32_t kS0 = 16;

struct WaitCase {
    const char* what;
    const orvik::BootPrefixDescription* tables;
    std::uint32_t resume;
    std::int32_t state, subState;
    std::uint32_t kindWord;
    std::int32_t kind;
    std::int32_t s0;
    bool pressed;
    std::int32_t expected;
    const char* line;  // empty when nothing is skipped
};

TEST(WaitSkip, TheFadeOutLoopEndsForALoadOrAPress) {
    const orvik::BootPrefixDescription* two = &orvik2::facts::kBootPrefix;
    const orvik::BootPrefixDescription* three = &orvik3::facts::kBootPrefix;
    const WaitCase cases[] = {
        {"title 2, a press", two, 0x8004D918, 6, 0, 0x800698F4, 0, 0, true, 14,
         "Start/Cross ends the fade-out loop: 0 -> 14"},
        {"title 2, a covered load", two, 0x8004D918, 5, 2, 0x800698F4, 5, 1, false, 13,
         "a load's the fade-out loop: 1 -> 13"},
        {"title 2, a covered load named by its triple", two, 0x8004D918, 5, 2, 0x800698F4, 17, 1, false, 13,
         "a load's the fade-out loop: 1 -> 13"},
        {"title 2, another sub-state", two, 0x8004D918, 5, 3, 0x800698F4, 5, 1, false, 1, ""},
        {"title 2, a kind not covered", two, 0x8004D918, 5, 2, 0x800698F4, 1, 1, false, 1, ""},
        {"title 3, a covered load", three, 0x80020270, 5, 3, 0x8006FBCC, 4, 0, false, 14,
         "a load's the fade-out loop: 0 -> 14"},
        {"title 3, a press", three, 0x80020270, 0, 0, 0x8006FBCC, 0, 3, true, 13,
         "Start/Cross ends the fade-out loop: 3 -> 13"},
        {"title 3 at title 2's site", three, 0x8004D918, 0, 0, 0x8006FBCC, 0, 0, true, 0, ""},
        {"a wait within its hold", two, 0x8004D918, 0, 0, 0x800698F4, 0, 13, true, 13, ""},
        {"a wait past its target", two, 0x8004D918, 0, 0, 0x800698F4, 0, 20, true, 20, ""},
    };
    for (const WaitCase& c : cases) {
        SCOPED_TRACE(c.what);
        holds_test::GuestRam ram;
        const orvik::TransitionRecord& record = c.tables->transitions;
        ram.set(record.gameStateWord, c.state);
        ram.set(record.subStateWord, c.subState);
        ram.set(c.kindWord, c.kind);
        FakeHeldCall call;
        call.resume = c.resume;
        call.registers[kS0] = static_cast<std::uint32_t>(c.s0);
        const std::string log = captureLog("", [&] { orvik::skipWait(ram.core, record, call, c.pressed); });
        EXPECT_EQ(call.registers[kS0], static_cast<std::uint32_t>(c.expected));
        if (*c.line != '\0') EXPECT_THAT(log, testing::HasSubstr(c.line));
        else EXPECT_EQ(log, "");
    }
}

}  // namespace
