#pragma once
// Triangle commands, flat and Gouraud alike, run handler by handler as the runner would or sent
// through the port: the checks both families share, each family's fixture telling its words.

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/raster/polygon_fixture.hpp"

namespace psx::gpu::testing {

using TriangleCorners = std::array<Corner, 3>;

class CommandFixture : public PolygonFixture {
protected:
    // The words of a triangle command of this family, vertex 0's and 1's texture words carrying
    // clut and texturePage.
    virtual std::vector<std::uint32_t> triangleWords(std::uint32_t opcode, const TriangleCorners& corners,
                                                     std::uint16_t clut, std::uint32_t texturePage) const = 0;

    // Runs a handler on words as the runner would hand them over; true when it reached the setup.
    bool run(CommandHandler handler, const std::vector<std::uint32_t>& words) {
        const std::size_t before = recordedTriangles().size();
        handler(s, words.data());
        return recordedTriangles().size() > before;
    }
    const std::array<PolygonVertex, 3>& lastTriangle() const { return recordedTriangles().back(); }
    void setOffset(int x, int y) {
        gp0({0xE5000000 | (static_cast<std::uint32_t>(x) & 0x7FF) | (static_cast<std::uint32_t>(y) & 0x7FF) << 11});
    }
    static std::string describe(int offset, const TriangleCorners& c) {
        return (::testing::Message() << "offset " << offset << ", corners (" << c[0].x << ", " << c[0].y << ") ("
                                     << c[1].x << ", " << c[1].y << ") (" << c[2].x << ", " << c[2].y << ")")
            .GetString();
    }

    // Each of opcodes on a triangle drawn and on one refused, from every killQuadPart: only 3,
    // both halves of a quad marked, is cleared.
    void checkKillQuadPartOfTriangles(std::span<const std::uint32_t> opcodes) {
        constexpr TriangleCorners kDrawn = {{{5, 5}, {50, 9}, {5, 20}}};
        constexpr TriangleCorners kRefused = {{{5, -300}, {5, 9}, {5, 300}}};
        const std::uint32_t expected[] = {0, 1, 2, 0};
        for (std::uint32_t before = 0; before < 4; ++before) {
            for (const auto& corners : {kDrawn, kRefused}) {
                for (const std::uint32_t opcode : opcodes) {
                    s.killQuadPart = before;
                    send(triangleWords(opcode, corners, 0, page(0, 2)));
                    EXPECT_EQ(s.killQuadPart, expected[before])
                        << std::hex << "opcode 0x" << opcode << " from " << before;
                }
            }
        }
    }

    // The v each record of a textured command reaches the setup with.
    struct VCorrectionCase {
        TriangleCorners corners;
        std::array<int, 3> v;
    };
    void checkVCorrection(CommandHandler handler, std::uint32_t opcode, std::span<const VCorrectionCase> cases) {
        for (const VCorrectionCase& c : cases) {
            ASSERT_TRUE(run(handler, triangleWords(opcode, c.corners, 0, page(0, 2))));
            for (int i = 0; i < 3; ++i) EXPECT_EQ(lastTriangle()[i].v, c.v[i]) << "vertex " << i;
        }
    }
};

}  // namespace psx::gpu::testing
