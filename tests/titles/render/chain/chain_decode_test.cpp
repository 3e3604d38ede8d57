// In-between packet decoding: hand-made packets for the command lengths, poly-lines, the drawing
// offset and the state commands, and random packets decoded both here and by the record tap from
// the same words sent to a GPU device, whose entries the in-between must repeat.

#include "titles/render/chain/chain_decode.hpp"

#include <gtest/gtest.h>

#include <random>

#include "tests/present/tap_rig.hpp"

namespace {

using psx::game::ChainDecodeStart;
using psx::game::ChainPacket;
using psx::game::decodeChainPackets;
using psx::gpu::kShapeLine;
using psx::gpu::kShapeRectangle;
using psx::gpu::RecordCopy;
using psx::gpu::RecordEntry;
using psx::gpu::RecordFill;
using psx::gpu::RecordPrimitive;
using psx::gpu::WordCompanion;
using present_test::colour;
using present_test::command;
using present_test::position;
using present_test::texel;

constexpr std::uint32_t kNode = 0x80040000;

// One packet of the given words at kNode, decoded from the default draw state.
struct Decoded {
    bool ok = false;
    std::vector<RecordEntry> entries;
    const RecordPrimitive& primitive(std::size_t i) const { return std::get<RecordPrimitive>(entries.at(i).value); }
};

Decoded decode(const std::vector<std::uint32_t>& words, const std::vector<WordCompanion>& companions = {},
               const ChainDecodeStart& start = {}) {
    const std::vector<ChainPacket> items{
        {.node = kNode, .first = 0, .count = static_cast<std::uint32_t>(words.size()), .tag = 0x80011110}};
    Decoded d;
    d.ok = decodeChainPackets(words, companions, items, start, d.entries);
    return d;
}

// The words of one command of the opcode, its vertices a few pixels apart.
std::vector<std::uint32_t> commandWords(std::uint32_t op, std::uint32_t length) {
    std::vector<std::uint32_t> words{command(op, 10, 20, 30)};
    for (std::uint32_t i = 1; i < length; ++i) words.push_back(position(static_cast<int>(4 * i), static_cast<int>(i)));
    return words;
}

struct LengthCase {
    std::uint32_t op;
    std::uint32_t words;
};

class CommandLengthTest : public testing::TestWithParam<LengthCase> {};

// The command takes exactly its class's words: a triangle right after it starts at the next
// word, and a packet one word short is refused.
TEST_P(CommandLengthTest, TheNextCommandStartsRightAfterIt) {
    const LengthCase c = GetParam();
    std::vector<std::uint32_t> words = commandWords(c.op, c.words);
    const std::vector<std::uint32_t> triangle = {command(0x20, 1, 2, 3), position(0, 0), position(8, 0), position(0, 8)};
    words.insert(words.end(), triangle.begin(), triangle.end());
    const Decoded d = decode(words);
    ASSERT_TRUE(d.ok) << std::hex << c.op;
    ASSERT_FALSE(d.entries.empty());
    EXPECT_EQ(d.primitive(d.entries.size() - 1).wordAddress, kNode + 4 + 4 * c.words) << std::hex << c.op;
    const RecordPrimitive& last = d.primitive(d.entries.size() - 1);
    EXPECT_EQ(last.vertices[1].x - last.vertices[0].x, 8);
    if (c.words > 1) EXPECT_FALSE(decode(commandWords(c.op, c.words - 1)).ok) << std::hex << c.op;
}

INSTANTIATE_TEST_SUITE_P(Classes, CommandLengthTest,
                         testing::Values(LengthCase{0x3C, 12}, LengthCase{0x20, 4}, LengthCase{0x64, 4},
                                         LengthCase{0x7C, 3}, LengthCase{0x2C, 9}, LengthCase{0x38, 8},
                                         LengthCase{0x30, 6}, LengthCase{0x34, 9}, LengthCase{0x40, 3},
                                         LengthCase{0x50, 4}, LengthCase{0x60, 3}, LengthCase{0x68, 2},
                                         LengthCase{0x74, 3}, LengthCase{0x02, 3}, LengthCase{0x80, 4},
                                         LengthCase{0xE1, 1}, LengthCase{0xE5, 1}, LengthCase{0x00, 1},
                                         LengthCase{0x01, 1}),
                         [](const auto& info) { return std::format("Op{:02X}", info.param.op); });

TEST(ChainDecode, FillsAndCopiesBecomeTheirOwnKinds) {
    const Decoded d = decode({0x02FF0000, 0x00100012, 0x00080021, 0x80000000, 0x00020001, 0x00300040, 0x00100020});
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.entries.size(), 2u);
    const RecordFill& fill = std::get<RecordFill>(d.entries[0].value);
    EXPECT_EQ(fill.x, 0x10);
    EXPECT_EQ(fill.width, 0x30);
    EXPECT_EQ(fill.color, 0x1Fu << 10);
    const RecordCopy& copy = std::get<RecordCopy>(d.entries[1].value);
    EXPECT_EQ(copy.dstX, 0x40);
    EXPECT_EQ(copy.height, 0x10);
}

