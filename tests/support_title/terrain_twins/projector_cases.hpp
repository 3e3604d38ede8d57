#pragma once
// Calls of the guest projectors, laid out from the terrain formats: a sector header with its
// origin words and packed vertex list, or a vertex-list record, a draw context with the clip
// bounds, and the GTE's camera. Every case keeps, beside the words it lays out, what the GTE
// receives for each vertex, so that a test can tell which paths of the projector the case takes.
//
// The random cases aim at the projectors' thresholds: a sector is built around a focus vertex
// (depth 255 or 256, 1535 or 1536, 0; MAC1 and MAC2 at 255 or 256) whose origin terms make the
// focus reachable exactly, beside vertices scattered near the eye, far away or off one side of
// the screen.

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "tests/support_title/orvik1_twins/twins.hpp"
#include "tests/support_title/terrain_twins/projector_call.h"

namespace terrain_twins {

inline constexpr std::uint32_t kSectorProjectorAddress = 0x80030000;
inline constexpr std::uint32_t kVertexListProjectorAddress = 0x80032000;
inline constexpr std::uint32_t kContext = 0x801F0800;     // the calls' projector_context
inline constexpr std::uint32_t kListRecord = 0x801F0840;  // the vertex-list calls' vertex_list_record
inline constexpr std::uint32_t kSectorArea = 0x80100000;
inline constexpr std::uint32_t kScreenWords = PROJECTOR_SCREEN_WORDS;
inline constexpr std::uint32_t kDepths = PROJECTOR_DEPTHS;
inline constexpr std::uint32_t kScratchpadWords = 256;
static_assert(sizeof(projector_context) == 24 && sizeof(vertex_list_record) == 28, "the guest's layout");

// The projector kinds of the call header.
enum class Projector : std::uint32_t { FirstTitleDetail = 0, SharedDetail = 1, Translucent = 2 };
// The sector word's two low bits.
enum class Loop : std::uint32_t { Far = 0, Plain = 1, Near = 2 };

struct ClipBounds {
    std::int32_t left = 0, right = 512;                // X values
    std::int32_t top = 0x00010000, bottom = 0x01000000;  // whole screen words
};

// A vertex as the GTE holds it in V0 after the load.
struct ReceivedVertex {
    std::int16_t x = 0, y = 0, z = 0;
};

// The GTE control registers 0..30 of a call: camera rotation and translation, the camera
// position where each projector reads it, the screen offset and projection distance.
using GteControl = std::array<std::uint32_t, 31>;

struct SectorCase {
    std::string what;
    Projector projector = Projector::FirstTitleDetail;
    Loop loop = Loop::Near;
    GteControl control{};
    ClipBounds bounds;
    std::uint32_t header = kSectorArea;
    std::array<std::uint32_t, 7> headerWords{};  // +0 .. +24, with A, B and C at +8, +12, +20
    std::vector<std::uint32_t> skipped;         // the words between the header and the list
    std::vector<std::uint32_t> list;            // the vertex words, then the two read ahead
    std::vector<ReceivedVertex> received;       // one per projected vertex
    ReceivedVertex loadedLast;                  // the word after the last vertex, loaded and not projected
    std::uint32_t mirrorV0 = 0, mirrorV1 = 0;
    std::vector<std::uint32_t> scratchpad;  // what the scratchpad held before the call

    std::uint32_t sectorWord() const { return header | static_cast<std::uint32_t>(loop); }
    std::uint32_t declaredCount() const { return headerWords[5] & 0xFF; }
};

struct ListCase {
    std::string what;
    GteControl control{};
    ClipBounds bounds;
    std::uint32_t list = kSectorArea;
    std::vector<std::uint32_t> words;  // count + 1: the last is loaded, never projected
    std::vector<ReceivedVertex> received;  // count + 1, as the words
    std::int32_t vzTerm = 0, vxTerm = 0, vyTerm = 0;
    bool clipCodes = false, screenTest = false, depthTest = false;
    std::uint8_t mode = 0;
    std::int32_t depthBias = 0;
    std::uint32_t mirrorV0 = 0, mirrorV1 = 0;
    std::vector<std::uint32_t> scratchpad;

    std::uint32_t count() const { return static_cast<std::uint32_t>(words.size()) - 1; }
};

// One near-loop sector of a single vertex, for the thresholds of re-projection: the vertex at the
// given depth, MAC1 and MAC2 under an unrotated camera.
SectorCase singleVertexSector(Projector projector, Loop loop, ReceivedVertex vertex, ClipBounds bounds = {});
// A sector of n vertices all received as the given one (n need not be a count the header allows).
SectorCase uniformSector(Projector projector, Loop loop, std::uint32_t n, ReceivedVertex vertex,
                         ClipBounds bounds = {});
// The index-th call of a run: the edge cases first, then cases drawn with random.
SectorCase sectorCase(std::uint32_t index, std::mt19937& random);
inline constexpr std::uint32_t kSectorEdgeCases = 16;

ListCase listCase(std::uint32_t index, std::mt19937& random);
inline constexpr std::uint32_t kListEdgeCases = 6;
// A list of count vertices received as the given one, under an unrotated camera.
ListCase uniformList(std::uint32_t count, ReceivedVertex vertex, bool clipCodes, bool screenTest);

orvik1_twins::TwinCall sectorCall(const SectorCase& sector);
// A call on a sector already in guest memory, as a whole level lays its sectors out: the
// registers alone, or with the camera and the context that the calls after it find unchanged.
orvik1_twins::TwinCall sectorWordCall(std::uint32_t sectorWord, Projector projector);
orvik1_twins::TwinCall sectorWordCall(std::uint32_t sectorWord, Projector projector, const GteControl& control,
                                      const ClipBounds& bounds, std::uint32_t mirrorV0 = 0, std::uint32_t mirrorV1 = 0);
orvik1_twins::TwinCall listCall(const ListCase& list);

// The runs that compare the projectors' twins with their natives, and that show the random cases
// reach every hard path.
inline constexpr std::uint32_t kComparedSectorCalls = 600;
inline constexpr std::uint32_t kComparedListCalls = 300;
inline constexpr std::uint32_t kComparedSeed = 46;

// The screen centre of the unrotated camera: a vertex with X 0 and Y 0 lands on it at any depth.
inline constexpr std::int32_t kCentreX = 256, kCentreY = 128;

}  // namespace terrain_twins
