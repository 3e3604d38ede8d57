#pragma once
// A model's vertex positions for one animation frame, decoded from the games' packed delta
// streams, or for two frames blended the way the console's GTE interpolates them.

#include <cstdint>
#include <vector>

namespace psx {
class Core;
}

namespace psx::game {

struct ModelVertex {
    std::int32_t x = 0, y = 0, z = 0;
    bool operator==(const ModelVertex&) const = default;
};

// Vertices as the stream runs them, (p, q, r).
std::vector<ModelVertex> readModelFrame(Core& core, std::uint32_t deltaTable, std::uint32_t header,
                                        std::uint32_t code, std::uint32_t count);
// For an animation record {blend word, frame A header, frame B header, frame A code, frame B
// code}: frame A alone when the blend byte is 0, else A blended towards B; listed (q, r, p).
std::vector<ModelVertex> readModelVertices(Core& core, std::uint32_t deltaTable, std::uint32_t record,
                                           std::uint32_t count);

}  // namespace psx::game