// Transfers, unknown commands and a command cut by its packet's end do not draw; the entries
// before them stay.
TEST(ChainDecode, APacketThatDoesNotDrawIsRefused) {
    const std::vector<std::uint32_t> triangle = {command(0x20, 1, 2, 3), position(0, 0), position(8, 0), position(0, 8)};
    for (const std::uint32_t op : {0xA0u, 0xC0u, 0xDFu, 0x03u, 0x1Fu, 0xE0u, 0xE7u, 0xFFu}) {
        std::vector<std::uint32_t> words = triangle;
        const std::vector<std::uint32_t> rest = commandWords(op, 3);
        words.insert(words.end(), rest.begin(), rest.end());
        const Decoded d = decode(words);
        EXPECT_FALSE(d.ok) << std::hex << op;
        EXPECT_EQ(d.entries.size(), 1u) << std::hex << op;
    }
}

struct PolylineCase {
    const char* name;
    std::vector<std::uint32_t> words;
    bool ok;
    std::vector<int> endsX;  // x of every segment's end
};

class PolylineTest : public testing::TestWithParam<PolylineCase> {};

TEST_P(PolylineTest, EndsAtItsTerminatorInsideThePacket) {
    const PolylineCase& c = GetParam();
    const Decoded d = decode(c.words);
    EXPECT_EQ(d.ok, c.ok);
    if (!c.ok) return;
    ASSERT_EQ(d.entries.size(), c.endsX.size());
    for (std::size_t i = 0; i < c.endsX.size(); ++i) {
        const RecordPrimitive& line = d.primitive(i);
        EXPECT_EQ(line.shape, kShapeLine);
        EXPECT_EQ(line.vertices[1].x, c.endsX[i]) << i;
        if (i > 0) EXPECT_EQ(line.vertices[0].x, c.endsX[i - 1]) << i;
        EXPECT_EQ(line.wordAddress, kNode + 4);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, PolylineTest,
    testing::Values(
        PolylineCase{"FlatThreeVertices",
                     {command(0x48, 9, 9, 9), position(0, 0), position(10, 0), position(20, 5), 0x55555555},
                     true,
                     {10, 20}},
        PolylineCase{"FlatWithoutTerminator",
                     {command(0x48, 9, 9, 9), position(0, 0), position(10, 0), position(20, 5)},
                     false,
                     {}},
        PolylineCase{"GouraudThreeVertices",
                     {command(0x58, 9, 9, 9), position(0, 0), colour(1, 1, 1), position(10, 0), colour(2, 2, 2),
                      position(30, 5), 0x50005000},
                     true,
                     {10, 30}},
        PolylineCase{"GouraudCutInsideAVertex",
                     {command(0x58, 9, 9, 9), position(0, 0), colour(1, 1, 1), position(10, 0), colour(2, 2, 2)},
                     false,
                     {}},
        PolylineCase{"ShorterThanItsFirstSegment", {command(0x4A, 9, 9, 9), position(0, 0)}, false, {}},
        // After the terminator the rest of the packet is not decoded, so an upload there is harmless.
        PolylineCase{"WordsAfterTheTerminator",
                     {command(0x48, 9, 9, 9), position(0, 0), position(10, 0), 0x55555555, 0xA0000000, 0, 0},
                     true,
                     {10}}),
    [](const auto& info) { return std::string(info.param.name); });

// The drawing offset wraps a rectangle's position within 11 signed bits as the GPU adds it to
// the raw field; a polygon's vertices take it unwrapped.
TEST(ChainDecode, ADrawingOffsetWrapsARectangleButNotAPolygon) {
    const Decoded d = decode({0xE500000A, command(0x68, 1, 1, 1), position(1020, 3), command(0x20, 1, 1, 1),
                              position(1020, 0), position(1021, 0), position(1020, 1)});
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.primitive(0).shape, kShapeRectangle);
    EXPECT_EQ(d.primitive(0).vertices[0].x, -1018);
    EXPECT_EQ(d.primitive(0).vertices[0].y, 3);
    EXPECT_EQ(d.primitive(1).vertices[0].x, 1030);
    EXPECT_EQ(d.primitive(1).drawState.offsetX, 10);
}

