/*
 * Pins down how debug settings written as text become typed values, from the registered names and
 * defaults, through the text parsers, to the accessors that gather knobs into schedules and
 * configs. The parser tests pass in a plain string or a local knob set at the Runtime layer. The
 * accessor tests override a registered knob with a RuntimeKnob and call the accessor without
 * arguments, so the override has to be in place before the call. Where refusals are logged, stderr
 * is captured around the one call and compared line by line, so an extra or missing message fails
 * the test as a wrong value would.
 */
#include "config/debug_knobs.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/debug_knob_parsers.hpp"
#include "support/cvar_registry.hpp"
#include "tests/config/knob_test_support.hpp"

namespace psx::config {
// Found by argument-dependent lookup from the comparisons of poke lists.
bool operator==(const GuestPoke& a, const GuestPoke& b) {
    // The width takes part too, so a poke that falls back to the wrong default width differs even
    // when address and value agree.
    return a.address == b.address && a.value == b.value && a.width == b.width;
}
}  // namespace psx::config

namespace {

using knob_test::logged_lines;
using knob_test::RuntimeKnob;
using testing::ElementsAre;
using vantor::cvar::Layer;
using vantor::cvar::Var;
namespace config = psx::config;

TEST(DebugKnobs, TableOfNamesAndDefaults) {
    struct Row {
        const char* name;
        const char* default_text;
    } rows[] = {
        {"TANDREL_CW", ""}, {"TANDREL_CW_MAX", "64"}, {"TANDREL_CW_GPR", "false"}, {"TANDREL_CW_BT", "false"},
        {"TANDREL_SNAP_AT", ""}, {"TANDREL_SNAP_EVERY", "0"}, {"TANDREL_SNAP_MAX", "8"},
        {"TANDREL_FPS60_DUMP_FROM", "0"}, {"TANDREL_PRESENT_SHOT_AT", ""}, {"TANDREL_GPU_DUMP", ""},
        {"TANDREL_SHOT_AT", ""}, {"TANDREL_SCENEDUMP", "-1"}, {"TANDREL_GPU_DEBUG", "false"},
        {"TANDREL_PRESENT_SINK", ""}, {"TANDREL_FMV_FPS", ""}, {"TANDREL_FMV_MAXFRAMES", "0"},
        {"TANDREL_FMV_DCONLY", "false"}, {"TANDREL_FMV_DUMPCODES", "false"}, {"TANDREL_WAV", ""},
        {"TANDREL_SPUBT", ""}, {"TANDREL_GUEST_POKE", ""}, {"TANDREL_FORCE_BUTTONS", ""},
        {"TANDREL_FORCE_HOLD", ""}, {"TANDREL_FORCE_HOLD_AT", "0"}, {"TANDREL_FORCE_STOP_AT", "-1"},
        {"TANDREL_PAD_SHOT_AT", ""}, {"TANDREL_PAD_DUMP_AT", ""}, {"TANDREL_PAD_NOPAD", "false"},
        {"TANDREL_MEMCENSUS", "false"}, {"TANDREL_MEMCENSUS_OUT", ""}, {"TANDREL_PIXTRACE", ""},
    };
    for (const Row& row : rows) {
        const vantor::cvar::VarBase* knob = vantor::cvar::find(row.name);
        // Ends the whole test at the first unregistered name, because the checks below dereference
        // the pointer.
        ASSERT_NE(knob, nullptr) << row.name;
        // Defaults are compared as text whatever the knob's type, so a flag reads "false" and a
        // number "0".
        EXPECT_EQ(knob->text(Layer::Default), row.default_text) << row.name;
        // Run-only knobs stay out of the settings file, so a debug switch set for one run is not
        // carried into the next.
        EXPECT_TRUE(knob->runOnly()) << row.name;
        // Not every variable is spelled like its environment name ("fullscreen" answers to
        // TANDREL_FULLSCREEN), so the match is checked for each debug knob.
        EXPECT_EQ(knob->envName(), row.name);
    }
}

// Each number picks its base by its prefix: 0x10 is 16, 20 is decimal and 030 is octal, hence 24.
// Commas and blanks both separate and empty parts vanish, so "7,,7" gives two sevens, duplicate
// kept. One bad entry drops the whole list: "12,x" gives no frames rather than {12}. "08" fails
// because 8 is no octal digit, and 4294967296 is one past the 32-bit maximum.
TEST(FrameList, ListsOrNothingWithOneError) {
    struct Case {
        const char* text;
        std::vector<std::uint32_t> frames;
        bool refused;
    } cases[] = {
        {"0x10, 20 030", {16, 20, 24}, false},
        {"", {}, false},
        {" \t", {}, false},
        {"7,,7", {7, 7}, false},
        {"12,x", {}, true},
        {"08", {}, true},
        {"4294967296", {}, true},
        {"-1", {}, true},
    };
    for (const Case& c : cases) {
        // The error message quotes the knob's own name, so this local knob has to carry the name
        // expected below.
        Var<std::string> knob("TANDREL_SHOT_AT", {}, "");
        knob.set(Layer::Runtime, c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(config::frame_list(knob), c.frames) << c.text;
        const std::vector<std::string> lines = logged_lines(testing::internal::GetCapturedStderr());
        if (c.refused) {
            EXPECT_THAT(lines, ElementsAre("[cfg:error] TANDREL_SHOT_AT='" + std::string(c.text) +
                                           "' is not a list of frame numbers; nothing is scheduled"));
        } else {
            // ElementsAre() without arguments matches only an empty list: blank text means no
            // schedule and is not reported as a mistake.
            EXPECT_THAT(lines, ElementsAre()) << c.text;
        }
    }
}

// Digits are hex with or without a prefix, so "4000" is 0x4000 and not decimal 4000. "10000" is
// 0x10000, one past sixteen bits, and is refused rather than cut down to 0. Inner blanks, a sign
// and a bare "0x" are refused as well.
TEST(HexPadMask, BelowSixteenBitsOrRefused) {
    struct Case {
        const char* text;
        std::optional<std::uint16_t> mask;
        bool refused;
    } cases[] = {
        {"", std::nullopt, false},
        {"0x4000", 0x4000, false},
        {"4000", 0x4000, false},
        {"FFFF", 0xFFFF, false},
        {"0", 0, false},
        {"10000", std::nullopt, true},
        {"0x", std::nullopt, true},
        {"12 34", std::nullopt, true},
        {"-1", std::nullopt, true},
        {"100000000", std::nullopt, true},
    };
    for (const Case& c : cases) {
        Var<std::string> knob("TANDREL_FORCE_BUTTONS", {}, "");
        knob.set(Layer::Runtime, c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(config::hex_pad_mask(knob), c.mask) << c.text;
        const std::vector<std::string> lines = logged_lines(testing::internal::GetCapturedStderr());
        // Empty and refused text both give nullopt, so only the log line tells them apart. "0" is
        // neither: it is a real mask with no bit set.
        if (c.refused) {
            EXPECT_THAT(lines, ElementsAre("[cfg:error] TANDREL_FORCE_BUTTONS='" + std::string(c.text) +
                                           "' is not a hex pad mask; ignored"));
        } else {
            EXPECT_THAT(lines, ElementsAre()) << c.text;
        }
    }
}

// An entry is address:value with an optional width, the first two in hex and the width 1 when left
// out, so "80010004:ff" becomes {0x80010004, 0xFF, 1}. A width of 3 in the second entry refuses
// the first one too, so a list is never half applied.
TEST(GuestPokes, WholeListOrNothing) {
    using Pokes = std::vector<config::GuestPoke>;
    struct Case {
        const char* text;
        std::optional<Pokes> pokes;
    } cases[] = {
        {"", Pokes{}},
        {",,", Pokes{}},
        {"80010000:1:2,80010004:ff", Pokes{{0x80010000, 1, 2}, {0x80010004, 0xFF, 1}}},
        {"80010000:1:2,80010004:ff:3", std::nullopt},
        {"0x1F800000:0xDEADBEEF:4", Pokes{{0x1F800000, 0xDEADBEEF, 4}}},
        {"10::20:", Pokes{{0x10, 0x20, 1}}},  // empty parts are skipped
        {"10:20:04", Pokes{{0x10, 0x20, 4}}},  // the width is decimal
        {"10:20:0x4", std::nullopt},
        {"10:20:0", std::nullopt},
        {"10", std::nullopt},
        {"10:20:1:1", std::nullopt},
        {"10:100000000", std::nullopt},
        {"10:20, 30:40", std::nullopt},  // no blanks
    };
    // Compared as optionals, which keeps an empty list (accepted, nothing to poke) apart from
    // nullopt (refused).
    for (const Case& c : cases) EXPECT_EQ(config::parse_guest_pokes(c.text), c.pokes) << c.text;
}

// With the split at the first comma, "1,2,3" leaves "2,3" as the upper bound, which is not a
// number, so the text is refused. A blank after the comma is refused as well, unlike in frame
// lists.
TEST(StoreWatchRange, TwoHexNumbersAroundTheFirstComma) {
    struct Case {
        const char* text;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> range;
    } cases[] = {
        {"80010000,8001ffff", std::pair{0x80010000u, 0x8001FFFFu}},
        {"0x80010000,0X80010010", std::pair{0x80010000u, 0x80010010u}},
        {"80010000, 8001ffff", std::nullopt},
        {"80010000", std::nullopt},
        {"", std::nullopt},
        {"1,2,3", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<config::StoreWatchRange> range = config::parse_store_watch_range(c.text);
        // Past this check both sides hold a value or neither does, so c.range can be dereferenced
        // wherever range is set.
        ASSERT_EQ(range.has_value(), c.range.has_value()) << c.text;
        if (range) {
            EXPECT_EQ(range->lo, c.range->first) << c.text;
            EXPECT_EQ(range->hi, c.range->second) << c.text;
        }
    }
}

TEST(DebugKnobAccessors, StoreWatchConfig) {
    RuntimeKnob range("TANDREL_CW", "80010000,8001ffff");
    RuntimeKnob registers("TANDREL_CW_GPR", "1");
    RuntimeKnob backtrace("TANDREL_CW_BT", "on");
    {
        // The inner block ends this override before the same knob is overridden again with 10.
        RuntimeKnob max("TANDREL_CW_MAX", "-3");
        const config::StoreWatchConfig watch = config::store_watch_config();
        EXPECT_EQ(watch.rangeText, "80010000,8001ffff");
        ASSERT_TRUE(watch.range.has_value());
        EXPECT_EQ(watch.range->lo, 0x80010000u);
        EXPECT_EQ(watch.range->hi, 0x8001FFFFu);
        // The negative limit is raised to 0; a plain conversion of -3 to unsigned would give a
        // huge limit instead.
        EXPECT_EQ(watch.maxStores, 0u);  // no limit
        EXPECT_TRUE(watch.registers);
        EXPECT_TRUE(watch.backtrace);
    }
    RuntimeKnob max("TANDREL_CW_MAX", "10");
    // Overrides TANDREL_CW a second time while the first override is still in scope, and the later
    // text wins. Being declared later, it is also destroyed first.
    RuntimeKnob bad_range("TANDREL_CW", "8001,zz");
    const config::StoreWatchConfig watch = config::store_watch_config();
    EXPECT_EQ(watch.rangeText, "8001,zz");  // kept for the store watch's own report
    EXPECT_FALSE(watch.range.has_value());
    EXPECT_EQ(watch.maxStores, 10u);
}

TEST(DebugKnobAccessors, SnapshotSchedule) {
    {
        // These are the default texts from the table, set explicitly at the Runtime layer so that
        // an environment variable of the test process cannot change the outcome.
        RuntimeKnob at("TANDREL_SNAP_AT", "");
        RuntimeKnob every("TANDREL_SNAP_EVERY", "0");
        RuntimeKnob max("TANDREL_SNAP_MAX", "8");
        const config::SnapshotSchedule schedule = config::snapshot_schedule();
        EXPECT_THAT(schedule.frames, ElementsAre());
        EXPECT_EQ(schedule.every, 0u);
        EXPECT_EQ(schedule.max, 8u);
    }
    RuntimeKnob at("TANDREL_SNAP_AT", "5 0x10");
    RuntimeKnob every("TANDREL_SNAP_EVERY", "30");
    RuntimeKnob max("TANDREL_SNAP_MAX", "-1");
    const config::SnapshotSchedule schedule = config::snapshot_schedule();
    EXPECT_THAT(schedule.frames, ElementsAre(5u, 16u));
    EXPECT_EQ(schedule.every, 30u);
    // A negative maximum ends as 0, as the store watch's limit does.
    EXPECT_EQ(schedule.max, 0u);
}

TEST(DebugKnobAccessors, ForcedButtons) {
    {
        RuntimeKnob buttons("TANDREL_FORCE_BUTTONS", "0x4000");
        RuntimeKnob hold("TANDREL_FORCE_HOLD", "10000");
        RuntimeKnob hold_at("TANDREL_FORCE_HOLD_AT", "-5");
        RuntimeKnob stop_at("TANDREL_FORCE_STOP_AT", "-1");
        // Both masks are read within one capture, so the single expected line also shows that the
        // valid TANDREL_FORCE_BUTTONS is accepted silently and survives its neighbour's refusal.
        testing::internal::CaptureStderr();
        const psx::host::ForcedButtons forced = config::forced_buttons();
        EXPECT_THAT(logged_lines(testing::internal::GetCapturedStderr()),
                    ElementsAre("[cfg:error] TANDREL_FORCE_HOLD='10000' is not a hex pad mask; ignored"));
        EXPECT_EQ(forced.forceButtons, 0x4000);
        EXPECT_EQ(forced.forceHold, std::nullopt);
        // A negative start is raised to 0, while stopAt keeps its -1, which stays distinct from
        // stopping at frame 0.
        EXPECT_EQ(forced.holdAt, 0);
        EXPECT_EQ(forced.stopAt, -1);
    }
    RuntimeKnob buttons("TANDREL_FORCE_BUTTONS", "");
    RuntimeKnob hold("TANDREL_FORCE_HOLD", "bfff");
    RuntimeKnob hold_at("TANDREL_FORCE_HOLD_AT", "7");
    RuntimeKnob stop_at("TANDREL_FORCE_STOP_AT", "300");
    const psx::host::ForcedButtons forced = config::forced_buttons();
    // Empty text leaves the mask unset, which differs from a mask of 0.
    EXPECT_EQ(forced.forceButtons, std::nullopt);
    EXPECT_EQ(forced.forceHold, 0xBFFF);
    EXPECT_EQ(forced.holdAt, 7);
    EXPECT_EQ(forced.stopAt, 300);
}

// The refusal here is worded unlike the pad masks': the tag is "[config:error]" and the value
// stands without quotes, so the expected strings of the two tests are not interchangeable.
TEST(DebugKnobAccessors, SpuTraceRegisterReportsOnConfig) {
    struct Case {
        const char* text;
        std::optional<std::uint32_t> offset;
        bool refused;
    } cases[] = {
        {"", std::nullopt, false},
        {"1A8", 0x1A8, false},
        {"0x1a8", 0x1A8, false},
        {"FFFFFFFF", 0xFFFFFFFF, false},  // no range check beyond 32 bits
        {"xyz", std::nullopt, true},
        {"100000000", std::nullopt, true},
    };
    for (const Case& c : cases) {
        RuntimeKnob knob("TANDREL_SPUBT", c.text);
        testing::internal::CaptureStderr();
        EXPECT_EQ(config::spu_trace_register(), c.offset) << c.text;
        const std::vector<std::string> lines = logged_lines(testing::internal::GetCapturedStderr());
        if (c.refused) {
            EXPECT_THAT(lines, ElementsAre("[config:error] TANDREL_SPUBT=" + std::string(c.text) +
                                           " is not a hex SPU register offset; ignored"));
        } else {
            EXPECT_THAT(lines, ElementsAre()) << c.text;
        }
    }
}

// The width 3 refuses the list, yet its text comes back unchanged, so a caller can still show what
// was typed.
TEST(DebugKnobAccessors, GuestPokesKeepTheRawText) {
    RuntimeKnob knob("TANDREL_GUEST_POKE", "80010000:1:2,80010004:ff:3");
    EXPECT_EQ(config::guest_pokes(), std::nullopt);
    EXPECT_EQ(config::guest_poke_text(), "80010000:1:2,80010004:ff:3");
}

// Each accessor reads its own knob: every knob gets a value that no other row uses.
TEST(DebugKnobAccessors, EachAccessorReadsItsOwnKnob) {
    struct FrameRow {
        const char* name;
        std::vector<std::uint32_t> (*accessor)();
    } frames[] = {
        {"TANDREL_PRESENT_SHOT_AT", config::present_shot_frames},
        {"TANDREL_SHOT_AT", config::shot_frames},
        {"TANDREL_PAD_SHOT_AT", config::pad_shot_frames},
        {"TANDREL_PAD_DUMP_AT", config::pad_dump_frames},
    };
    // The rows get 100 to 103, so an accessor wired to another row's knob misses its number. The
    // third row sets "102,1" and expects {102, 1}, which also shows that frames keep the order
    // given instead of being sorted.
    std::uint32_t frame = 100;
    for (const FrameRow& row : frames) {
        RuntimeKnob knob(row.name, std::to_string(frame) + ",1");
        EXPECT_THAT(row.accessor(), ElementsAre(frame, 1u)) << row.name;
        ++frame;
    }

    const knob_test::AccessorRow<std::string> texts[] = {
        {"TANDREL_GPU_DUMP", config::gpu_dump_spec},
        {"TANDREL_PRESENT_SINK", config::present_sink_text},
        {"TANDREL_WAV", config::wav_path},
        {"TANDREL_MEMCENSUS_OUT", config::memcensus_out},
        {"TANDREL_GUEST_POKE", config::guest_poke_text},
        {"TANDREL_PIXTRACE", config::pixel_trace_text},
    };
    knob_test::expect_texts_pass_through(texts);

    // The rows are signed because TANDREL_SCENEDUMP defaults to -1, which an unsigned type could
    // not hold.
    const knob_test::AccessorRow<std::int32_t> numbers[] = {
        {"TANDREL_FPS60_DUMP_FROM", config::fps60_dump_from},
        {"TANDREL_SCENEDUMP", config::scene_dump_frame},
    };
    knob_test::expect_numbers_pass_through(numbers);

    const knob_test::AccessorRow<bool> flags[] = {
        {"TANDREL_GPU_DEBUG", config::gpu_debug},
        {"TANDREL_FMV_DCONLY", config::fmv_dc_only},
        {"TANDREL_PAD_NOPAD", config::pad_nopad},
        {"TANDREL_MEMCENSUS", config::memcensus},
    };
    knob_test::expect_flags_pass_through(flags);
}

}  // namespace
