/*
 * Tests how GP0 command words become recorded draw state: the words a command takes, the change a
 * state command or textured polygon makes to a DrawState and its DrawFlags, and how that state is
 * put on a primitive. The table tests start from busyState, let each case edit a copy or list its
 * results, and compare the outcome with what the code under test did. Two tests use the software
 * GPU as the reference instead: one for word counts, one that runs a random command stream through
 * both and compares after every step.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "decode_fixture.hpp"
#include "gpu/command_table.hpp"
#include "gpu/device_snapshot.hpp"
#include "gpu/gpu_state.hpp"
#include "present/record/command_decode.hpp"
#include "present/record/frame_record.hpp"

namespace {

using namespace present_test;
using psx::present::DrawFlags;
using psx::present::DrawState;
using psx::present::RecordPrimitive;

// One row covers the first bytes from first to last, both included. The two counts differ only for
// quads: 0x2C takes 7 words up to its third vertex and 9 with the fourth.
struct CountRange {
    std::uint32_t first, last;
    std::uint32_t words;      // as the tap collects the command
    std::uint32_t fullWords;  // the whole command
};

// Every first byte, by the command kinds of the GP0 port.
constexpr CountRange kCounts[] = {
    {0x00, 0x01, 1, 1},  {0x02, 0x02, 3, 3},  {0x03, 0x1F, 1, 1},
    {0x20, 0x23, 4, 4},  {0x24, 0x27, 7, 7},  {0x28, 0x2B, 4, 5},  {0x2C, 0x2F, 7, 9},  // flat polygons
    {0x30, 0x33, 6, 6},  {0x34, 0x37, 9, 9},  {0x38, 0x3B, 6, 8},  {0x3C, 0x3F, 9, 12},  // gouraud polygons
    {0x40, 0x4F, 3, 3},  {0x50, 0x5F, 4, 4},                                            // lines, poly-lines
    {0x60, 0x63, 3, 3},  {0x64, 0x67, 4, 4},  {0x68, 0x6B, 2, 2},  {0x6C, 0x6F, 3, 3},  // rectangles
    {0x70, 0x73, 2, 2},  {0x74, 0x77, 3, 3},  {0x78, 0x7B, 2, 2},  {0x7C, 0x7F, 3, 3},
    {0x80, 0x9F, 4, 4},  {0xA0, 0xBF, 3, 3},  {0xC0, 0xDF, 3, 3},  {0xE0, 0xFF, 1, 1},
};

TEST(CommandWordCount, EveryFirstByteTakesTheWordsOfItsKind) {
    std::uint32_t covered = 0;
    for (const CountRange& range : kCounts) {
        for (std::uint32_t op = range.first; op <= range.last; ++op, ++covered) {
            // The low 24 bits are parameters, so three different fillings must give the same
            // count; a decoder that looked past the first byte would fail here.
            for (const std::uint32_t low : {0x000000u, 0xFFFFFFu, 0x5A5A5Au}) {
                const std::uint32_t word = op << 24 | low;
                EXPECT_EQ(psx::present::commandWordCount(word), range.words) << std::hex << word;
                EXPECT_EQ(psx::present::fullCommandWordCount(word), range.fullWords) << std::hex << word;
            }
        }
    }
    // The counter rises once per first byte, so leaving out a range or listing one twice makes the
    // sum miss 256.
    EXPECT_EQ(covered, 256u);
}

// The software GPU's command table collects the same words per command: a quad's first half, a
// line's first segment.
TEST(CommandWordCount, AgreesWithTheSoftwareGpusCommandTable) {
    const psx::gpu::CommandTable& table = psx::gpu::commandTable();
    for (std::uint32_t op = 0; op < 256; ++op)
        EXPECT_EQ(psx::present::commandWordCount(op << 24), table[op].wordCount) << std::hex << op;
}

// A state with every field set, so a change to the wrong field shows.
DrawState busyState() {
    // skipField is 0 while busyFlags has shownField 1, so a command that works out skipField anew
    // gives 1 or -1, and one that leaves it alone keeps 0.
    DrawState s;
    s.areaX0 = 11;
    s.areaY0 = 12;
    s.areaX1 = 300;
    s.areaY1 = 200;
    s.offsetX = -5;
    s.offsetY = 6;
    s.pageX = 128;
    s.pageY = 256;
    s.texDepth = 1;
    s.blend = 2;
    s.windowMaskX = 3;
    s.windowMaskY = 4;
    s.windowOffsetX = 5;
    s.windowOffsetY = 6;
    s.maskSet = true;
    s.maskCheck = false;
    s.skipField = 0;
    return s;
}

// texDisable starts true, so a texpage with bit 11 clear shows whether the change was allowed: it
// turns false with allowChange and stays true without.
DrawFlags busyFlags(bool allowChange) {
    return DrawFlags{.texDisable = true,
                     .texDisableAllowChange = allowChange,
                     .flipX = false,
                     .flipY = true,
                     .drawToDisplay = false,
                     .shownField = 1};
}

// change edits copies of the busy values into the expected result, so a field it doesn't mention
// is expected to stay as it was.
struct StateCase {
    const char* what;
    bool allowChange;
    std::vector<std::uint32_t> words;
    std::function<void(DrawState&, DrawFlags&)> change;  // from busyState and busyFlags
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StateCase; without it a failing case would be printed as raw bytes.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.what; }

const StateCase kStateCases[] = {
    {"texpage, flips and drawing to the display",
     true,
     {0xE1000000 | 1u << 13 | 1u << 12 | 1u << 10 | 1u << 9 | 1u << 7 | 2u << 5 | 1u << 4 | 5u},
     [](DrawState& s, DrawFlags& f) {
         // Column 5 times 64 gives 320 and bit 4 gives row 256. Bit 10 turns on drawing to the
         // display, which makes skipField -1, and the clear bit 11 turns texDisable off because
         // the case allows it.
         s.pageX = 320;
         s.pageY = 256;
         s.blend = 2;
         s.texDepth = 1;
         s.skipField = -1;
         f.texDisable = false;
         f.flipX = f.flipY = true;
         f.drawToDisplay = true;
     }},
    {"texpage depth 3 serves as 15 bit", true, {0xE1000000 | 3u << 7 | 15u},
     [](DrawState& s, DrawFlags& f) {
         s.pageX = 960;
         s.pageY = 0;
         s.blend = 0;
         s.texDepth = 2;
         s.skipField = 1;  // the shown field's parity while drawing to the display is off
         f.texDisable = false;
         f.flipY = false;
     }},
    {"texpage sets the disable bit when allowed", true, {0xE1000800},
     [](DrawState& s, DrawFlags& f) {
         s.pageX = s.pageY = s.blend = s.texDepth = 0;
         s.skipField = 1;
         f.texDisable = true;
         f.flipY = false;
     }},
    {"texpage keeps the disable bit when not allowed", false, {0xE1000000 | 1u << 12 | 1u << 10},
     [](DrawState& s, DrawFlags& f) {
         // Bit 11 is clear here too, but texDisable isn't edited: without permission it keeps the
         // true from busyFlags. The flips and the display bit still change.
         s.pageX = s.pageY = s.blend = s.texDepth = 0;
         s.skipField = -1;
         f.flipX = true;
         f.flipY = false;
         f.drawToDisplay = true;
     }},
    {"texture window", true, {0xE2000000 | 0xF00000u | 17u << 15 | 9u << 10 | 31u << 5 | 1u},
     [](DrawState& s, DrawFlags&) {
         // Four 5-bit fields from bit 0 up: mask X 1, mask Y 31, offset X 9, offset Y 17. The set
         // bits 20-23 lie above them and must be ignored.
         s.windowMaskX = 1;
         s.windowMaskY = 31;
         s.windowOffsetX = 9;
         s.windowOffsetY = 17;
     }},
    {"area top left", true, {0xE3000000 | 0xF00000u | 511u << 10 | 1023u},
     [](DrawState& s, DrawFlags&) {
         s.areaX0 = 1023;
         s.areaY0 = 511;
     }},
    {"area bottom right", true, {0xE4000000 | 1000u << 10 | 7u},
     [](DrawState& s, DrawFlags&) {
         // Y keeps 10 bits, so 1000 is stored as it is, though it lies below the last VRAM row,
         // 511.
         s.areaX1 = 7;
         s.areaY1 = 1000;
     }},
    {"negative drawing offset", true, {0xE5000000 | 0x400u << 11 | 0x7FFu},
     [](DrawState& s, DrawFlags&) {
         // Each offset is an 11-bit two's complement number: 0x7FF is -1 and 0x400 is -1024, the
         // lowest value.
         s.offsetX = -1;
         s.offsetY = -1024;
     }},
    {"positive drawing offset", true, {0xE5000000 | 0xC00000u | 1023u << 11 | 12u},
     [](DrawState& s, DrawFlags&) {
         s.offsetX = 12;
         s.offsetY = 1023;
     }},
    {"mask bits", true, {0xE6000002}, [](DrawState& s, DrawFlags&) {
         s.maskSet = false;
         s.maskCheck = true;
     }},
    {"flat textured triangle takes its texpage", true,
     {command(0x24, 1, 2, 3), position(0, 0), texel(0, 0, 0x7FFF), position(1, 1),
      texel(0, 0, 0x800 | 3u << 7 | 1u << 5 | 1u << 4 | 2u), position(2, 2), texel(0, 0)},
     [](DrawState& s, DrawFlags& f) {
         // The page comes from word 4, the second vertex's texel word: column 2 gives 128, and
         // depth 3 becomes 2. skipField and the flips stay, since a polygon's texpage doesn't
         // carry them.
         s.pageX = 128;
         s.pageY = 256;
         s.blend = 1;
         s.texDepth = 2;
         f.texDisable = true;
     }},
    {"gouraud textured quad takes its texpage from word 5", false,
     {command(0x3C, 1, 2, 3), position(0, 0), texel(0, 0, 0x1234), colour(4, 5, 6), position(1, 1),
      texel(0, 0, 0x1000 | 0u << 7 | 3u << 5 | 9u), colour(7, 8, 9), position(2, 2), texel(0, 0)},
     [](DrawState& s, DrawFlags&) {
         // Column 9 gives 576. Bit 12 of the halfword would be a flip in a 0xE1 command but
         // changes nothing here, and texDisable stays true because the case doesn't allow the
         // change.
         s.pageX = 576;
         s.pageY = 0;
         s.blend = 3;
         s.texDepth = 0;
     }},
    {"textured polygon clears the disable bit when allowed", true,
     {command(0x2C, 1, 2, 3), position(0, 0), texel(0, 0), position(1, 1), texel(0, 0, 1u << 7), position(2, 2),
      texel(0, 0)},
     [](DrawState& s, DrawFlags& f) {
         s.pageX = 0;
         s.pageY = 0;
         s.blend = 0;
         s.texDepth = 1;
         f.texDisable = false;
     }},
    {"untextured polygon", true,
     {command(0x30, 1, 2, 3), position(0, 0), colour(0, 0, 0), position(1, 1), colour(0xFF, 0xFF, 0xFF),
      position(2, 2)},
     [](DrawState&, DrawFlags&) {}},
    {"textured rectangle", true, {command(0x64, 1, 2, 3), position(0, 0), texel(0, 0, 0xFFFF), 0x00100010},
     [](DrawState&, DrawFlags&) {}},
    {"nop", true, {0x00FFFFFF}, [](DrawState&, DrawFlags&) {}},
    {"0xE0", true, {0xE0FFFFFF}, [](DrawState&, DrawFlags&) {}},
    {"0xE7", true, {0xE7FFFFFF}, [](DrawState&, DrawFlags&) {}},
    {"fill", true, {0x02FFFFFF, 0, 0x00100010}, [](DrawState&, DrawFlags&) {}},
};

class ApplyStateCommand : public ::testing::TestWithParam<StateCase> {};

// Whole structs are compared, so a field changed by mistake fails as surely as one left unchanged.
TEST_P(ApplyStateCommand, ChangesOnlyWhatTheCommandSets) {
    const StateCase& c = GetParam();
    DrawState state = busyState();
    DrawFlags flags = busyFlags(c.allowChange);
    DrawState expectedState = state;
    DrawFlags expectedFlags = flags;
    c.change(expectedState, expectedFlags);
    psx::present::applyStateCommand(state, flags, c.words);
    EXPECT_EQ(state, expectedState) << psx::present::describeDrawState(state, flags) << "\n"
                                    << psx::present::describeDrawState(expectedState, expectedFlags);
    EXPECT_EQ(flags, expectedFlags) << psx::present::describeDrawState(state, flags);
}

// GoogleTest accepts only letters, digits and underscores in a test name, so the free text goes
// through caseName. The prefix makes this suite Commands/ApplyStateCommand, apart from the plain
// ApplyStateCommand test below.
INSTANTIATE_TEST_SUITE_P(Commands, ApplyStateCommand, ::testing::ValuesIn(kStateCases),
                         [](const auto& info) { return caseName(info.param.what); });

// The shadow that the state commands keep follows the software GPU's own draw state through a
// long random stream of state commands, textured polygons, display-mode and texture-disable
// changes, as the tap keeps it (the flags that GP1 changes taken from the device's snapshot).
TEST(ApplyStateCommand, FollowsTheDevicesDrawStateThroughARandomStream) {
    DeviceRun run;
    run.gp1(0x08000024);  // 480-line interlace, so the shown field decides the skipped lines
    // A reference, not a copy: snapshotFlags reads the state as it stands at each call, after the
    // commands sent so far.
    auto& s = psx::gpu::processState();
    auto snapshotFlags = [&] { return psx::present::drawFlagsOf(psx::gpu::snapshotOf(s, psx::gpu::noteCounters(s))); };

    DrawState shadow;
    shadow.copyFrom(run.device().drawState());
    DrawFlags flags = snapshotFlags();

    // The fixed seed repeats the same stream on every run, so a reported step number can be
    // reproduced. The engine's output is masked directly because the standard library's
    // distributions may differ between implementations.
    std::mt19937 random(19);
    auto bits = [&](std::uint32_t mask) { return static_cast<std::uint32_t>(random()) & mask; };
    for (int i = 0; i < 4000; ++i) {
        std::vector<std::uint32_t> words;
        // Of 16 picks, 0-6 send 0xE0-0xE6, 7-10 a textured polygon, 11-12 a rectangle, and 13, 14
        // and 15 one GP1 command each. The GP1 picks leave words empty, which the check below
        // relies on.
        const std::uint32_t pick = bits(15);
        if (pick < 7) {
            words = {(0xE0 + pick) << 24 | bits(0xFFFFFF)};
        } else if (pick < 11) {
            // A degenerate textured polygon (every vertex at 0, 0) that draws nothing.
            const std::uint32_t first = (0x24 | bits(0x1B)) << 24 | bits(0xFFFFFF);
            // Words per vertex: position and texel, plus a colour when bit 28 marks gouraud
            // shading. A 0x3C quad has 12 words with positions at 1, 4, 7 and 10; a 0x24 triangle
            // has 7, at 1, 3 and 5.
            const std::size_t stride = (first & 1u << 28) != 0 ? 3 : 2;
            words.resize(psx::present::fullCommandWordCount(first));
            for (std::uint32_t& word : words) word = bits(0xFFFFFFFF);
            // Order matters: the random filling covers everything, then the command word and the
            // zero positions are put back. The texel words stay random, which is what varies the
            // polygon's texpage.
            words[0] = first;
            for (std::size_t k = 1; k < words.size(); k += stride) words[k] = 0;
        } else if (pick < 13) {
            words = {0x60u << 24 | bits(0xFFFFFF), position(0, 0), 0x00010001};
        } else if (pick == 13) {
            run.gp1(0x09000000 | bits(1));
        } else if (pick == 14) {
            run.gp1(0x05000000 | bits(0x7FFFF));
        } else {
            run.gp1(0x08000000 | (bits(1) ? 0x24u : 0x00u));
        }
        if (words.empty()) {
            const DrawFlags device = snapshotFlags();
            // Only the two flags that GP1 can change are taken from the device. Copying the others
            // would hide errors in how applyStateCommand keeps them.
            flags.texDisableAllowChange = device.texDisableAllowChange;
            flags.shownField = device.shownField;
            shadow.skipField = flags.drawToDisplay ? -1 : flags.shownField;
        } else {
            // The device gets the whole command, since a quad cut short would leave it waiting for
            // words; the shadow gets only the words the tap collects, which already hold the
            // texpage.
            run.gp0(words);
            psx::present::applyStateCommand(shadow, flags,
                                            std::span(words).first(psx::present::commandWordCount(words[0])));
        }
        DrawState device;
        device.copyFrom(run.device().drawState());
        // Stops at the first difference, because an error in the shadow would carry over into
        // later steps.
        ASSERT_EQ(shadow, device) << "step " << i << "\nshadow " << psx::present::describeDrawState(shadow, flags)
                                  << "\ndevice " << psx::present::describeDrawState(device, snapshotFlags());
        ASSERT_EQ(flags, snapshotFlags()) << "step " << i;
    }
}

TEST(DescribeDrawState, NamesEveryFieldInItsPlace) {
    DrawState state = busyState();
    state.pageX = 320;
    state.texDepth = 2;
    state.blend = 3;
    state.skipField = 1;
    DrawFlags flags = busyFlags(true);
    flags.flipX = true;
    flags.flipY = false;
    EXPECT_EQ(psx::present::describeDrawState(state, flags),
              "area (11,12)-(300,200) offset (-5,6) page (320,256) mode 2 blend 3 window 3/4 5/6 mask set true "
              "check false skip 1 texDisable true/true flip x- dfe false displaySkip 1");

    // Leaves the other flags and the whole state at their defaults, which pins the text for -1,
    // printed when no field is skipped or shown.
    flags = DrawFlags{.flipY = true, .drawToDisplay = true};
    EXPECT_EQ(psx::present::describeDrawState(DrawState{}, flags),
              "area (0,0)-(0,0) offset (0,0) page (0,0) mode 0 blend 0 window 0/0 0/0 mask set false check false "
              "skip -1 texDisable false/false flip -y dfe true displaySkip -1");
}

TEST(DrawStateTexpage, SetsThePageFieldsUnclamped) {
    DrawState state = busyState();
    // All bits set: column 15 gives 960, and depth stays 3 where applyStateCommand would store 2.
    // The bits above the depth must not touch other state fields.
    state.setTexpage(0xFFFF);
    DrawState expected = busyState();
    expected.pageX = 960;
    expected.pageY = 256;
    expected.blend = 3;
    expected.texDepth = 3;
    EXPECT_EQ(state, expected);
}

// Fills all the vertices, even those past vertexCount, so a test can see whether an unused one was
// moved.
RecordPrimitive primitiveAt(std::uint8_t shape, std::uint32_t vertexCount, int x, int y) {
    RecordPrimitive p;
    p.shape = shape;
    p.vertexCount = vertexCount;
    for (auto& v : p.vertices) {
        v.x = x;
        v.y = y;
    }
    return p;
}

struct OffsetCase {
    const char* what;
    std::uint8_t shape;
    std::uint32_t vertexCount;
    int x, y, offsetX, offsetY;
    int expectedX, expectedY;
    std::uint32_t shifted;  // vertices that take the offset
};

void PrintTo(const OffsetCase& c, std::ostream* out) { *out << c.what; }

// Rectangle positions wrap to 11 signed bits: 1020 + 10 = 1030, less 2048, is -1018, and -1000 -
// 100 = -1100, plus 2048, is 948. Polygons and lines keep the plain sum, such as 1030 or -2048.
const OffsetCase kOffsetCases[] = {
    {"rectangle wraps right to left", psx::present::kShapeRectangle, 1, 1020, 5, 10, 0, -1018, 5, 1},
    {"rectangle wraps left to right", psx::present::kShapeRectangle, 1, -1000, -1000, -100, -48, 948, 1000, 1},
    {"rectangle inside the range", psx::present::kShapeRectangle, 1, 500, 300, -600, 200, -100, 500, 1},
    {"polygon does not wrap", psx::present::kShapePolygon, 3, 1020, -1000, 10, -100, 1030, -1100, 3},
    {"quad takes the offset on four vertices", psx::present::kShapePolygon, 4, 1, 2, 3, 4, 4, 6, 4},
    {"line does not wrap", psx::present::kShapeLine, 2, -1024, 1023, -1024, 1023, -2048, 2046, 2},
};

class ApplyTo : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(ApplyTo, AddsTheOffsetToTheShapesVertices) {
    const OffsetCase& c = GetParam();
    RecordPrimitive p = primitiveAt(c.shape, c.vertexCount, c.x, c.y);
    DrawState state = busyState();
    state.offsetX = c.offsetX;
    state.offsetY = c.offsetY;
    state.applyTo(DrawFlags{}, p);
    EXPECT_EQ(p.drawState, state);
    // Goes through all four vertices whatever the shape; those from c.shifted on must still hold
    // the position they started with.
    for (std::uint32_t i = 0; i < 4; ++i) {
        const bool shifted = i < c.shifted;
        EXPECT_EQ(p.vertices[i].x, shifted ? c.expectedX : c.x) << i;
        EXPECT_EQ(p.vertices[i].y, shifted ? c.expectedY : c.y) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ApplyTo, ::testing::ValuesIn(kOffsetCases),
                         [](const auto& info) { return caseName(info.param.what); });

TEST(ApplyTo, OnlyATexturedRectangleTakesTheFlips) {
    const DrawFlags flags{.flipX = true, .flipY = true};
    struct Case {
        std::uint8_t shape;
        bool textured;
        bool flipped;
    };
    // Each unflipped case lacks one condition: the second has no texture, the third isn't a
    // rectangle.
    for (const Case c : {Case{psx::present::kShapeRectangle, true, true}, Case{psx::present::kShapeRectangle, false, false},
                         Case{psx::present::kShapePolygon, true, false}}) {
        RecordPrimitive p = primitiveAt(c.shape, 1, 0, 0);
        p.textured = c.textured;
        DrawState{}.applyTo(flags, p);
        EXPECT_EQ(p.flipX, c.flipped) << int{c.shape} << c.textured;
        EXPECT_EQ(p.flipY, c.flipped) << int{c.shape} << c.textured;
    }
}

}  // namespace