// A texture-page command between two primitives reaches the second only; its flips reach a
// textured rectangle.
TEST(ChainDecode, AStateCommandChangesOnlyThePrimitivesAfterIt) {
    const Decoded d = decode({command(0x64, 1, 1, 1), position(0, 0), texel(0, 0, 0x4010), 0x00100010, 0xE1003005,
                              command(0x64, 1, 1, 1), position(0, 0), texel(0, 0, 0x4010), 0x00100010});
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.entries.size(), 2u);
    EXPECT_EQ(d.primitive(0).drawState.pageX, 0);
    EXPECT_FALSE(d.primitive(0).flipX);
    EXPECT_EQ(d.primitive(1).drawState.pageX, 5 * 64);
    EXPECT_TRUE(d.primitive(1).flipX);
    EXPECT_TRUE(d.primitive(1).flipY);
}

// Every entry is stamped with its command word's address, its packet's node and tag; the start
// state is the one given; each item's companions are its own words'.
TEST(ChainDecode, EntriesCarryTheirPacketsAddressesTagsAndCompanions) {
    const std::vector<std::uint32_t> words = {0xE1000000, command(0x20, 1, 1, 1), position(0, 0), position(8, 0),
                                              position(0, 8), command(0x68, 1, 1, 1), position(40, 50)};
    std::vector<WordCompanion> companions(words.size());
    companions[3] = present_test::companion(8.25f, 0.5f, 12);
    companions[6] = present_test::companion(40.75f, 50, 7);
    const std::vector<ChainPacket> items{{.node = kNode, .first = 0, .count = 5, .tag = 0x80010000},
                                         {.node = 0x80050000, .first = 5, .count = 2, .tag = 0x80020000}};
    ChainDecodeStart start;
    start.state.offsetX = 100;
    std::vector<RecordEntry> out;
    ASSERT_TRUE(decodeChainPackets(words, companions, items, start, out));
    ASSERT_EQ(out.size(), 2u);
    const RecordPrimitive& triangle = std::get<RecordPrimitive>(out[0].value);
    EXPECT_EQ(triangle.wordAddress, kNode + 8);
    EXPECT_EQ(triangle.nodeAddress, kNode);
    EXPECT_EQ(triangle.writerPc, 0x80010000u);
    EXPECT_EQ(triangle.command, 0x20);
    EXPECT_EQ(triangle.vertices[1].x, 108);
    EXPECT_EQ(triangle.vertices[1].subX, 0.25f);
    EXPECT_EQ(triangle.vertices[1].depth, 12.0f);
    EXPECT_EQ(triangle.vertices[0].depth, 0.0f);
    const RecordPrimitive& sprite = std::get<RecordPrimitive>(out[1].value);
    EXPECT_EQ(sprite.wordAddress, 0x80050004u);
    EXPECT_EQ(sprite.writerPc, 0x80020000u);
    EXPECT_EQ(sprite.vertices[0].x, 140);
    EXPECT_EQ(sprite.vertices[0].subX, 0.75f);
    // Without companions every vertex goes without one.
    out.clear();
    ASSERT_TRUE(decodeChainPackets(words, {}, items, start, out));
    EXPECT_EQ(std::get<RecordPrimitive>(out[0].value).vertices[1].subX, 0.0f);
    // An item outside the word list is refused.
    const std::vector<ChainPacket> beyond{{.node = kNode, .first = 5, .count = 3}};
    EXPECT_FALSE(decodeChainPackets(words, companions, beyond, start, out));
}

