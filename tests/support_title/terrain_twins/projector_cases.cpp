/*
 * Builds calls for the terrain projectors and predicts, for each vertex word it lays out, the
 * coordinates the GTE should be given. A case starts from an origin and a camera, gains vertices
 * through addVertex or as raw words, and is then closed with random read-ahead words. sectorCall
 * and listCall flatten the finished case into registers, GTE control values and address/word
 * pairs. One generator is threaded through everything, so adding, removing or reordering a draw
 * changes the rest of that case and the random cases after it. The origin has to be final before
 * emptySector or emptyList, because both store it in the case.
 */
#include "tests/support_title/terrain_twins/projector_cases.hpp"

#include <algorithm>
#include <cstring>
#include <format>
#include <span>
#include <utility>

#include "machine/core.hpp"

namespace terrain_twins {

namespace {

using orvik1_twins::TwinCall;

// 170 four-byte screen words take 680 bytes, 0x2A8, which is exactly the distance from
// PROJECTOR_SCREEN_WORDS to PROJECTOR_DEPTHS.
constexpr std::uint32_t kMostSectorVertices = PROJECTOR_MOST_VERTICES;
constexpr std::uint32_t kMostListVertices = VERTEX_LIST_MOST_VERTICES;
// Both tables are indexed by the Projector value. This one gives the first of three consecutive
// control registers that hold the camera position, in the order Z, X, vertical.
constexpr std::uint32_t kOriginRegister[] = {13, 8, 8};
// The left shift of the 10-bit vertical term. One step of it moves a vertex by 4, 8 or 1 units,
// while the Z and X terms of a sector move by 4 for all three projectors.
constexpr std::uint32_t kVerticalShift[] = {2, 3, 0};
constexpr std::int32_t kLaterTitleDepthBiases[] = {-1888, -1376, -864, -352};

// Wraps modulo 2^32, so negative origins and offsets can be added and shifted as register words
// without signed overflow.
std::uint32_t u(std::int64_t value) { return static_cast<std::uint32_t>(value); }
std::int16_t s16(std::uint32_t value) { return static_cast<std::int16_t>(value & 0xFFFF); }

// Both ends are included, and low must not exceed high.
std::int32_t between(std::mt19937& random, std::int32_t low, std::int32_t high) {
    return std::uniform_int_distribution<std::int32_t>(low, high)(random);
}
// The draw is 0 to 99, so 30 is met by the thirty values 0 to 29, 0 can't succeed and 100 can't
// fail.
bool chance(std::mt19937& random, int percent) { return between(random, 0, 99) < percent; }
template <typename T>
T pick(std::mt19937& random, std::span<const T> values) {
    // The values must not be empty, since the upper end would then be -1. Entries are equally
    // likely, so the tables below repeat an entry to give it more weight.
    return values[static_cast<std::size_t>(between(random, 0, static_cast<std::int32_t>(values.size()) - 1))];
}
template <typename T, std::size_t N>
T pick(std::mt19937& random, const T (&values)[N]) {
    return pick(random, std::span<const T>(values));
}

// The camera-relative origin of a sector or list, one term per GTE input axis.
struct Origin {
    // The Z term of a word is added to vz, while the X and vertical terms are subtracted from vx
    // and vy.
    std::int32_t vz = 0, vx = 0, vy = 0;
};

// How a vertex word's terms are scaled: the Z and X terms by 1 << terms, the vertical term by
// 1 << vertical.
struct Format {
    std::uint32_t terms = 2, vertical = 2;
};

Format sectorFormat(Projector projector) { return {2, kVerticalShift[static_cast<std::uint32_t>(projector)]}; }
// List terms are unscaled, except that mode 1 doubles the vertical one.
Format listFormat(std::uint8_t mode) { return {0, mode == 1 ? 1u : 0u}; }

// Computes what the GTE holds after loading a word: bits 21 to 31 are the Z term, bits 10 to 20
// the X term and bits 0 to 9 the vertical term. X and Y are summed as one packed 32-bit word, so
// whatever X has above its low 16 bits spills into Y. With x = -1 the low part is 0xFFFFFFFF, and
// Y comes out one lower than vy minus its term.
ReceivedVertex receive(std::uint32_t w, Origin o, Format f) {
    const std::uint32_t vz = ((w >> 21) << f.terms) + u(o.vz);
    const std::uint32_t vxy =
        ((u(o.vy) - ((w & 0x3FF) << f.vertical)) << 16) + (u(o.vx) - (((w >> 10) & 0x7FF) << f.terms));
    return {s16(vxy), s16(vxy >> 16), s16(vz)};
}

// The term that brings a distance nearest, within the term's bits.
std::uint32_t nearestTerm(std::int64_t distance, std::uint32_t shift, std::int64_t most) {
    // Adding half a step before dividing rounds to the nearest term, with ties going up: at shift
    // 2 a distance of 13 gives 15 / 4 = 3, and 14 gives 16 / 4 = 4. Distances out of reach end at
    // 0 or at most, so the result always fits its field.
    const std::int64_t step = std::int64_t{1} << shift;
    return static_cast<std::uint32_t>(std::clamp((distance + step / 2) / step, std::int64_t{0}, most));
}

// The vertex word whose load comes nearest the target.
std::uint32_t encode(ReceivedVertex target, Origin o, Format f) {
    // The result may miss the target through rounding or clamping. That is why addVertex records
    // receive() of the word and not the target itself.
    const std::uint32_t zt = nearestTerm(std::int64_t{target.z} - o.vz, f.terms, 2047);
    const std::uint32_t xt = nearestTerm(std::int64_t{o.vx} - target.x, f.terms, 2047);
    // A negative low half borrows one from the high half of the packed word.
    const std::int64_t low = std::int64_t{o.vx} - (std::int64_t{xt} << f.terms);
    // The borrow is taken from the X that the chosen term really produces, not from target.x,
    // because rounding can change its sign.
    const std::uint32_t vt = nearestTerm(std::int64_t{o.vy} + (low >> 16) - target.y, f.vertical, 1023);
    return zt << 21 | xt << 10 | vt;
}

// The origin that makes a target exactly reachable with the given terms.
Origin originFor(ReceivedVertex target, std::uint32_t zt, std::uint32_t xt, std::uint32_t vt, Format f) {
    // Inverts receive(). A negative target.x takes one from Y, so vy is raised by one in advance.
    // For (-255, 0, 255) with terms 3, 700 and 40 at shifts 2 and 0, vz is 243, vx 2545 and vy 41;
    // the vertical sum 41 - 40 = 1 then loses one to the borrow and Y is 0.
    Origin o;
    o.vz = target.z - static_cast<std::int32_t>(zt << f.terms);
    o.vx = target.x + static_cast<std::int32_t>(xt << f.terms);
    o.vy = target.y + static_cast<std::int32_t>(vt << f.vertical) + (target.x < 0 ? 1 : 0);
    return o;
}

// Moves an origin so far sideways or up or down that its vertices leave the screen on one side.
void moveOffOneSide(Origin& origin, std::int32_t least, std::int32_t most, std::mt19937& random) {
    // The least distance must exceed the spread of the terms, or scattered vertices could reach
    // back to the middle. For sectors X varies by at most 7388 around a focus within 600 of zero,
    // so 12000 leaves over 4000 units. The upper limit of 20000 keeps the sums within 16 bits.
    const std::int32_t off = between(random, least, most) * (chance(random, 50) ? 1 : -1);
    (chance(random, 50) ? origin.vx : origin.vy) += off;
}

// A camera that passes coordinates through unchanged: 0x1000 is 1.0 in the GTE's rotation format
// and the translation is zero, so MAC1, MAC2 and the depth equal the vertex's x, y and z.
GteControl unrotatedCamera(std::mt19937& random) {
    GteControl control{};
    // Fills every register first, so those not set below hold arbitrary values. emptySector later
    // overwrites the three that carry the camera position.
    for (std::uint32_t& word : control) word = static_cast<std::uint32_t>(random());
    control[0] = 0x1000;  // R11, R12
    control[1] = 0;       // R13, R21
    control[2] = 0x1000;  // R22, R23
    control[3] = 0;       // R31, R32
    control[4] = 0x1000;  // R33
    control[5] = control[6] = control[7] = 0;
    // The screen offsets are 16.16 fixed point, hence the shift.
    control[24] = u(kCentreX) << 16;
    control[25] = u(kCentreY) << 16;
    control[26] = 256;
    control[27] = 0xFFFFFEBC;  // DQA
    control[28] = 0x01400000;  // DQB
    return control;
}

// Starts from the unrotated camera and changes rotation and screen setup independently, so 0.7 *
// 0.8 = 56% of the cameras stay as they were.
GteControl randomCamera(std::mt19937& random) {
    GteControl control = unrotatedCamera(random);
    if (chance(random, 30)) {
        // The mask keeps a negative entry from setting the bits of the entry packed above it.
        // Entries run from -1.0 to 1.0 independently, so the matrix need not be a true rotation.
        const auto entry = [&] { return u(between(random, -4096, 4096)) & 0xFFFF; };
        for (std::uint32_t i = 0; i < 4; ++i) control[i] = entry() | entry() << 16;
        control[4] = entry();
        if (chance(random, 50))
            for (std::uint32_t i = 5; i < 8; ++i)
                control[i] =
                    chance(random, 10) ? static_cast<std::uint32_t>(random()) : u(between(random, -1000, 1000));
    }
    if (chance(random, 20)) {
        // The low half is a random fraction of a pixel, which the unrotated camera leaves at zero.
        control[24] = u(between(random, 100, 400)) << 16 | static_cast<std::uint32_t>(random() & 0xFFFF);
        control[25] = u(between(random, 60, 200)) << 16 | static_cast<std::uint32_t>(random() & 0xFFFF);
        control[26] = u(between(random, 64, 1024));
    }
    return control;
}

// Picks usual bounds or ones that pass exactly through the screen centre, then sometimes replaces
// single bounds. Nothing orders the pairs: left can be 300 while right is 100, so a case may have
// an empty clip area.
ClipBounds randomBounds(std::mt19937& random) {
    static constexpr std::int32_t kLefts[] = {0, 0, -64, kCentreX};
    static constexpr std::int32_t kRights[] = {512, 512, 576, kCentreX};
    // The screen word of a vertex on the view axis, Y in the high half and X in the low: 128 << 16
    // | 256 is 0x00800100. As top or bottom it makes such a vertex compare equal to the bound.
    static constexpr std::int32_t kCentreWord = kCentreY << 16 | kCentreX;
    static constexpr std::int32_t kTops[] = {0x00010000, 0x00010000, kCentreWord};
    static constexpr std::int32_t kBottoms[] = {0x01000000, 0x01000000, kCentreWord};
    ClipBounds bounds{pick(random, kLefts), pick(random, kRights), pick(random, kTops), pick(random, kBottoms)};
    if (chance(random, 15)) bounds.left = between(random, -300, 300);
    if (chance(random, 15)) bounds.right = between(random, 100, 700);
    if (chance(random, 15)) bounds.top = between(random, -0x00400000, 0x00C00000);
    if (chance(random, 15)) bounds.bottom = between(random, 0x00400000, 0x01400000);
    return bounds;
}

std::vector<std::uint32_t> randomWords(std::mt19937& random, std::size_t count) {
    std::vector<std::uint32_t> words(count);
    for (std::uint32_t& word : words) word = static_cast<std::uint32_t>(random());
    return words;
}

// ---- sectors ----

// A sector around its origin with nothing in its list yet.
SectorCase emptySector(std::string what, Projector projector, Loop loop, GteControl control, ClipBounds bounds,
                       Origin origin, std::mt19937& random, std::uint32_t skip = 0) {
    SectorCase c;
    c.what = std::move(what);
    c.projector = projector;
    c.loop = loop;
    c.control = control;
    c.bounds = bounds;
    // The address is a multiple of four, because sectorWord() puts the loop number in its two low
    // bits.
    c.header = kSectorArea + 4 * static_cast<std::uint32_t>(between(random, 0, 1023));
    for (std::uint32_t& word : c.headerWords) word = static_cast<std::uint32_t>(random());
    c.skipped = randomWords(random, skip);
    const std::uint32_t a = c.headerWords[2], b = c.headerWords[3];
    const std::uint32_t r = kOriginRegister[static_cast<std::uint32_t>(projector)];
    // The header's origin words stay random and the camera position is solved from them: (a >> 14)
    // - control[r] gives origin.vz, control[r + 1] - ((a & 0xFFFF) << 2) gives origin.vx, and
    // control[r + 2] - (b >> 14) gives origin.vy, all modulo 2^32. Changing words A or B
    // afterwards would move every vertex away from what received states.
    c.control[r] = (a >> 14) - u(origin.vz);
    c.control[r + 1] = u(origin.vx) + ((a & 0xFFFF) << 2);
    c.control[r + 2] = u(origin.vy) + (b >> 14);
    c.mirrorV0 = static_cast<std::uint32_t>(random());
    c.mirrorV1 = static_cast<std::uint32_t>(random());
    c.scratchpad = randomWords(random, kScratchpadWords);
    return c;
}

// Closes the list with the two words read ahead and states the count in word C.
void closeSector(SectorCase& c, Origin origin, std::uint32_t declaredCount, std::mt19937& random) {
    // Must follow the last vertex, since the first word pushed here is the one loadedLast
    // describes. Neither word is added to received.
    c.list.push_back(static_cast<std::uint32_t>(random()));
    c.loadedLast = receive(c.list.back(), origin, sectorFormat(c.projector));
    c.list.push_back(static_cast<std::uint32_t>(random()));
    const std::uint32_t skip = static_cast<std::uint32_t>(c.skipped.size());
    // The top byte holds the number of skipped words, so there may be at most 255 of them. The
    // vertex count keeps only its low byte: 256 vertices would be declared as 0.
    c.headerWords[5] = skip << 24 | (c.headerWords[5] & 0x00FFFF00) | (declaredCount & 0xFF);
}

void addVertex(SectorCase& c, ReceivedVertex target, Origin origin) {
    const std::uint32_t word = encode(target, origin, sectorFormat(c.projector));
    c.list.push_back(word);
    c.received.push_back(receive(word, origin, sectorFormat(c.projector)));
}

// Lays out n copies of one vertex, reached exactly. The terms 3, 700 and 40 are arbitrary values
// inside their fields: at shift 2, (255, 0, 255) gives the origin vz 243, vx 3055, vy 160, and
// encode() finds the same three terms again.
SectorCase sectorOf(std::string what, Projector projector, Loop loop, std::uint32_t n, ReceivedVertex vertex,
                    ClipBounds bounds, std::mt19937& random) {
    const Format f = sectorFormat(projector);
    const Origin origin = originFor(vertex, 3, 700, 40, f);
    SectorCase c = emptySector(std::move(what), projector, loop, unrotatedCamera(random), bounds, origin, random);
    for (std::uint32_t i = 0; i < n; ++i) addVertex(c, vertex, origin);
    closeSector(c, origin, n, random);
    return c;
}

const char* projectorName(Projector projector) {
    static constexpr const char* kNames[] = {"first title's detail", "shared detail", "translucent"};
    return kNames[static_cast<std::uint32_t>(projector)];
}
// Four names for three enumerators, because randomSector also makes the loop value 3.
const char* loopName(Loop loop) {
    static constexpr const char* kNames[] = {"far", "plain", "near", "near"};
    return kNames[static_cast<std::uint32_t>(loop)];
}

std::string vertexText(ReceivedVertex v) { return std::format("({}, {}, {})", v.x, v.y, v.z); }

// The index must be below kSectorEdgeCases. The table is fixed, but camera, header and filler
// words are still drawn from random.
SectorCase edgeSector(std::uint32_t index, std::mt19937& random) {
    using enum Projector;
    struct Edge {
        Projector projector;
        Loop loop;
        std::uint32_t n;
        ReceivedVertex vertex;
        ClipBounds bounds;
    };
    // Under the unrotated camera a vertex with X 0 lands at 256, exactly on this left bound.
    const ClipBounds atCentreX{kCentreX, 512, 0x00010000, 0x01000000};
    // The single-vertex rows step across the near loop's limits one unit at a time, such as 255
    // against 256 in X or depth, and also try depth 0. Empty braces stand for the default clip
    // bounds.
    const Edge edges[] = {
        {FirstTitleDetail, Loop::Near, 1, {255, 0, 255}, {}},
        {FirstTitleDetail, Loop::Near, 1, {256, 0, 255}, {}},
        {FirstTitleDetail, Loop::Near, 1, {255, 0, 256}, {}},
        {SharedDetail, Loop::Near, 1, {255, 0, 255}, {}},
        {Translucent, Loop::Near, 1, {-255, 0, 255}, {}},
        {FirstTitleDetail, Loop::Near, 1, {0, 255, 255}, {}},
        {FirstTitleDetail, Loop::Near, 1, {0, -256, 255}, {}},
        {FirstTitleDetail, Loop::Near, 1, {10, 0, 0}, {}},
        {SharedDetail, Loop::Near, 1, {10, 0, 0}, {}},
        {Translucent, Loop::Near, 1, {10, 0, 0}, {}},
        {FirstTitleDetail, Loop::Near, 2, {0, 0, 300}, atCentreX},
        {FirstTitleDetail, Loop::Plain, 2, {0, 0, 300}, atCentreX},
        {SharedDetail, Loop::Near, 4, {0, 0, 0}, {}},
        {FirstTitleDetail, Loop::Near, 4, {0, 0, 0}, {}},
        {Translucent, Loop::Far, kMostSectorVertices, {40, -30, 1000}, {}},
        {SharedDetail, Loop::Plain, 3, {-40, 20, 600}, {}},
    };
    // sectorCase() switches to random cases at this constant, so a new row must come with a new
    // count.
    static_assert(std::size(edges) == kSectorEdgeCases);
    const Edge& e = edges[index];
    return sectorOf(std::format("{} {} loop, {} vertices at {}", projectorName(e.projector), loopName(e.loop), e.n,
                                vertexText(e.vertex)),
                    e.projector, e.loop, e.n, e.vertex, e.bounds, random);
}

// Where the random sectors put their vertices.
enum class Shape { AroundFocus, Scattered, OffOneSide, FarAway, AtTheEye };

// A vertex at one of the near loop's thresholds, its other axes anywhere near.
ReceivedVertex randomFocus(std::mt19937& random) {
    // Marks an axis as free, so 0x7FFF itself can't serve as a threshold in the table.
    constexpr std::int16_t kAny = 0x7FFF;  // drawn at random
    static constexpr ReceivedVertex kThresholds[] = {
        {255, kAny, 255},  {-255, kAny, 255}, {256, kAny, 255}, {-256, kAny, 255}, {kAny, kAny, 256},
        {kAny, 256, 254},  {kAny, -256, 254}, {kAny, 255, 1},   {kAny, kAny, 0},   {kAny, kAny, -4},
        {kAny, kAny, 1535}, {kAny, kAny, 1536}, {0, 0, kAny},   {kAny, kAny, kAny},
    };
    static constexpr std::int16_t kReaches[] = {255, 256, -255, -256, 0, 254};
    // Fixed values pass through; a free axis gets a threshold value half the time and otherwise
    // one from the range. The cast keeps both return statements at int16_t, which the deduced
    // return type needs.
    const auto any = [&](std::int16_t value, std::int32_t low, std::int32_t high) {
        if (value != kAny) return value;
        return chance(random, 50) ? pick(random, kReaches) : static_cast<std::int16_t>(between(random, low, high));
    };
    const ReceivedVertex t = pick(random, kThresholds);
    const std::int16_t x = any(t.x, -600, 600), y = any(t.y, -600, 600);
    return {x, y, t.z != kAny ? t.z : static_cast<std::int16_t>(between(random, -50, 2000))};
}

// Draws projector, loop, count and shape, then derives an origin from a focus vertex, and only
// then lays out words. The origin is shifted for its shape before emptySector() turns it into
// camera registers.
SectorCase randomSector(std::mt19937& random) {
    static constexpr Projector kProjectors[] = {Projector::FirstTitleDetail, Projector::SharedDetail,
                                                Projector::Translucent};
    static constexpr Loop kLoops[] = {Loop::Near, Loop::Near, Loop::Near, Loop::Plain, Loop::Far};
    static constexpr Shape kShapes[] = {Shape::AroundFocus, Shape::AroundFocus, Shape::AroundFocus, Shape::AroundFocus,
                                        Shape::Scattered,   Shape::OffOneSide,  Shape::FarAway,     Shape::AtTheEye};
    const Projector projector = pick(random, kProjectors);
    // One case in twenty sets both low bits of the sector word, a value the Loop enumeration
    // doesn't name.
    const Loop loop = chance(random, 5) ? static_cast<Loop>(3) : pick(random, kLoops);
    // Each chance applies to what the earlier ones left: 8% get the full 170 vertices, about 9% a
    // single one, about 29% any count up to 170 and the remaining 54% between 2 and 24.
    const std::uint32_t n = chance(random, 8)    ? kMostSectorVertices
                            : chance(random, 10) ? 1
                            : chance(random, 35) ? u(between(random, 1, kMostSectorVertices))
                                                 : u(between(random, 2, 24));
    const Shape shape = pick(random, kShapes);
    const Format f = sectorFormat(projector);
    const ReceivedVertex focus = shape == Shape::AtTheEye ? ReceivedVertex{} : randomFocus(random);
    // A small Z term keeps the origin at most 256 in front of the focus, so scattered vertices
    // with terms up to 400 lie from 256 nearer to 1600 farther than it. The X term stays clear of
    // both ends of its field, leaving room to step either way.
    const std::uint32_t focusZt = u(between(random, 0, 64)), focusXt = u(between(random, 200, 1800)),
                        focusVt = u(between(random, 0, 1023));
    Origin origin = originFor(focus, focusZt, focusXt, focusVt, f);
    if (shape == Shape::OffOneSide) moveOffOneSide(origin, 12000, 20000, random);
    // The largest Z is 24000 + 2047 * 4 = 32188, which still fits a signed 16-bit value, and the
    // smallest is 1536.
    if (shape == Shape::FarAway) origin.vz = between(random, 1536, 24000);
    const GteControl control = shape == Shape::AtTheEye ? unrotatedCamera(random) : randomCamera(random);
    const ClipBounds bounds = shape == Shape::AtTheEye ? ClipBounds{} : randomBounds(random);
    const std::uint32_t skip = chance(random, 80) ? u(between(random, 0, 8)) : u(between(random, 0, 255));
    SectorCase c = emptySector("", projector, loop, control, bounds, origin, random, skip);
    c.what = std::format("random {} {} loop, {} vertices around {}", projectorName(projector), loopName(loop), n,
                         vertexText(focus));

    // One step of the Z and X terms. The vertical step differs for two projectors: with shared
    // detail's 8, a target 4 above the focus rounds back to the focus, and one 4 below becomes 8
    // below.
    const std::int32_t step = 1 << f.terms;
    for (std::uint32_t i = 0; i < n; ++i) {
        ReceivedVertex target = focus;
        if (shape == Shape::AtTheEye) {
            // On the eye, or now and then far beyond it (never the last vertex).
            target = {0, 0, static_cast<std::int16_t>(-4 * between(random, 0, 3))};
            // Depths from 1600 are reachable because the focus term is at most 64: 4000 / 4 + 64 =
            // 1064, well under 2047.
            if (i + 1 < n && chance(random, 30)) target.z = static_cast<std::int16_t>(between(random, 1600, 4000));
        } else if (shape == Shape::AroundFocus && chance(random, 35)) {
            std::int16_t& axis = chance(random, 50) ? target.z : (chance(random, 50) ? target.x : target.y);
            axis = static_cast<std::int16_t>(axis + step * between(random, -1, 1));
        } else {
            // Raw words cover the whole range of the fields without going through encode(). This
            // branch serves the scattered, one-sided and far shapes, and also about 65% of the
            // vertices around a focus.
            const std::uint32_t zt = chance(random, 70) ? u(between(random, 0, 400)) : u(between(random, 0, 2047));
            const std::uint32_t word = zt << 21 | u(between(random, 0, 2047)) << 10 | u(between(random, 0, 1023));
            c.list.push_back(word);
            c.received.push_back(receive(word, origin, f));
            continue;
        }
        addVertex(c, target, origin);
    }
    closeSector(c, origin, n, random);
    return c;
}

// ---- vertex lists ----

ListCase emptyList(std::string what, GteControl control, ClipBounds bounds, Origin origin, std::mt19937& random) {
    // Unlike a sector, a list carries its origin directly in its record, so no camera register is
    // solved for. The mode and test flags keep their defaults until the caller sets them.
    ListCase c;
    c.what = std::move(what);
    c.control = control;
    c.bounds = bounds;
    c.list = kSectorArea + 4 * static_cast<std::uint32_t>(between(random, 0, 1023));
    c.vzTerm = origin.vz;
    c.vxTerm = origin.vx;
    c.vyTerm = origin.vy;
    c.mirrorV0 = static_cast<std::uint32_t>(random());
    c.mirrorV1 = static_cast<std::uint32_t>(random());
    c.scratchpad = randomWords(random, kScratchpadWords);
    return c;
}

Origin originOf(const ListCase& c) { return {c.vzTerm, c.vxTerm, c.vyTerm}; }

// Reads c.mode for the vertical scale, so the mode must be set before the first vertex is added.
void addVertex(ListCase& c, ReceivedVertex target) {
    const std::uint32_t word = encode(target, originOf(c), listFormat(c.mode));
    c.words.push_back(word);
    c.received.push_back(receive(word, originOf(c), listFormat(c.mode)));
}

// The word after the last vertex is loaded, never projected.
void closeList(ListCase& c, std::mt19937& random) {
    // Each list needs this exactly once, even with no vertices: count() is the number of words
    // less one, so an empty list holds one word and reports 0.
    c.words.push_back(static_cast<std::uint32_t>(random()));
    c.received.push_back(receive(c.words.back(), originOf(c), listFormat(c.mode)));
}

struct ListFlags {
    bool clipCodes, screenTest, depthTest;
    std::uint8_t mode;
    std::int32_t depthBias;
};

// The flags are copied before any vertex is added, and the origin uses the same format as the
// words. In mode 1 the vertex (0, 0, 1887) gets vz 1882, vx 900 and vy 60 from the terms 5, 900
// and 30.
ListCase listOf(std::string what, std::uint32_t count, ReceivedVertex vertex, ListFlags flags, std::mt19937& random) {
    const Format f = listFormat(flags.mode);
    ListCase c = emptyList(std::move(what), unrotatedCamera(random), {}, originFor(vertex, 5, 900, 30, f), random);
    c.clipCodes = flags.clipCodes;
    c.screenTest = flags.screenTest;
    c.depthTest = flags.depthTest;
    c.mode = flags.mode;
    c.depthBias = flags.depthBias;
    for (std::uint32_t i = 0; i < count; ++i) addVertex(c, vertex);
    closeList(c, random);
    return c;
}

ListCase edgeList(std::uint32_t index, std::mt19937& random) {
    struct Edge {
        const char* what;
        std::uint32_t count;
        ReceivedVertex vertex;
        ListFlags flags;
    };
    // The last two rows sit on either side of the depth limit: 1887 - 1888 is -1 and 1888 - 1888
    // is 0.
    static constexpr Edge kEdges[] = {
        {"no vertices with the screen test", 0, {0, 0, 100}, {true, true, false, 0, 0}},
        {"no vertices without the screen test", 0, {0, 0, 100}, {false, false, false, 0, 0}},
        {"on screen", 3, {0, 0, 100}, {true, true, false, 0, 0}},
        {"all left of the screen", 3, {-3000, 0, 100}, {true, true, false, 0, 0}},
        {"one depth short of the bias", 2, {0, 0, 1887}, {true, false, true, 1, -1888}},
        {"at the bias", 2, {0, 0, 1888}, {true, true, true, 1, -1888}},
    };
    static_assert(std::size(kEdges) == kListEdgeCases);
    const Edge& e = kEdges[index];
    return listOf(e.what, e.count, e.vertex, e.flags, random);
}

// In all three branches the screen test is set only together with the clip codes.
ListFlags randomListFlags(std::mt19937& random) {
    if (chance(random, 40)) {  // as the first title's far pass calls it
        const bool c = chance(random, 60);
        return {c, c, false, 0, 0};
    }
    if (chance(random, 80)) {  // as the later titles' far pass calls it
        const std::uint32_t o = u(between(random, 0, 3));
        // Of the four values, 0 sets neither flag, 2 the clip codes alone, and 1 and 3 both.
        return {o != 0, (o & 1) != 0, true, 1, pick(random, kLaterTitleDepthBiases)};
    }
    const bool clip = chance(random, 50);
    return {clip, clip && chance(random, 50), chance(random, 50), static_cast<std::uint8_t>(between(random, 0, 1)),
            between(random, -4000, 100)};
}

ListCase randomList(std::mt19937& random) {
    const ListFlags flags = randomListFlags(random);
    // As with sectors, each chance applies to what is left. A few lists go beyond the 128 vertices
    // that fill the scratchpad, up to 255.
    const std::uint32_t count = chance(random, 5)    ? 0
                                : chance(random, 8)  ? kMostListVertices
                                : chance(random, 3)  ? u(between(random, kMostListVertices + 1, 255))
                                : chance(random, 10) ? 1
                                : chance(random, 30) ? u(between(random, 1, kMostListVertices))
                                                     : u(between(random, 2, 24));
    // The first two depths fall on the limit and one short of it: a bias of -1888 gives 1888 and
    // 1887.
    const std::int16_t depths[] = {static_cast<std::int16_t>(-flags.depthBias),
                                   static_cast<std::int16_t>(-flags.depthBias - 1), 0,
                                   static_cast<std::int16_t>(between(random, 1, 3000))};
    const ReceivedVertex focus{static_cast<std::int16_t>(between(random, -600, 600)),
                               static_cast<std::int16_t>(between(random, -600, 600)), pick(random, depths)};
    const Format f = listFormat(flags.mode);
    Origin origin = originFor(focus, u(between(random, 0, 1024)), u(between(random, 200, 1800)),
                              u(between(random, 0, 1023)), f);
    const bool offOneSide = chance(random, 20);
    if (offOneSide) moveOffOneSide(origin, 9000, 15000, random);
    ListCase c = emptyList(std::format("random list of {} around {}", count, vertexText(focus)), randomCamera(random),
                           randomBounds(random), origin, random);
    c.clipCodes = flags.clipCodes;
    c.screenTest = flags.screenTest;
    c.depthTest = flags.depthTest;
    c.mode = flags.mode;
    c.depthBias = flags.depthBias;
    for (std::uint32_t i = 0; i < count; ++i) {
        // Lists moved off one side get no copies of the focus, as the shifted origin puts it
        // beyond the terms' reach and encode() would clamp.
        if (!offOneSide && chance(random, 40)) {
            addVertex(c, focus);
            continue;
        }
        c.words.push_back(u(between(random, 0, 2047)) << 21 | u(between(random, 0, 2047)) << 10 |
                          u(between(random, 0, 1023)));
        c.received.push_back(receive(c.words.back(), originOf(c), f));
    }
    closeList(c, random);
    return c;
}

void addControl(TwinCall& call, const GteControl& control) {
    // The index is the control register number, 0 to 30; the flag register 31 is not among them.
    for (std::uint32_t i = 0; i < control.size(); ++i) call.gteControl.emplace_back(i, control[i]);
}

// A record of the calls, word by word as the guest reads it.
template <typename Record>
void addRecord(TwinCall& call, std::uint32_t address, const Record& record) {
    static_assert(sizeof(Record) % 4 == 0);
    std::array<std::uint32_t, sizeof(Record) / 4> words{};
    // Copies the bytes as the host lays them out, so the host must store words in the guest's byte
    // order. In a list record the four one-byte fields share the word at offset 20: on a
    // little-endian host, clip codes and screen test alone make it 0x00000101.
    std::memcpy(words.data(), &record, sizeof(Record));
    for (std::uint32_t i = 0; i < words.size(); ++i) call.words.emplace_back(address + 4 * i, words[i]);
}

void addContext(TwinCall& call, const ClipBounds& bounds, std::uint32_t v0, std::uint32_t v1) {
    addRecord(call, kContext, projector_context{bounds.left, bounds.right, bounds.top, bounds.bottom, v0, v1});
}

void addScratchpad(TwinCall& call, std::span<const std::uint32_t> words) {
    for (std::uint32_t i = 0; i < words.size(); ++i) call.words.emplace_back(kScreenWords + 4 * i, words[i]);
}

}  // namespace

SectorCase singleVertexSector(Projector projector, Loop loop, ReceivedVertex vertex, ClipBounds bounds) {
    return uniformSector(projector, loop, 1, vertex, bounds);
}

// Seeding with n makes repeated calls agree, and cases with equal n share the same filler words
// whatever their vertex.
SectorCase uniformSector(Projector projector, Loop loop, std::uint32_t n, ReceivedVertex vertex, ClipBounds bounds) {
    std::mt19937 random(n);
    return sectorOf(std::format("{} vertices at {}", n, vertexText(vertex)), projector, loop, n, vertex, bounds,
                    random);
}

// The index only chooses between table and random cases. A random case depends on the generator's
// state, so repeating one means drawing all the cases before it from the same seed.
SectorCase sectorCase(std::uint32_t index, std::mt19937& random) {
    return index < kSectorEdgeCases ? edgeSector(index, random) : randomSector(random);
}

ListCase listCase(std::uint32_t index, std::mt19937& random) {
    return index < kListEdgeCases ? edgeList(index, random) : randomList(random);
}

// Mode 0 with no depth test and no bias, so all three terms are unscaled and the vertex is
// received exactly.
ListCase uniformList(std::uint32_t count, ReceivedVertex vertex, bool clipCodes, bool screenTest) {
    std::mt19937 random(count);
    return listOf(std::format("{} vertices at {}", count, vertexText(vertex)), count, vertex,
                  {clipCodes, screenTest, false, 0, 0}, random);
}

TwinCall sectorWordCall(std::uint32_t sectorWord, Projector projector) {
    return {std::format("sector word 0x{:08X}", sectorWord),
            {{psx::kRegA0, sectorWord}, {psx::kRegA1, static_cast<std::uint32_t>(projector)}, {psx::kRegA2, kContext}},
            {},
            {}};
}

// Adds the camera and the context to the bare register call. The sector's own words are left to
// the caller.
TwinCall sectorWordCall(std::uint32_t sectorWord, Projector projector, const GteControl& control,
                        const ClipBounds& bounds, std::uint32_t mirrorV0, std::uint32_t mirrorV1) {
    TwinCall call = sectorWordCall(sectorWord, projector);
    addControl(call, control);
    addContext(call, bounds, mirrorV0, mirrorV1);
    return call;
}

TwinCall sectorCall(const SectorCase& sector) {
    TwinCall call =
        sectorWordCall(sector.sectorWord(), sector.projector, sector.control, sector.bounds, sector.mirrorV0,
                       sector.mirrorV1);
    // Replaces the generic name that sectorWordCall() gave the call.
    call.what = sector.what;
    addScratchpad(call, sector.scratchpad);
    for (std::uint32_t i = 0; i < sector.headerWords.size(); ++i)
        call.words.emplace_back(sector.header + 4 * i, sector.headerWords[i]);
    // The seven header words take 28 bytes, and the list begins after the skipped words: with
    // three of them, at header + 40. This has to agree with the skip count that closeSector()
    // stored in the top byte of word C.
    std::uint32_t at = sector.header + 28;
    for (const std::uint32_t word : sector.skipped) call.words.emplace_back(std::exchange(at, at + 4), word);
    for (const std::uint32_t word : sector.list) call.words.emplace_back(std::exchange(at, at + 4), word);
    return call;
}

TwinCall listCall(const ListCase& list) {
    TwinCall call{list.what, {{psx::kRegA0, kListRecord}, {psx::kRegA1, kContext}}, {}, {}};
    addControl(call, list.control);
    addContext(call, list.bounds, list.mirrorV0, list.mirrorV1);
    addScratchpad(call, list.scratchpad);
    // The record's count leaves out the read-ahead word, though the loop below still lays it out:
    // a list of 3 vertices puts 4 words in memory.
    addRecord(call, kListRecord,
              vertex_list_record{list.list, list.count(), list.vzTerm, list.vxTerm, list.vyTerm, list.clipCodes,
                                 list.screenTest, list.depthTest, list.mode, list.depthBias});
    for (std::uint32_t i = 0; i < list.words.size(); ++i) call.words.emplace_back(list.list + 4 * i, list.words[i]);
    return call;
}

}  // namespace terrain_twins
