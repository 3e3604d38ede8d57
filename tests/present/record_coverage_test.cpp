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

constexpr std::uint32_t kFullArea[] = {coverage_test::area(0xE3, 0, 0), coverage_test::area(0xE4, 1023, 511)};

std::vector<std::uint32_t> withFullArea(std::initializer_list<std::uint32_t> more) {
    std::vector<std::uint32_t> state(std::begin(kFullArea), std::end(kFullArea));
    state.insert(state.end(), more);
    return state;
}

// The shapes the GPU and rasterizer tests draw, each with the state those tests give it.
std::vector<CoverageCase> knownCases() {
    using namespace coverage_test;
    const Corner triangle[] = {{300, 300, 5, 5}, {350, 308, 5, 5}, {304, 345, 5, 5}};
    const Corner shaded[] = {{10, 20, 1, 2, 0x0000FF}, {30, 25, 250, 3, 0x00FF00}, {15, 40, 4, 255, 0xFF0000}};
    const Corner column[] = {{5, 5}, {5, 9}, {5, 20}, {5, 30}};
    const Corner tooTall[] = {{5, -300}, {5, 9}, {5, 300}};
    const Corner bothFine[] = {{0, 0}, {5, 5}, {0, 511}, {1023, 10}};
    const Corner secondTooWide[] = {{0, 0}, {-550, 5}, {0, 10}, {550, 10}};
    const Corner quad[] = {{0, 0}, {40, 10, 30, 5}, {10, 50, 3, 60}, {60, 60, 90, 100}};
    const Corner wide[] = {{600, 300, 0, 0}, {700, 320, 255, 10}, {620, 400, 30, 255}};
    const Corner polyline[] = {{0, 0, 0, 0, 0xF8}, {10, 0}, {10, 5}};
    const Corner farLine[] = {{-1000, 10}, {100, 10}, {110, 10}};
    const Corner shadedPolyline[] = {{0, 0, 0, 0, 0xF8}, {8, 0, 0, 0, 0xF800}, {8, 8, 0, 0, 0xF80000}};
    const Corner diagonal[] = {{2, 3, 0, 0, 0xFFFFFF}, {9, 7, 0, 0, 0x00FF00}};
    const Corner steep[] = {{40, 10}, {37, 60}};
    const std::uint32_t modulated = 0xE1000000 | texpage(0, 0, 0, 2);
    return {
        {"flat triangle", withFullArea({}), polygonWords(0x20, triangle, 0, 0)},
        {"gouraud textured triangle", withFullArea({modulated}), polygonWords(0x34, shaded, 0x1234, texpage(0, 0, 0, 2))},
        {"one-column quad", withFullArea({}), polygonWords(0x28, column, 0, 0)},
        {"too tall triangle", withFullArea({}), polygonWords(0x20, tooTall, 0, 0)},
        {"quad of two long halves", withFullArea({}), polygonWords(0x38, bothFine, 0, 0)},
        {"quad with a too wide half", withFullArea({}), polygonWords(0x28, secondTooWide, 0, 0)},
        {"textured quad", withFullArea({}), polygonWords(0x2D, quad, 0x7F00, texpage(0, 0, 0, 0) | 8)},
        {"4-bit semi-transparent triangle", withFullArea({}), polygonWords(0x26, wide, 0x00C8, texpage(2, 1, 2, 0))},
        {"triangle in an offset area",
         {area(0xE3, 4, 2), area(0xE4, 8, 1023), offset(1, 3)}, polygonWords(0x30, shaded, 0, 0)},
        {"flat polyline", withFullArea({}), lineWords(0x48, polyline)},
        {"polyline from far left", withFullArea({}), lineWords(0x48, farLine)},
        {"gouraud polyline", withFullArea({offset(1, 2)}), lineWords(0x58, shadedPolyline)},
        {"dithered gouraud line", withFullArea({0xE1000200}), lineWords(0x50, diagonal)},
        {"steep line in a narrow area", {area(0xE3, 4, 2), area(0xE4, 8, 1023), offset(1, 3)}, lineWords(0x40, steep)},
        {"whole-VRAM rectangle", withFullArea({}), rectangleWords(0x60, {0, 0}, 0, 1023, 511)},
        {"rectangle in a clipped area", {area(0xE3, 10, 20), area(0xE4, 30, 40), offset(5, -3)},
         rectangleWords(0x60, {0, 15}, 0, 50, 50)},
        {"rectangle wrapping at 1024", withFullArea({offset(10, 0)}), rectangleWords(0x60, {1020, 4}, 0, 20, 4)},
        {"flipped 8-bit sprite", withFullArea({0xE1000000 | texpage(1, 0, 0, 1) | 3 << 12}),
         rectangleWords(0x7C, {100, 200, 0x12, 0xAB}, 0x4010, 16, 16)},
        {"1x1 raw sprite", withFullArea({0xE1000000 | texpage(0, 0, 0, 2)}),
         rectangleWords(0x6D, {0, 200}, 0x10, 1, 1)},
        {"8x8 semi-transparent tile", withFullArea({0xE1000000 | texpage(0, 0, 1, 0)}),
         rectangleWords(0x72, {1019, 509}, 0, 8, 8)},
        {"fill across the right edge", {}, fillWords(0xFFFFFF, 1008, 148, 32, 4)},
        {"fill of width 0", {}, fillWords(0x123456, 16, 16, 0, 4)},
        {"copy onto itself shifted", {}, copyWords(0, 0, 64, 0, 256, 2)},
        {"copy past both edges", {}, copyWords(1000, 500, 10, 10, 40, 20)},
        {"upload at the corner", {}, uploadWords(1023, 511, 2, 2, 7)},
        {"upload of 10x3", {}, uploadWords(10, 2, 3, 1, 9)},
    };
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