// A random drawing command with its vertices inside a small corner of VRAM and its textures and
// CLUTs in the lower half, so that no primitive samples what the chain drew (the tap records a
// primitive that reads its own drawing as a picture of VRAM, which a replay cannot).
std::vector<std::uint32_t> randomCommand(std::mt19937& random) {
    const auto r = [&] { return static_cast<std::uint32_t>(random()); };
    const auto pos = [&] { return position(static_cast<int>(r() % 48), static_cast<int>(r() % 48)); };
    const auto col = [&] { return static_cast<std::uint32_t>(r() & 0xFFFFFF); };
    const auto tex = [&](bool first, bool second) {
        const std::uint32_t attribute = first ? 0x4000 | (r() % 64) : second ? (r() % 4) << 7 | 0x13 : 0;
        return attribute << 16 | (r() & 0x3F3F);
    };
    std::vector<std::uint32_t> words;
    switch (r() % 7) {
        case 0: {  // polygon
            const std::uint32_t op = 0x20 | (r() & 0x1F);
            const bool textured = (op & 4) != 0, gouraud = (op & 0x10) != 0;
            const std::uint32_t vertices = (op & 8) != 0 ? 4 : 3;
            words.push_back(op << 24 | col());
            for (std::uint32_t v = 0; v < vertices; ++v) {
                if (v > 0 && gouraud) words.push_back(col());
                words.push_back(pos());
                if (textured) words.push_back(tex(v == 0, v == 1));
            }
            return words;
        }
        case 1: {  // line
            const std::uint32_t op = 0x40 | (r() & 0x17);
            words = {op << 24 | col(), pos()};
            if ((op & 0x10) != 0) words.push_back(col());
            words.push_back(pos());
            return words;
        }
        case 2: {  // poly-line
            const std::uint32_t op = 0x48 | (r() & 0x17);
            const bool gouraud = (op & 0x10) != 0;
            words = {op << 24 | col(), pos()};
            for (std::uint32_t v = 1 + r() % 4; v > 0; --v) {
                if (gouraud) words.push_back(col());
                words.push_back(pos());
            }
            words.push_back(0x55555555);
            return words;
        }
        case 3: {  // rectangle
            const std::uint32_t op = 0x60 | (r() & 0x1F);
            words = {op << 24 | col(), pos()};
            if ((op & 4) != 0) words.push_back(tex(true, false));
            if ((op & 0x18) == 0) words.push_back((r() % 32) << 16 | (r() % 32));
            return words;
        }
        case 4:  // texture page, window, offset, mask
            return {0xE1000010 | (r() & 0x3FFF)};
        case 5:
            return {(0xE2 + r() % 5) << 24 | (r() & 0x3FFFF & ~0x3FFu) | r() % 8};
        default:
            return {0x02000000 | col(), (r() % 32) << 16 | (r() % 32) * 16, 16u << 16 | 16};
    }
}

// What the record tap makes of a primitive that the in-between must make too; the tap alone
// knows the CLUT it captured, the owner, the bucket and the writers of single words.
RecordPrimitive comparable(RecordPrimitive p) {
    p.clutIndex = -1;
    p.writerPc = 0;
    p.owner = 0;
    p.bucket.reset();
    return p;
}

// Random packets sent to a GPU device with the record tap, each word with its guest address:
// the decoded entries are the tap's, in order, when decoding starts from the draw state the tap
// had when the walk began.
TEST(ChainDecodeAgainstTheTap, RandomPacketsGiveTheTapsEntries) {
    std::mt19937 random(4416);
    for (int round = 0; round < 30; ++round) {
        present_test::TapRig rig;
        rig.gp0({static_cast<std::uint32_t>(0xE5000000 | (random() % 64) << 11 | random() % 64)});
        rig.device.openTableWalk(kNode);
        const ChainDecodeStart start{.state = rig.record().chainRuns.back().drawState, .flags = {}};
        std::vector<std::uint32_t> words;
        std::vector<ChainPacket> items;
        for (std::uint32_t p = 0; p < 12; ++p) {
            const std::uint32_t node = kNode + 0x400 * p;
            ChainPacket item{.node = node, .first = static_cast<std::uint32_t>(words.size())};
            for (auto k = 1 + random() % 4; k > 0; --k) {
                std::vector<std::uint32_t> c = randomCommand(random);
                // A poly-line ends its packet: the tap would read on past a packet's end.
                const bool polyline = (c[0] & 0xE8000000) == 0x48000000;
                words.insert(words.end(), c.begin(), c.end());
                if (polyline) break;
            }
            item.count = static_cast<std::uint32_t>(words.size()) - item.first;
            for (std::uint32_t i = 0; i < item.count; ++i)
                rig.device.writeGp0(words[item.first + i],
                                    psx::Gp0Origin{.guestAddress = node + 4 + 4 * i, .nodeAddress = node, .writerId = 0, .companion = {}});
            items.push_back(item);
        }
        rig.device.closeTableWalk();

        std::vector<RecordEntry> decoded;
        ASSERT_TRUE(decodeChainPackets(words, {}, items, start, decoded)) << round;
        const std::vector<RecordEntry>& tapped = rig.record().entries;
        ASSERT_EQ(decoded.size(), tapped.size()) << round;
        for (std::size_t i = 0; i < decoded.size(); ++i) {
            if (const RecordPrimitive* p = std::get_if<RecordPrimitive>(&decoded[i].value)) {
                const RecordPrimitive* t = std::get_if<RecordPrimitive>(&tapped[i].value);
                ASSERT_NE(t, nullptr) << round << " entry " << i;
                EXPECT_EQ(comparable(*p), comparable(*t)) << round << " entry " << i << " command " << int{t->command};
            } else {
                EXPECT_EQ(decoded[i], tapped[i]) << round << " entry " << i;
            }
        }
    }
}

}  // namespace
