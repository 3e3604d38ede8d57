#pragma once
// GP0 commands run on a real GPU device with a record tap, giving the pixels its drawers wrote
// and the record the tap made of the words; and a seeded generator of such commands aimed at
// the rasterizer's corners: drawing-area edges, offsets, negative and wrapping coordinates,
// degenerate and over-long triangles, wrapping VRAM rectangles, interlaced displays.
//
// Written pixels are found through bit 15: VRAM is seeded with values that are never 0 (so no
// texel and no CLUT entry is transparent) and have bit 15 clear, and the mask-set bit is on, so
// every pixel a primitive, copy or upload writes gets bit 15. A fill ignores the mask bits and
// writes bit 15 clear, so before a fill the seed has bit 15 set instead.

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "gpu/device_snapshot.hpp"
#include "gpu/gpu_device.hpp"
#include "gpu/gpu_ports.hpp"
#include "gpu/gpu_state.hpp"
#include "present/record/frame_record.hpp"
#include "present/record/record_tap.hpp"

namespace coverage_test {

// VRAM indices (y << 10) | x, ascending.
using Pixels = std::vector<std::uint32_t>;

struct CoverageCase {
    std::string name;
    std::vector<std::uint32_t> state;    // state commands in force
    std::vector<std::uint32_t> command;  // one command: a poly-line with its end word, an upload with its pixels
    std::vector<std::uint32_t> control{};  // GP1 words before everything, such as a display mode
};

// What the device did with a case.
struct DeviceRun {
    Pixels written;
    psx::gpu::DeviceSnapshot snapshot;           // after the command; its spans are not kept
    std::array<std::uint16_t, 256> clut{};       // the CLUT cache after the command
    psx::present::FrameRecord tapRecord;         // what the device's record tap made of the words
};

inline std::uint32_t opcodeOf(std::uint32_t word) { return word >> 24; }
inline bool isFill(std::uint32_t word) { return opcodeOf(word) == 0x02; }

inline std::uint16_t seedPixel(std::uint32_t index, bool bit15) {
    std::uint32_t h = index * 0x9E3779B1u;
    h ^= h >> 15;
    const auto low = static_cast<std::uint16_t>((h & 0x7FFF) == 0 ? 1 : h & 0x7FFF);
    return static_cast<std::uint16_t>(low | (bit15 ? 0x8000 : 0));
}

inline constexpr std::uint32_t kMaskSetOn = 0xE6000001;

inline DeviceRun runOnDevice(const CoverageCase& c) {
    psx::gpu::GpuDevice device;
    device.attachRecordTap(std::make_unique<psx::present::RecordTap>());
    device.vram();  // takes the turn: the GPU record starts from power-on
    psx::gpu::GpuState& s = psx::gpu::processState();
    const bool fill = !c.command.empty() && isFill(c.command[0]);
    DeviceRun run;
    for (std::uint32_t i = 0; i < psx::gpu::kVramPixels; ++i) s.GPURAM[i >> 10][i & 0x3FF] = seedPixel(i, fill);
    for (std::uint32_t w : c.control) device.writeGp1(w, 0);
    device.writeGp0(kMaskSetOn, {});
    for (std::uint32_t w : c.state) device.writeGp0(w, {});
    for (std::uint32_t w : c.command) device.writeGp0(w, {});
    for (std::uint32_t i = 0; i < psx::gpu::kVramPixels; ++i)
        if (((s.GPURAM[i >> 10][i & 0x3FF] ^ seedPixel(i, fill)) & 0x8000) != 0) run.written.push_back(i);
    device.takeRecord(run.tapRecord);
    run.snapshot = psx::gpu::snapshotOf(s, {});
    std::copy_n(s.ClutCache, 256, run.clut.begin());
    run.snapshot.clutCache = {};
    run.snapshot.vram = {};
    return run;
}

// ---- command words ----

inline constexpr std::uint32_t position(int x, int y) {
    return (static_cast<std::uint32_t>(y) & 0x7FF) << 16 | (static_cast<std::uint32_t>(x) & 0x7FF);
}
inline constexpr std::uint32_t area(std::uint32_t opcode, int x, int y) {
    return opcode << 24 | (static_cast<std::uint32_t>(y) & 0x3FF) << 10 | (static_cast<std::uint32_t>(x) & 0x3FF);
}
inline constexpr std::uint32_t offset(int x, int y) {
    return 0xE5000000 | (static_cast<std::uint32_t>(y) & 0x7FF) << 11 | (static_cast<std::uint32_t>(x) & 0x7FF);
}
// A texture-page halfword: page column (0-15), row (0-1), blend, depth (0-3).
inline constexpr std::uint32_t texpage(std::uint32_t column, std::uint32_t row, std::uint32_t blend,
                                       std::uint32_t depth) {
    return (column & 15) | (row & 1) << 4 | (blend & 3) << 5 | (depth & 3) << 7;
}

struct Corner {
    int x = 0, y = 0;
    std::uint32_t u = 0, v = 0;
    std::uint32_t colour = 0x808080;
};

// A polygon (0x20-0x3F): three corners, or four for a quad opcode.
inline std::vector<std::uint32_t> polygonWords(std::uint32_t opcode, std::span<const Corner> corners,
                                               std::uint32_t clut, std::uint32_t page) {
    const bool gouraud = (opcode & 0x10) != 0;
    const bool textured = (opcode & 0x04) != 0;
    const std::size_t n = (opcode & 0x08) != 0 ? 4 : 3;
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < n; ++i) {
        const Corner& c = corners[i];
        if (i == 0) words.push_back(opcode << 24 | (c.colour & 0xFFFFFF));
        else if (gouraud) words.push_back(c.colour & 0xFFFFFF);
        words.push_back(position(c.x, c.y));
        if (textured) {
            const std::uint32_t high = i == 0 ? clut : i == 1 ? page : 0;
            words.push_back(high << 16 | (c.v & 0xFF) << 8 | (c.u & 0xFF));
        }
    }
    return words;
}

