// The pixels the software GPU writes for one command, against what the frame record makes of the
// same command: at scale 1 the record plan writes exactly those pixels, for the entries decoded
// from the words and for the record the device's tap made of them, and every pixel lies inside
// the drawn bounds of the primitives the command was recorded as. Run over the command shapes the
// GPU tests use and over seeded random commands of every kind.

#include <gtest/gtest.h>

#include <algorithm>
#include <format>
#include <string>
#include <vector>

#include "present/plan/plan_coverage.hpp"
#include "present/record/primitive_bounds.hpp"
#include "tests/present/coverage_support.hpp"
#include "tests/present/recorded_command.hpp"

namespace {

using coverage_test::CaseGenerator;
using coverage_test::Corner;
using coverage_test::CoverageCase;
using coverage_test::DeviceRun;
using coverage_test::Kind;
using coverage_test::knownCases;
using coverage_test::Pixels;
using coverage_test::RecordedCommand;
using psx::present::RecordEntry;

std::string describe(const CoverageCase& c) {
    std::string text = c.name + ":";
    if (!c.control.empty()) text += " GP1";
    for (std::uint32_t w : c.control) text += std::format(" {:08X}", w);
    text += " state";
    for (std::uint32_t w : c.state) text += std::format(" {:08X}", w);
    text += ", command";
    const std::size_t shown = std::min<std::size_t>(c.command.size(), 24);
    for (std::size_t i = 0; i < shown; ++i) text += std::format(" {:08X}", c.command[i]);
    if (shown < c.command.size()) text += " ...";
    return text;
}

std::string pixelList(const Pixels& pixels) {
    std::string text;
    for (std::size_t i = 0; i < std::min<std::size_t>(pixels.size(), 8); ++i)
        text += std::format(" ({},{})", pixels[i] & 0x3FF, pixels[i] >> 10);
    if (pixels.size() > 8) text += std::format(" and {} more", pixels.size() - 8);
    return text;
}

// Written pixels outside the drawn bounds of every primitive entry of the command.
Pixels outsideBounds(const Pixels& written, const RecordedCommand& recorded) {
    Pixels outside;
    for (std::uint32_t index : written) {
        const std::int32_t x = static_cast<std::int32_t>(index & 0x3FF), y = static_cast<std::int32_t>(index >> 10);
        const bool inside = std::ranges::any_of(recorded.entries, [&](const RecordEntry& entry) {
            const psx::present::VramRect r = psx::present::drawnBounds(*entry.primitive());
            return x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1;
        });
        if (!inside) outside.push_back(index);
    }
    return outside;
}

// Drawn bounds are one rectangle of the positions as recorded; the device takes positions as
// 11-bit values, so a vertex moved past -1024 or 1023 by the offset draws wrapped, away from them.
bool boundsDescribeWrites(const RecordedCommand& recorded) {
    return !recorded.entries.empty() &&
           std::ranges::all_of(recorded.entries, [](const RecordEntry& entry) { return entry.primitive() != nullptr; });
}

// The pixels the plan writes at scale 1 for every entry of the record.
Pixels planCoverage(const psx::present::FrameRecord& record) {
    const std::vector<psx::present::PlanWrite> writes = psx::present::planWrites(record, 1);
    Pixels covered;
    for (std::uint32_t entry = 0; entry < record.entries.size(); ++entry) {
        const Pixels pixels = psx::present::coveredPixels(writes, entry);
        covered.insert(covered.end(), pixels.begin(), pixels.end());
    }
    std::ranges::sort(covered);
    covered.erase(std::unique(covered.begin(), covered.end()), covered.end());
    return covered;
}

Pixels minus(const Pixels& a, const Pixels& b) {
    Pixels out;
    std::ranges::set_difference(a, b, std::back_inserter(out));
    return out;
}

bool isPrimitiveCommand(const CoverageCase& c) {
    const std::uint32_t opcode = coverage_test::opcodeOf(c.command[0]);
    return opcode >= 0x20 && opcode <= 0x7F;
}

// Returns whether the command wrote anything.
bool checkCase(const CoverageCase& c) {
    const DeviceRun run = coverage_test::runOnDevice(c);
    const RecordedCommand recorded = coverage_test::recordOf(c, run);
    if (boundsDescribeWrites(recorded)) {
        const Pixels outside = outsideBounds(run.written, recorded);
        EXPECT_TRUE(outside.empty()) << describe(c) << "\nwritten outside the drawn bounds:" << pixelList(outside);
    }
    // A primitive that samples pixels drawn since the texture cache started afresh (its own
    // count) reaches the tapped record as an upload of its drawn rectangle, which also holds
    // pixels it left as they were.
    const bool captured = isPrimitiveCommand(c) && std::ranges::any_of(run.tapRecord.entries, [](const RecordEntry& e) {
        return e.kind() == psx::present::EntryKind::Upload;
    });
    const struct {
        const char* source;
        psx::present::FrameRecord record;
        bool exact;
    } records[] = {{"decoded", coverage_test::frameRecordOf(recorded), true}, {"tapped", run.tapRecord, !captured}};
    for (const auto& [source, record, exact] : records) {
        const Pixels planned = planCoverage(record);
        const Pixels missed = minus(run.written, planned), extra = minus(planned, run.written);
        EXPECT_TRUE(missed.empty() && (extra.empty() || !exact))
            << describe(c) << "\nthe " << source << " record's plan: written but not planned:" << pixelList(missed)
            << "\nplanned but not written:" << pixelList(extra);
    }
    return !run.written.empty();
}

// The harness itself: every pixel a command writes is found, whatever it writes there (a
// fill's colour, a blend, a texel) and whatever texture it reads.
TEST(RecordCoverage, TheDeviceRunFindsEveryWrittenPixel) {
    const struct {
        const char* name;
        std::size_t written;
    } rows[] = {
        {"whole-VRAM rectangle", 1023 * 511},
        {"flipped 8-bit sprite", 256},
        {"1x1 raw sprite", 1},
        {"8x8 semi-transparent tile", 5 * 3},
        {"fill across the right edge", 32 * 4},
        {"fill of width 0", 0},
        {"copy onto itself shifted", 512},
        {"copy past both edges", 800},
        {"upload at the corner", 4},
        {"rectangle in a clipped area", 21 * 21},
    };
    const std::vector<CoverageCase> cases = knownCases();
    for (const auto& row : rows) {
        const auto c = std::ranges::find(cases, std::string(row.name), &CoverageCase::name);
        ASSERT_NE(c, cases.end()) << row.name;
        EXPECT_EQ(coverage_test::runOnDevice(*c).written.size(), row.written) << row.name;
    }
}

TEST(RecordCoverage, TheCommandShapesOfTheGpuTests) {
    for (const CoverageCase& c : knownCases()) checkCase(c);
}

// The device wraps a line's or polygon's columns at 11 bits: a one-pixel line at x -1287 (its
// position word plus the offset) is written at column 761, where its drawn bounds must hold it.
TEST(RecordCoverage, DrawnBoundsOfAPositionPastMinus1024) {
    const CoverageCase c{"wrapped line",
                         {coverage_test::area(0xE3, 740, 0), coverage_test::area(0xE4, 807, 45),
                          coverage_test::offset(-435, -447)},
                         {0x52AB8083, 0x01CC04AC, 0x00B761B1, 0x01CC04AC}};
    const DeviceRun run = coverage_test::runOnDevice(c);
    ASSERT_EQ(run.written, Pixels{(13u << 10) | 761});
    EXPECT_TRUE(outsideBounds(run.written, coverage_test::recordOf(c, run)).empty());
    checkCase(c);
}

// A textured primitive that samples pixels drawn since the texture cache started afresh (here
// its own) is replaced in the tapped record by an upload of its drawn bounds. This quad's drawn
// half lies at x -1162 to -244, which the device draws wrapped, at columns 886 to 1017: the
// upload must hold those columns.
TEST(RecordCoverage, CaptureOfAPrimitiveDrawnWrapped) {
    checkCase({"wrapped textured quad", {0xE302F70C, 0xE404FBF9, 0xE502D712, 0xE1000248, 0xE2000000},
               {0x2C69A725, 0x00E403FB, 0x71792A08, 0x00D607FA, 0x015AAAE4, 0x00BA0487, 0x0000C8BD, 0x00E90464,
                0x00004B0F}});
}

class RandomRecordCoverage : public ::testing::TestWithParam<Kind> {};

TEST_P(RandomRecordCoverage, SeededCommandsNearTheEdges) {
    CaseGenerator generator(0xC0FE0000u + static_cast<std::uint32_t>(GetParam()));
    constexpr int kCases = 400;
    int drawing = 0;
    for (int i = 0; i < kCases && !HasFailure(); ++i) drawing += checkCase(generator.next(GetParam())) ? 1 : 0;
    // Refused and clipped-away commands compare empty sets; a good share of the rest must draw.
    if (!HasFailure()) EXPECT_GE(drawing, kCases / 5);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, RandomRecordCoverage, ::testing::ValuesIn(coverage_test::kKinds),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             return std::string(coverage_test::kindName(info.param));
                         });

}  // namespace
