#pragma once
// The sector projectors: every vertex of a terrain sector transformed and projected on the GTE,
// with the camera's rotation already loaded, and left in the scratchpad exactly where the game's
// routine leaves it (a screen word or clip code per vertex with its float companion, then the
// 16-bit depths), for the passes that read the arrays by vertex index.
//
// The sector word's two low bits choose the loop: bit 1 the near loop (clip codes, near vertices
// projected again at 16 times the precision), else bit 0 the plain loop (clip codes), else the
// far loop (screen words only).

#include <cstdint>

#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/projected_vertex.hpp"
#include "titles/orvik/render/terrain/word_runs.hpp"

namespace orvik::guest_terrain {

// Bits of a projection's result; the vertex end (8 bytes past the list, where the sector's
// colour words start) is in bits 32..63.
inline constexpr std::uint64_t kPossiblyVisible = 1;
inline constexpr std::uint64_t kClipCodesWritten = 0x100;
inline constexpr std::uint64_t kProjectionOverflow = 0x10000;

constexpr std::uint32_t vertexEndOf(std::uint64_t result) { return static_cast<std::uint32_t>(result >> 32); }

class SectorProjector {
public:
    explicit SectorProjector(TerrainDrawContext& context);
    virtual ~SectorProjector() = default;
    SectorProjector(const SectorProjector&) = delete;
    SectorProjector& operator=(const SectorProjector&) = delete;

    // A sector with no vertices or more than the scratchpad holds, or whose header or list lies
    // outside guest memory, is skipped (not visible, nothing written) with a warning.
    std::uint64_t project(std::uint32_t sectorWord);

    virtual std::uint16_t verticalOffset(std::uint32_t vertexWord) const = 0;
    // The first of the three GTE control registers that hold the camera position.
    virtual std::uint32_t originRegister() const = 0;
    // Whether a near vertex (depth below 256) is projected again at 16 times the precision.
    virtual bool refineNear(std::uint32_t depth) const = 0;
    virtual bool checksOverflow() const = 0;
    // Whether the vertex's depth counts toward the depth sum that rejects a zero-depth sector.
    virtual bool countsFar(bool far) const = 0;
    virtual bool rejectsZeroDepth() const = 0;

private:
    struct Vertex {
        ProjectedVertex screen;
        std::uint32_t depth = 0;  // SZ3
    };

    void load(std::uint32_t vertexWord);
    // Projects the vertex in V0 and reads one word ahead; answers the projection and leaves
    // the word to load next in pending_.
    Vertex step();
    // The screen words and depths gather in host memory; flush stores what is left of them.
    void put(std::uint32_t value, const Vertex& vertex);
    void flush();
    bool atEnd() const { return vertexCursor_ == vertexEnd_; }
    std::uint32_t plainClipCode(std::uint32_t screen) const;
    void farLoop();
    void plainLoop();
    void nearLoop();
    Vertex refined(const Vertex& first);

    TerrainDrawContext& context_;
    VertexTerms origin_;
    std::uint32_t vertexCursor_ = 0;
    std::uint32_t vertexEnd_ = 0;
    std::uint32_t nextWord_ = 0;
    std::uint32_t pending_ = 0;
    RunBuffer<std::uint32_t> words_;
    RunBuffer<std::uint16_t> depths_;
    std::uint32_t clipAnd_ = 0xFFFFFFFF;
    bool overflowSeen_ = false;
    std::uint32_t depthSum_ = 0;
};

// The shared detail projector of the second and third titles.
class DetailProjector final : public SectorProjector {
public:
    using SectorProjector::SectorProjector;
    std::uint16_t verticalOffset(std::uint32_t vertexWord) const override {
        return static_cast<std::uint16_t>((vertexWord & 0x3FF) * 8);
    }
    std::uint32_t originRegister() const override { return 8; }
    bool refineNear(std::uint32_t depth) const override { return depth != 0; }
    bool checksOverflow() const override { return true; }
    bool countsFar(bool) const override { return true; }
    bool rejectsZeroDepth() const override { return true; }
};

// The later titles' translucent surfaces.
class TranslucentProjector final : public SectorProjector {
public:
    using SectorProjector::SectorProjector;
    std::uint16_t verticalOffset(std::uint32_t vertexWord) const override {
        return static_cast<std::uint16_t>(vertexWord & 0x3FF);
    }
    std::uint32_t originRegister() const override { return 8; }
    bool refineNear(std::uint32_t depth) const override { return depth != 0; }
    bool checksOverflow() const override { return false; }
    bool countsFar(bool far) const override { return !far; }
    bool rejectsZeroDepth() const override { return true; }
};

std::uint64_t projectSector(TerrainDrawContext& context, std::uint32_t sectorWord, bool translucent);

}  // namespace orvik::guest_terrain