inline constexpr std::uint32_t kPolylineEnd = 0x55555555;

// A line (0x40-0x5F) through the corners; a poly-line opcode gets its end word.
inline std::vector<std::uint32_t> lineWords(std::uint32_t opcode, std::span<const Corner> corners) {
    const bool gouraud = (opcode & 0x10) != 0;
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        if (i == 0) words.push_back(opcode << 24 | (corners[i].colour & 0xFFFFFF));
        else if (gouraud) words.push_back(corners[i].colour & 0xFFFFFF);
        words.push_back(position(corners[i].x, corners[i].y));
    }
    if ((opcode & 0x08) != 0) words.push_back(kPolylineEnd);
    return words;
}

// A rectangle (0x60-0x7F); the size word only for the variable-size opcodes.
inline std::vector<std::uint32_t> rectangleWords(std::uint32_t opcode, const Corner& at, std::uint32_t clut,
                                                 std::uint32_t width, std::uint32_t height) {
    std::vector<std::uint32_t> words{opcode << 24 | (at.colour & 0xFFFFFF), position(at.x, at.y)};
    if ((opcode & 0x04) != 0) words.push_back(clut << 16 | (at.v & 0xFF) << 8 | (at.u & 0xFF));
    if ((opcode & 0x18) == 0) words.push_back((height & 0x1FF) << 16 | (width & 0x3FF));
    return words;
}

inline std::vector<std::uint32_t> fillWords(std::uint32_t colour, int x, int y, std::uint32_t w, std::uint32_t h) {
    return {0x02000000 | (colour & 0xFFFFFF), (static_cast<std::uint32_t>(y) & 0xFFFF) << 16 |
                                                  (static_cast<std::uint32_t>(x) & 0xFFFF),
            (h & 0xFFFF) << 16 | (w & 0xFFFF)};
}

inline std::vector<std::uint32_t> copyWords(int sx, int sy, int dx, int dy, std::uint32_t w, std::uint32_t h) {
    return {0x80000000, (static_cast<std::uint32_t>(sy) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(sx) & 0xFFFF),
            (static_cast<std::uint32_t>(dy) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(dx) & 0xFFFF),
            (h & 0xFFFF) << 16 | (w & 0xFFFF)};
}

// The size an upload's word gives: 0 is the whole VRAM side.
inline std::uint32_t uploadSide(std::uint32_t value, std::uint32_t side) { return ((value - 1) & (side - 1)) + 1; }

// An upload (0xA0) with its pixels, none 0 and none with bit 15.
inline std::vector<std::uint32_t> uploadWords(int x, int y, std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::vector<std::uint32_t> words{
        0xA0000000, (static_cast<std::uint32_t>(y) & 0xFFFF) << 16 | (static_cast<std::uint32_t>(x) & 0xFFFF),
        (h & 0xFFFF) << 16 | (w & 0xFFFF)};
    const std::uint32_t pixels = uploadSide(w & 0xFFFF, 1024) * uploadSide(h & 0xFFFF, 512);
    for (std::uint32_t i = 0; i < (pixels + 1) / 2; ++i)
        words.push_back(static_cast<std::uint32_t>(seedPixel(seed + 2 * i + 1, false)) << 16 |
                        seedPixel(seed + 2 * i, false));
    return words;
}

