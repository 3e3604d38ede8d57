/*
 * Checks the decoder that turns PlayStation GP0 drawing commands, given as 32-bit words, into
 * RecordPrimitive values, along with the smaller functions that decode single vertices and
 * companions. Most tests are driven by tables: a row pairs the command words with the expected
 * primitive, and a parameterised test decodes the words and compares field by field. The
 * AgainstTheDevice tests have no table. They send random commands to a software GPU through
 * DeviceRun, decode the same words, and compare the position and colour of what was drawn with the
 * decoded result. There the drawing offset must be sent before the words under test, because
 * decoding alone leaves coordinates relative to it.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "decode_fixture.hpp"
#include "present/record/command_decode.hpp"
#include "present/record/frame_record.hpp"

namespace {

using namespace present_test;
using psx::present::DrawFlags;
using psx::present::DrawState;
using psx::present::RecordPrimitive;
using psx::present::RecordVertex;
using psx::present::WordCompanion;

// Expected vertex in plain ints. The texture coordinates come last and default to 0, so rows for
// untextured primitives can leave them out and still check that decoding set none.
struct V {
    int x, y, r, g, b, u = 0, v = 0;
};

// Suits vertices decoded without a companion: sub offsets and depth must be exactly zero, and
// extra is not looked at. The int{} conversions make failures print numbers even where a field has
// a character type, and they accept widening conversions but no narrowing ones.
void expectVertex(const RecordVertex& actual, const V& expected, std::uint32_t index) {
    EXPECT_EQ(actual.x, expected.x) << "vertex " << index;
    EXPECT_EQ(actual.y, expected.y) << "vertex " << index;
    EXPECT_EQ(int{actual.r}, expected.r) << "vertex " << index;
    EXPECT_EQ(int{actual.g}, expected.g) << "vertex " << index;
    EXPECT_EQ(int{actual.b}, expected.b) << "vertex " << index;
    EXPECT_EQ(int{actual.u}, expected.u) << "vertex " << index;
    EXPECT_EQ(int{actual.v}, expected.v) << "vertex " << index;
    EXPECT_EQ(actual.subX, 0.0f) << "vertex " << index;
    EXPECT_EQ(actual.subY, 0.0f) << "vertex " << index;
    EXPECT_EQ(actual.depth, 0.0f) << "vertex " << index;
}

// The fields of a primitive that decoding leaves as a fresh primitive has them.
void expectUnstamped(const RecordPrimitive& p) {
    // An unset clutIndex is -1, not 0. It is separate from clutAttribute, which decoding does fill
    // from the first texel word, so the callers check that one themselves.
    EXPECT_EQ(p.clutIndex, -1);
    EXPECT_FALSE(p.flipX);
    EXPECT_FALSE(p.flipY);
    EXPECT_EQ(p.wordAddress, 0u);
    EXPECT_EQ(p.nodeAddress, 0u);
    EXPECT_EQ(p.writerPc, 0u);
    EXPECT_FALSE(p.bucket.has_value());
    EXPECT_EQ(p.owner, 0u);
    EXPECT_EQ(p.command, 0u);
    EXPECT_FALSE(p.uiLayer);
    EXPECT_FALSE(p.outlineFont.has_value());
}

// Packs a texture page attribute: page column in steps of 64 pixels in bits 0-3, page row in steps
// of 256 in bit 4, blend mode in bits 5-6, texel depth in bits 7-8. For example texpage(2, 1, 1,
// 3) is 2 + 16 + 32 + 384 = 0x1B2. Nothing is masked, so an argument out of range would spill into
// the next field.
constexpr std::uint16_t texpage(int pageX64, int pageY256, int blend, int depth) {
    return static_cast<std::uint16_t>(pageX64 | pageY256 << 4 | blend << 5 | depth << 7);
}

// One command with the primitive it must decode to. For untextured rows clutAttribute must be 0
// and texpage is not used; the size of vertices is also the expected vertexCount.
struct PolygonCase {
    const char* what;
    std::vector<std::uint32_t> words;
    bool textured, gouraud, semiTransparent, modulated;
    std::uint16_t clutAttribute;
    std::uint16_t texpage;  // textured only
    std::vector<V> vertices;
};

// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stay in the same namespace
// as the case type. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const PolygonCase& c, std::ostream* out) { *out << c.what; }

// The op bits choose the layout: 0x10 gouraud, 0x08 quad, 0x04 textured, 0x02 semi-transparent,
// 0x01 raw. So 0x3D is a raw gouraud textured quad. Coordinates are 11-bit signed halves of a word
// with the upper bits ignored: in 0xFC00FBFF the low half gives 0x3FF = 1023 and the high half
// 0x400 = -1024. The CLUT attribute loses bit 15, so 0x8123 becomes 0x0123. Untextured rows expect
// modulated to be false even though their raw bit is clear.
const PolygonCase kPolygonCases[] = {
    {"flat triangle with signed positions and stray bits",
     {command(0x20, 10, 20, 30), position(0, 0), 0xFC00FBFF, position(-1, 511)},
     false, false, false, false, 0, 0,
     {{0, 0, 10, 20, 30}, {1023, -1024, 10, 20, 30}, {-1, 511, 10, 20, 30}}},
    {"untextured quad repeats the command colour",
     {command(0x28, 1, 2, 3), position(5, 6), position(7, 8), position(9, 10), position(11, 12)},
     false, false, false, false, 0, 0,
     {{5, 6, 1, 2, 3}, {7, 8, 1, 2, 3}, {9, 10, 1, 2, 3}, {11, 12, 1, 2, 3}}},
    {"flat textured quad is one primitive of four vertices",
     {command(0x2E, 1, 2, 3), position(10, 20), texel(1, 2, 0x8123), position(30, 20),
      texel(3, 4, texpage(2, 1, 1, 3)), position(10, 40), texel(5, 6), position(30, 40), texel(7, 8)},
     true, false, true, true, 0x0123, texpage(2, 1, 1, 3),
     {{10, 20, 1, 2, 3, 1, 2}, {30, 20, 1, 2, 3, 3, 4}, {10, 40, 1, 2, 3, 5, 6}, {30, 40, 1, 2, 3, 7, 8}}},
    {"raw flat textured triangle is not modulated",
     {command(0x25, 9, 9, 9), position(0, 0), texel(0xFF, 0xFE, 0x7FFF), position(1, 0), texel(0, 1, texpage(15, 0, 3, 2)),
      position(0, 1), texel(2, 3)},
     true, false, false, false, 0x7FFF, texpage(15, 0, 3, 2),
     {{0, 0, 9, 9, 9, 0xFF, 0xFE}, {1, 0, 9, 9, 9, 0, 1}, {0, 1, 9, 9, 9, 2, 3}}},
    {"gouraud triangle takes a colour per vertex",
     {command(0x32, 255, 0, 0), position(0, 0), colour(0, 255, 0), position(100, 0), colour(0, 0, 255), position(0, 100)},
     false, true, true, false, 0, 0,
     {{0, 0, 255, 0, 0}, {100, 0, 0, 255, 0}, {0, 100, 0, 0, 255}}},
    {"gouraud textured quad takes its texpage from word 5",
     {command(0x3D, 1, 1, 1), position(-5, -6), texel(10, 11, 0x4000), colour(2, 2, 2), position(5, -6),
      texel(12, 13, texpage(1, 0, 2, 1)), colour(3, 3, 3), position(-5, 6), texel(14, 15), colour(4, 4, 4),
      position(5, 6), texel(16, 17)},
     true, true, false, false, 0x4000, texpage(1, 0, 2, 1),
     {{-5, -6, 1, 1, 1, 10, 11}, {5, -6, 2, 2, 2, 12, 13}, {-5, 6, 3, 3, 3, 14, 15}, {5, 6, 4, 4, 4, 16, 17}}},
};

class DecodePolygon : public ::testing::TestWithParam<PolygonCase> {};

// Decodes with an empty companion list, so sub offsets and depths must be zero. A quad has to come
// out as one primitive of four vertices, not as two triangles.
TEST_P(DecodePolygon, GivesOneEntryWithEveryVertex) {
    const PolygonCase& c = GetParam();
    const std::optional<RecordPrimitive> decoded = psx::present::decodePrimitive(c.words, {});
    ASSERT_TRUE(decoded.has_value());
    const RecordPrimitive& p = *decoded;
    EXPECT_EQ(p.shape, psx::present::kShapePolygon);
    EXPECT_EQ(p.vertexCount, c.vertices.size());
    EXPECT_EQ(p.textured, c.textured);
    EXPECT_EQ(p.gouraud, c.gouraud);
    EXPECT_EQ(p.semiTransparent, c.semiTransparent);
    EXPECT_EQ(p.modulated, c.modulated);
    EXPECT_EQ(p.clutAttribute, c.clutAttribute);
    EXPECT_EQ(p.width, 0u);
    EXPECT_EQ(p.height, 0u);
    for (std::uint32_t i = 0; i < c.vertices.size(); ++i) expectVertex(p.vertices[i], c.vertices[i], i);
    // A triangle leaves vertices[3] unused. It must equal a default vertex, since leftovers there
    // would make two otherwise equal primitives compare unequal.
    for (std::uint32_t i = static_cast<std::uint32_t>(c.vertices.size()); i < 4; ++i)
        EXPECT_EQ(p.vertices[i], RecordVertex{}) << i;
    // A textured polygon carries its own texpage, in the texel word of its second vertex, so
    // decoding fills those fields of the draw state. The drawing offset and the rest come later
    // from the device state, hence a default state with at most the texpage set.
    DrawState page;
    if (c.textured) page.setTexpage(c.texpage);  // texDepth 3 stays 3 here
    EXPECT_EQ(p.drawState, page);
    expectUnstamped(p);

    // A word short of the whole command (for a quad: the part the tap collects first) decodes to nothing.
    EXPECT_FALSE(psx::present::decodePrimitive(std::span(c.words).first(c.words.size() - 1), {}).has_value());
    // The texpage goes into the upper half and the CLUT attribute into the lower, without its bit
    // 15. For the flat textured quad that is 0x1B2 and 0x0123, giving 0x01B20123.
    if (c.textured)
        EXPECT_EQ(psx::present::texpageAndClut(c.words), std::uint32_t{c.texpage} << 16 | c.clutAttribute);
}

// GoogleTest requires names that are unique within the suite and made of letters, digits and
// underscores. Two rows therefore must not have texts that caseName turns into the same name.
INSTANTIATE_TEST_SUITE_P(Polygons, DecodePolygon, ::testing::ValuesIn(kPolygonCases),
                         [](const auto& info) { return caseName(info.param.what); });

// The same polygon words go through both paths. The decoded primitive keeps depth 3 as the word
// has it, while applyStateCommand stores 2 in the running state, so the two depths may differ for
// one command and must not be compared directly.
TEST(DecodePolygon, TexpageDepthThreeIsKeptWhereTheStateCommandClampsIt) {
    const std::vector<std::uint32_t> words = {command(0x24, 0, 0, 0), position(0, 0), texel(0, 0), position(1, 0),
                                              texel(0, 0, texpage(0, 0, 0, 3)), position(0, 1), texel(0, 0)};
    EXPECT_EQ(psx::present::decodePrimitive(words, {})->drawState.texDepth, 3);
    DrawState state;
    DrawFlags flags;
    psx::present::applyStateCommand(state, flags, words);
    EXPECT_EQ(state.texDepth, 2);
}

// An empty companion stands for a word that has none. extra0 is the expected first element of
// extra; the second is not checked in this test.
struct CompanionCase {
    const char* what;
    std::optional<WordCompanion> companion;
    float subX, subY, depth;
    std::uint32_t extra0;
};

void PrintTo(const CompanionCase& c, std::ostream* out) { *out << c.what; }

// The position word is (10, -20); the vertex starts with stale sub offsets and depth.
const CompanionCase kCompanionCases[] = {
    {"close companion gives the sub offsets", companion(11.5f, -19.25f, 3.5f, 7, 8), 1.5f, 0.75f, 3.5f, 7},
    {"just below two in both", companion(8.01f, -21.99f, 1.0f, 1, 2), 8.01f - 10.0f, -21.99f + 20.0f, 1.0f, 1},
    {"x exactly two away keeps no sub offset but the depth", companion(12.0f, -20.5f, 9.0f, 5, 6), 0, 0, 9.0f, 5},
    {"y two away clears both", companion(10.5f, -18.0f, 2.0f, 3, 4), 0, 0, 2.0f, 3},
    {"far companion still gives depth", companion(500.0f, 500.0f, 4.0f, 9, 9), 0, 0, 4.0f, 9},
    {"absent companion clears everything", std::nullopt, 0, 0, 0, 0},
    {"companion not present clears everything", WordCompanion{.x = 10.5f, .y = -20, .depth = 5}, 0, 0, 0, 0},
};

class CompanionRule : public ::testing::TestWithParam<CompanionCase> {};

// Sub offsets are the companion position minus the decoded integer position, and they are kept
// only when both axes differ by less than 2. Thus (11.5, -19.25) against (10, -20) gives 1.5 and
// 0.75, while x = 12.0 is exactly 2 away and clears y as well, although y is off by just 0.5.
// Depth and extra are taken from a present companion however far away it lies.
TEST_P(CompanionRule, TakesDepthAndKeepsOnlyCloseSubOffsets) {
    const CompanionCase& c = GetParam();
    RecordVertex vertex;
    vertex.x = 10;
    vertex.y = -20;
    // Nonzero starting values show that applyCompanion writes these fields in each case. If an
    // absent companion merely returned early, the 0.5 and 77 would remain and the zero
    // expectations would fail.
    vertex.subX = vertex.subY = 0.5f;
    vertex.depth = 77;
    vertex.extra = {77, 78};
    // A default WordCompanion counts as not present, so the row without a companion and the row
    // with coordinates but no presence must end the same way.
    psx::present::applyCompanion(vertex, position(10, -20), c.companion.value_or(WordCompanion{}));
    // The expected offsets come from float subtractions such as 8.01f - 10.0f, so they are
    // compared with a rounding tolerance. Depth is passed through unchanged and can be compared
    // exactly.
    EXPECT_FLOAT_EQ(vertex.subX, c.subX);
    EXPECT_FLOAT_EQ(vertex.subY, c.subY);
    EXPECT_EQ(vertex.depth, c.depth);
    EXPECT_EQ(vertex.extra[0], c.extra0);
    EXPECT_EQ(vertex.x, 10);
    EXPECT_EQ(vertex.y, -20);
}

INSTANTIATE_TEST_SUITE_P(Companions, CompanionRule, ::testing::ValuesIn(kCompanionCases),
                         [](const auto& info) { return caseName(info.param.what); });

// Every word gets a companion whose depth is the word's index, a quarter pixel right and down of
// what the word decodes to: each vertex must take the companion of its own position word.
std::vector<WordCompanion> numberedCompanions(const std::vector<std::uint32_t>& words) {
    std::vector<WordCompanion> companions;
    // The longest command in the table has 12 words, so the limit of 16 does not cut any of these
    // lists short.
    for (std::size_t i = 0; i < words.size() && i < 16; ++i) {
        const auto x = static_cast<float>(psx::gpu::signExtend11(words[i]));
        const auto y = static_cast<float>(psx::gpu::signExtend11(words[i] >> 16));
        // The fractions differ between x and y, so swapped axes would be noticed. Words that hold
        // colours or texels also get a companion, with their own index as depth, so a decoder that
        // picks the wrong word shows which one it took.
        companions.push_back(companion(x + 0.25f, y + 0.75f, static_cast<float>(i), static_cast<std::uint32_t>(i), 100));
    }
    return companions;
}

// positionWords lists, per vertex, the index of the word that holds its position.
struct PositionWordCase {
    const char* what;
    std::vector<std::uint32_t> words;
    std::vector<std::uint32_t> positionWords;
};

void PrintTo(const PositionWordCase& c, std::ostream* out) { *out << c.what; }

// The first colour sits in the command word, so the first position is always word 1. Each later
// vertex is then 1 word further on, plus 1 if gouraud and 1 if textured. A gouraud textured quad
// has a step of 3 and positions at 1, 4, 7 and 10; a flat textured one has a step of 2.
const PositionWordCase kPositionWordCases[] = {
    {"flat triangle", {command(0x20, 1, 1, 1), position(0, 0), position(1, 0), position(0, 1)}, {1, 2, 3}},
    {"flat textured quad",
     {command(0x2C, 1, 1, 1), position(0, 0), texel(0, 0), position(1, 0), texel(0, 0), position(0, 1), texel(0, 0),
      position(1, 1), texel(0, 0)},
     {1, 3, 5, 7}},
    {"gouraud quad",
     {command(0x38, 1, 1, 1), position(0, 0), colour(0, 0, 0), position(1, 0), colour(0, 0, 0), position(0, 1),
      colour(0, 0, 0), position(1, 1)},
     {1, 3, 5, 7}},
    {"gouraud textured quad",
     {command(0x3C, 1, 1, 1), position(0, 0), texel(0, 0), colour(0, 0, 0), position(1, 0), texel(0, 0),
      colour(0, 0, 0), position(0, 1), texel(0, 0), colour(0, 0, 0), position(1, 1), texel(0, 0)},
     {1, 4, 7, 10}},
    {"flat line", {command(0x40, 1, 1, 1), position(0, 0), position(9, 9)}, {1, 2}},
    {"gouraud line", {command(0x50, 1, 1, 1), position(0, 0), colour(0, 0, 0), position(9, 9)}, {1, 3}},
    {"textured rectangle", {command(0x7C, 1, 1, 1), position(3, 4), texel(0, 0)}, {1}},
};

class CompanionOfVertex : public ::testing::TestWithParam<PositionWordCase> {};

TEST_P(CompanionOfVertex, ComesFromThePositionWord) {
    const PositionWordCase& c = GetParam();
    const std::vector<WordCompanion> companions = numberedCompanions(c.words);
    const std::optional<RecordPrimitive> p = psx::present::decodePrimitive(c.words, companions);
    ASSERT_TRUE(p.has_value());
    ASSERT_EQ(p->vertexCount, c.positionWords.size());
    for (std::uint32_t k = 0; k < p->vertexCount; ++k) {
        const RecordVertex& v = p->vertices[k];
        EXPECT_EQ(v.depth, static_cast<float>(c.positionWords[k])) << "vertex " << k;
        EXPECT_EQ(v.extra[0], c.positionWords[k]) << "vertex " << k;
        EXPECT_EQ(v.extra[1], 100u) << "vertex " << k;
        EXPECT_EQ(v.subX, 0.25f) << "vertex " << k;
        EXPECT_EQ(v.subY, 0.75f) << "vertex " << k;
    }
    // Companions of fewer words than the command: the later vertices have none.
    const std::optional<RecordPrimitive> fewer =
        psx::present::decodePrimitive(c.words, std::span(companions).first(c.positionWords[0] + 1));
    for (std::uint32_t k = 1; k < fewer->vertexCount; ++k) {
        EXPECT_EQ(fewer->vertices[k].depth, 0.0f) << "vertex " << k;
        EXPECT_EQ(fewer->vertices[k].subX, 0.0f) << "vertex " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, CompanionOfVertex, ::testing::ValuesIn(kPositionWordCases),
                         [](const auto& info) { return caseName(info.param.what); });

// The vertex is read in the order colour, position, texel, and the index is moved past the words
// used: from 0 to 3 for all three, from 3 to 4 for a position alone. Whatever the words do not
// supply comes from the template, here red 50 and u 60. The template's depth of 3 is not carried
// over; expectVertex requires 0.
TEST(DecodePolygonVertex, ReadsItsWordsAndAdvances) {
    const std::vector<std::uint32_t> words = {colour(1, 2, 3), position(-7, 8), texel(9, 10, 0xFFFF), position(1, 1)};
    RecordVertex templateVertex;
    templateVertex.r = 50;
    templateVertex.u = 60;
    templateVertex.depth = 3;

    std::size_t at = 0;
    RecordVertex v = psx::present::decodePolygonVertex(words, at, {.textured = true, .gouraud = true}, templateVertex, true);
    EXPECT_EQ(at, 3u);
    expectVertex(v, {-7, 8, 1, 2, 3, 9, 10}, 0);

    at = 3;
    v = psx::present::decodePolygonVertex(words, at, {}, templateVertex, false);
    EXPECT_EQ(at, 4u);
    expectVertex(v, {1, 1, 50, 0, 0, 60, 0}, 1);
}

// A line command with its two endpoints. The texture bit has no meaning for lines, so there is no
// expected texture data here.
struct LineCase {
    const char* what;
    std::vector<std::uint32_t> words;
    bool gouraud, semiTransparent;
    V v0, v1;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.what; }

// In 0x46 the bits 0x04 and 0x02 are set: the first must be ignored and the second makes the line
// semi-transparent. A gouraud line has its second colour in word 2, which moves the second
// position to word 3.
const LineCase kLineCases[] = {
    {"flat line", {command(0x40, 7, 8, 9), position(-3, 4), position(1000, -1000)}, false, false,
     {-3, 4, 7, 8, 9}, {1000, -1000, 7, 8, 9}},
    {"semi-transparent flat line with the texture bit", {command(0x46, 1, 2, 3), position(0, 0), position(5, 5)}, false,
     true, {0, 0, 1, 2, 3}, {5, 5, 1, 2, 3}},
    {"gouraud line", {command(0x52, 10, 20, 30), position(1, 2), colour(40, 50, 60), position(3, 4)}, true, true,
     {1, 2, 10, 20, 30}, {3, 4, 40, 50, 60}},
};

class DecodeLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(DecodeLine, GivesTheFirstSegment) {
    const LineCase& c = GetParam();
    const std::optional<RecordPrimitive> p = psx::present::decodePrimitive(c.words, {});
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->shape, psx::present::kShapeLine);
    EXPECT_EQ(p->vertexCount, 2u);
    EXPECT_EQ(p->gouraud, c.gouraud);
    EXPECT_EQ(p->semiTransparent, c.semiTransparent);
    EXPECT_FALSE(p->textured);
    EXPECT_FALSE(p->modulated);
    expectVertex(p->vertices[0], c.v0, 0);
    expectVertex(p->vertices[1], c.v1, 1);
    EXPECT_EQ(p->vertices[2], RecordVertex{});
    // A line has no texpage word, so its draw state stays at the default until the device state is
    // applied.
    EXPECT_EQ(p->drawState, DrawState{});
    expectUnstamped(*p);
    EXPECT_FALSE(psx::present::decodePrimitive(std::span(c.words).first(c.words.size() - 1), {}).has_value());

    // The builders the tap uses give the same primitive.
    const auto vertices = psx::present::decodeLineVertices(c.words, {});
    EXPECT_EQ(psx::present::makeLineEntry(c.words[0], vertices[0], vertices[1]), *p);
}

INSTANTIATE_TEST_SUITE_P(Lines, DecodeLine, ::testing::ValuesIn(kLineCases),
                         [](const auto& info) { return caseName(info.param.what); });

// Bit 0x08 of a line op marks a poly-line, whose length is known only once its terminator, here
// 0x55555555, arrives. Five words are more than a single line needs, flat or gouraud, so the empty
// result comes from the op and not from a lack of words.
TEST(DecodeLine, APolyLineDecodesToNothing) {
    for (const std::uint32_t op : {0x48u, 0x4Au, 0x4Fu, 0x58u, 0x5Cu, 0x5Fu}) {
        const std::vector<std::uint32_t> words = {op << 24, position(0, 0), colour(1, 1, 1), position(5, 5),
                                                  0x55555555};
        EXPECT_FALSE(psx::present::decodePrimitive(words, {}).has_value()) << std::hex << op;
    }
}

// Its values differ from those in the words of the tests below, so an inherited field can be told
// from a decoded one.
RecordVertex previousVertex() {
    RecordVertex previous;
    previous.x = 100;
    previous.y = 100;
    previous.r = 11;
    previous.g = 12;
    previous.b = 13;
    previous.subX = previous.subY = 0.5f;
    previous.depth = 42;
    previous.extra = {4, 2};
    return previous;
}

// The arguments after the words are the companions, the index of the colour word if there is one,
// the index of the position word, and the previous vertex. With a colour word and no companion,
// depth and extra are reset to zero instead of being inherited.
TEST(DecodePolylineVertex, AGouraudVertexWithoutCompanionHasNoDepth) {
    const std::vector<std::uint32_t> words = {colour(1, 2, 3), position(-8, 9)};
    const RecordVertex v = psx::present::decodePolylineVertex(words, {}, 0, 1, previousVertex());
    expectVertex(v, {-8, 9, 1, 2, 3}, 0);
    EXPECT_EQ(v.extra, (std::array<std::uint32_t, 2>{}));
}

// Without a colour word the vertex starts from the previous one and so keeps its colour, depth and
// extra. The sub offsets are still cleared, because they belong to the old position.
TEST(DecodePolylineVertex, AFlatVertexWithoutCompanionKeepsThePreviousDepth) {
    const std::vector<std::uint32_t> words = {position(-8, 9)};
    const RecordVertex v = psx::present::decodePolylineVertex(words, {}, std::nullopt, 0, previousVertex());
    EXPECT_EQ(v.x, -8);
    EXPECT_EQ(v.y, 9);
    EXPECT_EQ(int{v.r}, 11);
    EXPECT_EQ(int{v.b}, 13);
    EXPECT_EQ(v.subX, 0.0f);
    EXPECT_EQ(v.subY, 0.0f);
    EXPECT_EQ(v.depth, 42.0f);
    EXPECT_EQ(v.extra, (std::array<std::uint32_t, 2>{4, 2}));
}

TEST(DecodePolylineVertex, ACompanionReplacesDepthAndGivesSubOffsets) {
    const std::vector<std::uint32_t> words = {colour(0, 0, 0), position(-8, 9)};
    const std::vector<WordCompanion> companions = {companion(0, 0, 99), companion(-7.5f, 9.25f, 6, 1, 2)};
    // With a companion present the gouraud and flat forms must agree. The companion of word 0,
    // with depth 99, must not be used: word 1 holds the position, and -7.5 against -8 gives 0.5.
    for (const std::optional<std::size_t> colourWord : {std::optional<std::size_t>{0}, std::optional<std::size_t>{}}) {
        const RecordVertex v = psx::present::decodePolylineVertex(words, companions, colourWord, 1, previousVertex());
        EXPECT_EQ(v.subX, 0.5f);
        EXPECT_EQ(v.subY, 0.25f);
        EXPECT_EQ(v.depth, 6.0f);
        EXPECT_EQ(v.extra, (std::array<std::uint32_t, 2>{1, 2}));
    }
    // Here x is -6 against -8, exactly 2 away, so the sub offset is dropped while the companion's
    // depth still replaces the previous 42.
    const std::vector<WordCompanion> far = {companion(0, 0, 0), companion(-6.0f, 9.0f, 6, 1, 2)};
    const RecordVertex v = psx::present::decodePolylineVertex(words, far, std::nullopt, 1, previousVertex());
    EXPECT_EQ(v.subX, 0.0f);
    EXPECT_EQ(v.depth, 6.0f);
    // A position word past the collected companions has none.
    const RecordVertex beyond = psx::present::decodePolylineVertex(words, std::span(companions).first(1),
                                                                   std::nullopt, 1, previousVertex());
    EXPECT_EQ(beyond.depth, 42.0f);
}

// Expected size, flags and single vertex of a rectangle command.
struct RectangleCase {
    const char* what;
    std::vector<std::uint32_t> words;
    std::uint32_t width, height;
    bool textured, modulated, semiTransparent;
    V v0;
    std::uint16_t clutAttribute;
};

void PrintTo(const RectangleCase& c, std::ostream* out) { *out << c.what; }

// Op bits 0x18 select the size: 0x00 reads it from a word, 0x08 is 1 x 1, 0x10 is 8 x 8 and 0x18
// is 16 x 16. The size word is last, so a texel word pushes it from index 2 to 3. 0x00210011 gives
// width 0x11 = 17 and height 0x21 = 33, and all bits set gives 1023 x 511.
const RectangleCase kRectangleCases[] = {
    {"variable size takes bits 0-9 and 16-24", {command(0x60, 1, 2, 3), position(-1, -2), 0xFFFFFFFF}, 1023, 511,
     false, false, false, {-1, -2, 1, 2, 3}, 0},
    {"semi-transparent variable size", {command(0x62, 1, 2, 3), position(4, 5), 0x00210011}, 17, 33, false, false,
     true, {4, 5, 1, 2, 3}, 0},
    {"textured variable size reads the size after the texel",
     {command(0x64, 1, 2, 3), position(4, 5), texel(6, 7, 0xFFFF), 0x00200040}, 64, 32, true, true, false,
     {4, 5, 1, 2, 3, 6, 7}, 0x7FFF},
    {"raw textured variable size", {command(0x65, 1, 2, 3), position(4, 5), texel(6, 7, 0x0042), 0x00010001}, 1, 1,
     true, false, false, {4, 5, 1, 2, 3, 6, 7}, 0x42},
    {"dot", {command(0x68, 9, 8, 7), position(1023, 511)}, 1, 1, false, false, false, {1023, 511, 9, 8, 7}, 0},
    {"textured dot", {command(0x6E, 9, 8, 7), position(0, 0), texel(1, 2, 3)}, 1, 1, true, true, true,
     {0, 0, 9, 8, 7, 1, 2}, 3},
    {"8 x 8", {command(0x70, 1, 1, 1), position(-1024, -1024)}, 8, 8, false, false, false, {-1024, -1024, 1, 1, 1}, 0},
    {"textured 8 x 8", {command(0x75, 1, 1, 1), position(8, 8), texel(255, 255, 0x8000)}, 8, 8, true, false, false,
     {8, 8, 1, 1, 1, 255, 255}, 0},
    {"16 x 16", {command(0x7A, 1, 1, 1), position(16, 16)}, 16, 16, false, false, true, {16, 16, 1, 1, 1}, 0},
    {"textured 16 x 16", {command(0x7C, 1, 1, 1), position(16, 16), texel(3, 4, 0x1234)}, 16, 16, true, true, false,
     {16, 16, 1, 1, 1, 3, 4}, 0x1234},
};

class DecodeRectangle : public ::testing::TestWithParam<RectangleCase> {};

// A rectangle is kept as its top left corner plus width and height, not as four corners. It
// carries no texpage, so the draw state must stay default even when it is textured.
TEST_P(DecodeRectangle, TakesItsSizeFromTheCommand) {
    const RectangleCase& c = GetParam();
    const std::optional<RecordPrimitive> p = psx::present::decodePrimitive(c.words, {});
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->shape, psx::present::kShapeRectangle);
    EXPECT_EQ(p->vertexCount, 1u);
    EXPECT_EQ(p->width, c.width);
    EXPECT_EQ(p->height, c.height);
    EXPECT_EQ(p->textured, c.textured);
    EXPECT_EQ(p->modulated, c.modulated);
    EXPECT_EQ(p->semiTransparent, c.semiTransparent);
    EXPECT_EQ(p->clutAttribute, c.clutAttribute);
    expectVertex(p->vertices[0], c.v0, 0);
    EXPECT_EQ(p->vertices[1], RecordVertex{});
    EXPECT_EQ(p->drawState, DrawState{});
    expectUnstamped(*p);
    EXPECT_FALSE(psx::present::decodePrimitive(std::span(c.words).first(c.words.size() - 1), {}).has_value());
}

INSTANTIATE_TEST_SUITE_P(Rectangles, DecodeRectangle, ::testing::ValuesIn(kRectangleCases),
                         [](const auto& info) { return caseName(info.param.what); });

// Sixteen words are enough for any of the shapes above, so these ops, all outside 0x20-0x7F, are
// refused for what they are and not for being short. An empty span must also give nothing, so the
// command word may not be read before the length is checked.
TEST(DecodePrimitive, OtherCommandsGiveNothing) {
    for (const std::uint32_t op : {0x00u, 0x01u, 0x02u, 0x1Fu, 0x80u, 0xA0u, 0xC0u, 0xE1u, 0xFFu}) {
        const std::vector<std::uint32_t> words(16, op << 24);
        EXPECT_FALSE(psx::present::decodePrimitive(words, {}).has_value()) << std::hex << op;
    }
    EXPECT_FALSE(psx::present::decodePrimitive({}, {}).has_value());
}

// The device's drawing and the decoded, stamped primitive agree on where it lies and its colour.
class AgainstTheDevice : public ::testing::Test {
protected:
    // Runs the words with the drawing offset and returns the primitive stamped with the device's state.
    RecordPrimitive drawAndDecode(const std::vector<std::uint32_t>& words, int offsetX, int offsetY) {
        // GP0 command 0xE5 takes the offset as two 11-bit signed fields, x in bits 0-10 and y in
        // bits 11-21. The masks matter for negative values: -1 must become 0x7FF, or its sign bits
        // would overwrite the command byte.
        run.gp0({0xE5000000 | (static_cast<std::uint32_t>(offsetY) & 0x7FF) << 11 |
                 (static_cast<std::uint32_t>(offsetX) & 0x7FF)});
        // Clearing just before the words under test keeps pixels of earlier commands out of
        // changedBox(). The offset is a setting and not a pixel, so it stays in force.
        run.clear();
        run.gp0(words);
        std::optional<RecordPrimitive> p = psx::present::decodePrimitive(words, {});
        EXPECT_TRUE(p.has_value());
        DrawState state;
        // The state is read after the offset command, so applyTo moves the decoded vertices to
        // where the device draws them. Callers can then compare them with VRAM coordinates
        // directly.
        state.copyFrom(run.device().drawState());
        state.applyTo(DrawFlags{}, *p);
        return *p;
    }

    // Boxes are half-open, with x1 and y1 one past the last pixel, and VRAM is 1024 x 512. An
    // empty result becomes nullopt, which is what changedBox() gives when nothing was drawn, so
    // primitives wholly outside VRAM or of zero size can be compared as well.
    static std::optional<PixelBox> clipped(int x0, int y0, int x1, int y1) {
        PixelBox box{std::max(x0, 0), std::max(y0, 0), std::min(x1, 1024), std::min(y1, 512)};
        if (box.x0 >= box.x1 || box.y0 >= box.y1) return std::nullopt;
        return box;
    }

    DeviceRun run;
    // GoogleTest builds a fresh fixture for each test, so the sequence starts anew from this fixed
    // seed whatever ran before. The results of uniform_int_distribution vary between standard
    // libraries, so a case number in a failure refers to the same library.
    std::mt19937 random{105};
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); }
};

TEST_F(AgainstTheDevice, RectanglesLieWhereTheyAreDrawnWrappedAtTheEdge) {
    // The wrap itself: 1023 plus an offset of 1023 is -2, so a 16 x 16 sprite covers columns 0-13.
    RecordPrimitive p = drawAndDecode({command(0x78, 200, 100, 50), position(1023, 4)}, 1023, 0);
    EXPECT_EQ(p.vertices[0].x, -2);
    // The sprite starts at column -2 and ends before 14, and the two columns left of the edge are
    // not drawn. The box therefore runs from 0 to 14 and from row 4 to 20, with exclusive ends.
    EXPECT_EQ(run.changedBox(), (PixelBox{0, 4, 14, 20}));

    constexpr std::uint32_t kUntextured[] = {0x60, 0x68, 0x70, 0x78};
    for (int i = 0; i < 300; ++i) {
        const std::uint32_t op = kUntextured[uniform(0, 3)];
        const int r = uniform(0, 255), g = uniform(0, 255), b = uniform(0, 255);
        std::vector<std::uint32_t> words = {command(op, r, g, b), position(uniform(-1024, 1023), uniform(-1024, 1023))};
        // Width and height may be 0 here; then both the expected and the drawn box must be empty.
        if (op == 0x60) words.push_back(static_cast<std::uint32_t>(uniform(0, 0x1FF)) << 16 | uniform(0, 0x3FF));
        p = drawAndDecode(words, uniform(-1024, 1023), uniform(-1024, 1023));
        const RecordVertex& v = p.vertices[0];
        const auto expected = clipped(v.x, v.y, v.x + static_cast<int>(p.width), v.y + static_cast<int>(p.height));
        const auto drawn = run.changedBox();
        ASSERT_EQ(drawn, expected) << "case " << i << " at " << v.x << "," << v.y << " size " << p.width << "x"
                                   << p.height;
        // The device stores 15-bit colour, so the 8-bit components are reduced by pixel15 before
        // comparing. With no box there is no pixel to look at.
        if (drawn) EXPECT_EQ(run.pixel(drawn->x0, drawn->y0), pixel15(v.r, v.g, v.b)) << "case " << i;
    }
}

TEST_F(AgainstTheDevice, QuadsAndLinesLieWhereTheyAreDrawn) {
    // The software GPU clips polygon rows and columns in their 11-bit form, which the record
    // leaves to the plan: these quads stay inside that range once the offset is added.
    for (int i = 0; i < 150; ++i) {
        const int x0 = uniform(-1024, 823), y0 = uniform(-1024, 823);
        const int x1 = x0 + uniform(1, 200), y1 = y0 + uniform(1, 200);
        // The bounds keep both x - offsetX values within -1024 to 1023, as the position words hold
        // 11 bits. For x0 = -1024 and x1 = -900 the offset lies between -1024 and 0. The range is
        // never empty, since x1 - x0 is at most 200.
        const int offsetX = uniform(std::max(-1024, x1 - 1023), std::min(1023, x0 + 1024));
        const int offsetY = uniform(std::max(-1024, y1 - 1023), std::min(1023, y0 + 1024));
        const int r = uniform(0, 255), g = uniform(0, 255), b = uniform(0, 255);
        const RecordPrimitive p = drawAndDecode(
            {command(0x28, r, g, b), position(x0 - offsetX, y0 - offsetY), position(x1 - offsetX, y0 - offsetY),
             position(x0 - offsetX, y1 - offsetY), position(x1 - offsetX, y1 - offsetY)},
            offsetX, offsetY);
        ASSERT_EQ(p.vertices[0].x, x0) << "quad " << i;
        ASSERT_EQ(p.vertices[3].y, y1) << "quad " << i;
        const auto drawn = run.changedBox();
        // A quad does not fill its right and bottom edges, so x1 and y1 serve as exclusive ends
        // without adding 1.
        ASSERT_EQ(drawn, clipped(x0, y0, x1, y1)) << "quad " << i;
        if (drawn) EXPECT_EQ(run.pixel(drawn->x0, drawn->y0), pixel15(r, g, b)) << "quad " << i;
    }
    for (int i = 0; i < 150; ++i) {
        // Lines wholly inside VRAM, so their clipped pixels are not in question; the offset is
        // one that the words can make up for.
        const int ax = uniform(0, 1023), ay = uniform(0, 511), bx = uniform(0, 1023), by = uniform(0, 511);
        // The lower bound keeps the larger coordinate minus the offset at or below 1023. The upper
        // bound needs no such care: 0 - 1023 still fits in 11 signed bits.
        const int offsetX = uniform(std::max(ax, bx) - 1023, 1023);
        const int offsetY = uniform(std::max(ay, by) - 1023, 1023);
        const int r = uniform(0, 255), g = uniform(0, 255), b = uniform(0, 255);
        const RecordPrimitive p = drawAndDecode(
            {command(0x40, r, g, b), position(ax - offsetX, ay - offsetY), position(bx - offsetX, by - offsetY)},
            offsetX, offsetY);
        ASSERT_EQ(p.vertices[0].x, ax) << "line " << i;
        ASSERT_EQ(p.vertices[1].y, by) << "line " << i;
        // Unlike a quad, a line draws both of its endpoints, so the exclusive ends are one past
        // the larger coordinates.
        ASSERT_EQ(run.changedBox(), (PixelBox{std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1}))
            << "line " << i;
        EXPECT_EQ(run.pixel(ax, ay), pixel15(r, g, b)) << "line " << i;
    }
}

// A poly-line's vertices, decoded one by one as the tap collects them, span what the device draws.
TEST_F(AgainstTheDevice, PolyLineVerticesSpanWhatIsDrawn) {
    for (const bool gouraud : {false, true}) {
        for (int i = 0; i < 40; ++i) {
            const int vertexCount = uniform(3, 6);
            const int offsetX = uniform(0, 200), offsetY = uniform(0, 100);
            std::vector<int> xs, ys;
            for (int k = 0; k < vertexCount; ++k) {
                // Coordinates start at the offset, so the values put in the words are never
                // negative, and the offset itself fits its field without a mask.
                xs.push_back(uniform(offsetX, 1023));
                ys.push_back(uniform(offsetY, 511));
            }
            const int r = uniform(0, 255), g = uniform(0, 255), b = uniform(0, 255);
            std::vector<std::uint32_t> words = {command(gouraud ? 0x58 : 0x48, r, g, b)};
            for (int k = 0; k < vertexCount; ++k) {
                // The first colour is already in the command word. All vertices share one colour,
                // so gouraud shading leaves it unchanged and the pixel check below works for both
                // forms.
                if (gouraud && k > 0) words.push_back(colour(r, g, b));
                words.push_back(position(xs[k] - offsetX, ys[k] - offsetY));
            }
            words.push_back(0x55555555);
            run.gp0({0xE5000000 | static_cast<std::uint32_t>(offsetY) << 11 | static_cast<std::uint32_t>(offsetX)});
            run.clear();
            run.gp0(words);

            DrawState state;
            state.copyFrom(run.device().drawState());
            // decodeLineVertices accepts a poly-line command and gives its first two vertices,
            // although decodePrimitive refuses the whole command.
            std::array<RecordVertex, 2> first = psx::present::decodeLineVertices(words, {});
            std::vector<RecordVertex> vertices(first.begin(), first.end());
            // The first two vertices use words 1 and 2 if flat, or 1 to 3 if gouraud, so the third
            // starts at word 3 or 4. Each gouraud step is a colour and a position: colour 4 with
            // position 5, then 6 with 7. Counting vertices ends the loop before the terminator is
            // read as one.
            for (std::size_t at = gouraud ? 4 : 3; vertices.size() < static_cast<std::size_t>(vertexCount);
                 at += gouraud ? 2 : 1) {
                const std::optional<std::size_t> colourWord = gouraud ? std::optional<std::size_t>(at) : std::nullopt;
                vertices.push_back(psx::present::decodePolylineVertex(words, {}, colourWord, gouraud ? at + 1 : at,
                                                                      vertices.back()));
            }
            // Starts inside out, so the first vertex sets all four sides.
            PixelBox box{1024, 512, 0, 0};
            for (std::size_t k = 0; k < vertices.size(); ++k) {
                // The offset is added to a copy after all vertices are decoded. Had it been added
                // earlier, the previous vertex passed to decodePolylineVertex would not be in the
                // coordinates of the words.
                RecordVertex v = vertices[k];
                state.offsetVertex(v);
                ASSERT_EQ(v.x, xs[k]) << i << " vertex " << k;
                ASSERT_EQ(v.y, ys[k]) << i << " vertex " << k;
                EXPECT_EQ(int{v.g}, g) << i << " vertex " << k;
                box = {std::min(box.x0, v.x), std::min(box.y0, v.y), std::max(box.x1, v.x + 1), std::max(box.y1, v.y + 1)};
            }
            ASSERT_EQ(run.changedBox(), box) << (gouraud ? "gouraud " : "flat ") << i;
            EXPECT_EQ(run.pixel(xs[0], ys[0]), pixel15(r, g, b)) << i;
        }
    }
}

// A textured dot's texture coordinates and CLUT attribute, as decoded, name the texel and the
// CLUT entry that the device draws with: a 4-bit texel there picks an entry whose colour shows.
TEST_F(AgainstTheDevice, TexturedRectanglesSampleWhereTheirWordsPoint) {
    for (int i = 0; i < 60; ++i) {
        const int pageX64 = uniform(0, 15);
        // Bits 0-5 hold the CLUT column in steps of 16 and bits 6-14 its row; bit 15 is random
        // because decoding must drop it. Rows 256-399 for the CLUT, 0-255 for the texel and
        // 400-511 for the dot keep the three pixels from overwriting one another.
        const std::uint32_t attribute = static_cast<std::uint32_t>(uniform(0, 63) | uniform(256, 399) << 6 |
                                                                    uniform(0, 1) << 15);
        const int x = uniform(0, 1023), y = uniform(400, 511);
        // 0x6D is a raw textured dot without semi-transparency, so the CLUT entry reaches VRAM
        // unchanged. If it were modulated, the command colour of 0 would turn it black.
        const std::vector<std::uint32_t> words = {command(0x6D, 0, 0, 0), position(x, y),
                                                  texel(uniform(0, 255), uniform(0, 255), attribute)};
        const std::optional<RecordPrimitive> p = psx::present::decodePrimitive(words, {});
        ASSERT_TRUE(p.has_value());
        const RecordVertex& v = p->vertices[0];

        run.clear(0);
        // The index is never 0, as the cleared page already holds 0 and a wrong texel would go
        // unnoticed. The entry below is nonzero too, because a texture colour of 0 is transparent
        // and would leave the dot undrawn.
        const int index = uniform(1, 15);
        // Four 4-bit texels share one VRAM pixel, the leftmost in the lowest bits. For u = 6 that
        // is column 6 / 4 = 1 of the page, with the index shifted left by 4 * 2 = 8.
        run.setPixel(pageX64 * 64 + v.u / 4, v.v, static_cast<std::uint16_t>(index << (4 * (v.u % 4))));
        const std::uint16_t entry = static_cast<std::uint16_t>(uniform(1, 0xFFFF));
        // An attribute of 0x4003 points to column 3 * 16 = 48 and row 0x4003 >> 6 = 256, and the
        // index counts entries from there.
        run.setPixel((p->clutAttribute & 0x3F) * 16 + index, (p->clutAttribute >> 6) & 0x1FF, entry);
        // 0x01 clears the texture cache, so texels of an earlier dot cannot be used again after
        // the direct writes to VRAM. 0xE1 selects the page with 4-bit texels at row 0, needed
        // because a rectangle has no texpage of its own, and 0xE5 sets a zero offset so the dot
        // lands on (x, y).
        run.gp0({0x01000000, 0xE1000000 | static_cast<std::uint32_t>(pageX64), 0xE5000000});
        run.gp0(words);
        EXPECT_EQ(run.pixel(x, y), entry) << "dot " << i << " uv " << int{v.u} << "," << int{v.v};
    }
}

}  // namespace
