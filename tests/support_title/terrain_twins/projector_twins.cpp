/*
 * Pairs two terrain projectors, each prebuilt machine words laid at a fixed guest address, with a
 * generator of calls. The generator builds a case from the call's index and the caller's random
 * engine, then turns it into a guest call. The accessors hand out the finished twins for the
 * differential test.
 */
#include "tests/support_title/terrain_twins/projector_twins.hpp"

#include "tests/support_title/terrain_twins/projector_cases.hpp"

namespace terrain_twins {

namespace {

using orvik1_twins::GuestTwin;
using orvik1_twins::TwinCall;
using orvik1_twins::TwinPiece;

constexpr std::uint32_t kSectorProjectorWords[] = {
#include "sector_projector.inc"
};
constexpr std::uint32_t kVertexListProjectorWords[] = {
#include "vertex_list_projector.inc"
};

constexpr TwinPiece kSectorProjectorPieces[] = {
    {"project_sector", kSectorProjectorAddress, kSectorProjectorWords}};
constexpr TwinPiece kVertexListProjectorPieces[] = {
    {"project_vertex_list", kVertexListProjectorAddress, kVertexListProjectorWords}};

TwinCall sectorTwinCall(std::uint32_t index, std::mt19937& random) { return sectorCall(sectorCase(index, random)); }
TwinCall listTwinCall(std::uint32_t index, std::mt19937& random) { return listCall(listCase(index, random)); }

}  // namespace

const GuestTwin& sectorProjectorTwin() {
    // Built on first use and kept until the program ends, since TwinMachine holds a reference to
    // its twin.
    static const GuestTwin twin{"project_sector", kSectorProjectorAddress, psx::hle::NativeReturn::Value,
                                kSectorProjectorPieces, sectorTwinCall};
    return twin;
}

const GuestTwin& vertexListProjectorTwin() {
    static const GuestTwin twin{"project_vertex_list", kVertexListProjectorAddress, psx::hle::NativeReturn::Value,
                                kVertexListProjectorPieces, listTwinCall};
    return twin;
}

}  // namespace terrain_twins