// ---- the generator ----

enum class Kind : int {
    Triangle,
    Quad,
    Line,
    Polyline,
    Rectangle,
    Fill,
    Copy,
    Upload,
};
inline constexpr std::array kKinds = {Kind::Triangle, Kind::Quad,      Kind::Line, Kind::Polyline,
                                      Kind::Rectangle, Kind::Fill, Kind::Copy, Kind::Upload};
inline const char* kindName(Kind kind) {
    constexpr const char* names[] = {"triangle", "quad", "line", "polyline", "rectangle", "fill", "copy", "upload"};
    return names[static_cast<int>(kind)];
}

class CaseGenerator {
public:
    explicit CaseGenerator(std::uint32_t seed) : rng_(seed) {}

    CoverageCase next(Kind kind) {
        CoverageCase c;
        c.name = std::string(kindName(kind)) + " #" + std::to_string(count_++);
        chooseState(c.state);
        switch (kind) {
            case Kind::Triangle:
            case Kind::Quad: c.command = polygon(kind == Kind::Quad); break;
            case Kind::Line:
            case Kind::Polyline:
                c.command = line(kind == Kind::Polyline);
                // A 480-line interlaced display without drawing to the shown field skips every
                // other row; the plan skips a line's pixels on those rows too (other kinds leave
                // the skip to the shaders).
                // The draw mode of chooseState never allows drawing to the shown field.
                if (chance(30)) c.control = {0x08000024 | bits(2), 0x05000000 | bits(1) << 10};
                break;
            case Kind::Rectangle: c.command = rectangle(); break;
            case Kind::Fill: c.command = fill(); break;
            case Kind::Copy: c.command = copy(); break;
            case Kind::Upload: c.command = upload(); break;
        }
        return c;
    }

private:
    int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
    std::uint32_t bits(int n) { return static_cast<std::uint32_t>(uniform(0, (1 << n) - 1)); }
    bool chance(int percent) { return uniform(0, 99) < percent; }

    // The drawing area (often all of VRAM, often a small one near an edge, sometimes empty),
    // the offset, the draw mode with its flips and the texture window.
    void chooseState(std::vector<std::uint32_t>& state) {
        x0_ = chance(40) ? 0 : uniform(0, 1023);
        y0_ = chance(40) ? 0 : uniform(0, 511);
        // The corners hold 10 bits, so a right edge left of 0 lands near 1023 (an empty area).
        // The device draws area rows from 512 up wrapped to row - 512; the record path keeps
        // the area within VRAM and draws none of them, so the areas stop at row 511.
        x1_ = chance(40) ? 1023 : std::min(1023, x0_ + uniform(-4, 300)) & 1023;
        y1_ = chance(40) ? 511 : std::clamp(y0_ + uniform(-4, 200), 0, 511);
        const int pick = uniform(0, 9);
        offsetX_ = pick < 4 ? 0 : pick < 8 ? uniform(-64, 64) : uniform(-1024, 1023);
        offsetY_ = pick < 4 ? 0 : pick < 8 ? uniform(-64, 64) : uniform(-1024, 1023);
        const std::uint32_t mode = texpage(bits(4), bits(1), bits(2), bits(2)) | bits(1) << 9 |
                                   (chance(30) ? bits(2) << 12 : 0);
        const std::uint32_t window = chance(25) ? bits(20) : 0;
        state = {area(0xE3, x0_, y0_), area(0xE4, x1_, y1_), offset(offsetX_, offsetY_), 0xE1000000 | mode,
                 0xE2000000 | window};
    }

