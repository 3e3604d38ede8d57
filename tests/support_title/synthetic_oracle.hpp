#pragma once
// What the synthetic program draws for a row of its motion table, worked out on the host apart
// from the program and from the in-between code: the row between two real frames at a fraction,
// by the interpolation rules written out again here, and its triangle turned and moved as the
// program turns and moves it, projected by the machine's GTE model. Tests of in-between frames
// hold the replayed pictures against it.

#include <array>
#include <cstdint>

#include "tests/support_title/synthetic_program.hpp"

namespace psx {
class Core;
}

namespace synthetic {

struct MotionRow {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t angle = 0;  // the whole low halfword: an in-between may hold 4096
    std::uint32_t model = 0;
    std::int32_t originX = 0;
    std::int32_t originY = 0;
    bool operator==(const MotionRow&) const = default;
};

MotionRow readRow(psx::Core& core, std::uint32_t row);

// The row at t between two real frames' rows: the position straight, rounded half to even, the
// angle the shorter way round the 4096 steps of a turn, a half turn forwards.
MotionRow rowBetween(const MotionRow& from, const MotionRow& to, float t);

struct ProjectedTriangle {
    std::array<std::uint32_t, 3> screenXY{};  // y << 16 | x, as the GTE's screen FIFO holds them
    std::int32_t nclip = 0;                   // positive: it faces the viewer
    bool operator==(const ProjectedTriangle&) const = default;
};

// The row's model is read from the machine's RAM, where the program keeps it.
ProjectedTriangle projectRow(psx::Core& core, const MotionRow& row);

constexpr std::int32_t screenX(std::uint32_t xy) { return static_cast<std::int16_t>(xy & 0xFFFF); }
constexpr std::int32_t screenY(std::uint32_t xy) { return static_cast<std::int16_t>(xy >> 16); }

}  // namespace synthetic