    // A position before the offset: near a drawing-area edge, anywhere in the 11-bit range, or
    // near the centre of the current primitive.
    Corner corner(int cx, int cy, int spread) {
        Corner c;
        const int pick = uniform(0, 9);
        if (pick < 3) {
            c.x = (chance(50) ? x0_ : x1_) + uniform(-3, 3) - offsetX_;
            c.y = (chance(50) ? y0_ : y1_) + uniform(-3, 3) - offsetY_;
        } else if (pick < 4) {
            c.x = uniform(-1024, 1023);
            c.y = uniform(-1024, 1023);
        } else {
            c.x = cx + uniform(-spread, spread);
            c.y = cy + uniform(-spread, spread);
        }
        c.u = bits(8);
        c.v = bits(8);
        c.colour = bits(24);
        return c;
    }
    std::vector<Corner> corners(std::size_t n) {
        const int cx = uniform(x0_ - 8, x1_ + 8) - offsetX_;
        const int cy = uniform(y0_ - 8, y1_ + 8) - offsetY_;
        const int spread = chance(70) ? uniform(0, 40) : uniform(0, 600);
        std::vector<Corner> out;
        for (std::size_t i = 0; i < n; ++i) out.push_back(corner(cx, cy, spread));
        const int shape = n < 2 ? -1 : uniform(0, 9);
        if (shape == 0) {
            out[1].x = out[0].x, out[1].y = out[0].y;  // two corners on one point
        } else if (shape == 1 && n >= 3) {
            out[2].x = 2 * out[1].x - out[0].x, out[2].y = 2 * out[1].y - out[0].y;  // collinear
        } else if (shape == 2) {
            out[1].x = out[0].x + (chance(50) ? 1 : -1) * uniform(1021, 1025);  // around the width limit
        } else if (shape == 3) {
            out[1].y = out[0].y + (chance(50) ? 1 : -1) * uniform(509, 513);  // around the height limit
        } else if (shape == 4 && n >= 3) {
            out[2].y = out[1].y = out[0].y + uniform(0, 1);  // one or two rows
        }
        return out;
    }
    std::uint32_t clut() { return bits(6) | bits(9) << 6; }

    std::vector<std::uint32_t> polygon(bool quad) {
        const std::uint32_t opcode = 0x20 | (quad ? 0x08 : 0) | bits(1) << 4 | bits(1) << 2 | bits(2);
        const std::vector<Corner> c = corners(quad ? 4 : 3);
        return polygonWords(opcode, c, clut(), texpage(bits(4), bits(1), bits(2), bits(2)));
    }
    std::vector<std::uint32_t> line(bool poly) {
        const std::uint32_t opcode = 0x40 | (poly ? 0x08 : 0) | bits(1) << 4 | bits(1) << 1;
        return lineWords(opcode, corners(poly ? static_cast<std::size_t>(uniform(2, 6)) : 2));
    }
    std::vector<std::uint32_t> rectangle() {
        const std::uint32_t opcode = 0x60 | bits(2) << 3 | bits(1) << 2 | bits(2);
        const Corner at = corners(1)[0];
        const bool large = chance(15);
        const std::uint32_t w = large ? bits(10) : static_cast<std::uint32_t>(uniform(0, 40));
        const std::uint32_t h = large ? bits(9) : static_cast<std::uint32_t>(uniform(0, 40));
        return rectangleWords(opcode, at, clut(), w, h);
    }
    // VRAM positions and sizes, with wrapping past the right and bottom edges.
    int vramX() { return chance(30) ? uniform(1000, 1023) : uniform(0, 1023); }
    int vramY() { return chance(30) ? uniform(490, 511) : uniform(0, 511); }
    std::uint32_t side(int limit) { return chance(10) ? bits(limit == 1024 ? 10 : 9) : static_cast<std::uint32_t>(uniform(0, 48)); }
    std::vector<std::uint32_t> fill() {
        return fillWords(bits(24), vramX() | (chance(10) ? 0xF000 : 0), vramY(), side(1024), side(512));
    }
    std::vector<std::uint32_t> copy() {
        const int sx = vramX(), sy = vramY();
        const bool overlapping = chance(40);
        const int dx = overlapping ? sx + uniform(-20, 20) : vramX();
        const int dy = overlapping ? sy + uniform(-20, 20) : vramY();
        return copyWords(sx, sy, dx, dy, side(1024), side(512));
    }
    std::vector<std::uint32_t> upload() {
        const std::uint32_t w = chance(5) ? 0 : static_cast<std::uint32_t>(uniform(1, 48));
        const std::uint32_t h = chance(5) ? 0 : static_cast<std::uint32_t>(uniform(1, 48));
        return uploadWords(vramX(), vramY(), chance(5) ? 1024 : w, chance(5) ? 512 : h, bits(16));
    }

    std::mt19937 rng_;
    std::uint32_t count_ = 0;
    int x0_ = 0, y0_ = 0, x1_ = 1023, y1_ = 511;
    int offsetX_ = 0, offsetY_ = 0;
};

// ---- the command shapes of the GPU tests ----

inline constexpr std::uint32_t kFullArea[] = {coverage_test::area(0xE3, 0, 0), coverage_test::area(0xE4, 1023, 511)};

inline std::vector<std::uint32_t> withFullArea(std::initializer_list<std::uint32_t> more) {
    std::vector<std::uint32_t> state(std::begin(kFullArea), std::end(kFullArea));
    state.insert(state.end(), more);
    return state;
}

// The shapes the GPU and rasterizer tests draw, each with the state those tests give it.
inline std::vector<CoverageCase> knownCases() {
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

}  // namespace coverage_test
