// The sector projectors and the vertex-list projector against their guest twins, which were
// written from the projectors' description by someone who had not seen the natives: the same
// generated calls through the machine's dispatch, the twins on the recompiler and the GTE, the
// natives behind the calls' own convention, under the override differential.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "tests/support_title/terrain_twins/projector_call.h"
#include "tests/support_title/terrain_twins/projector_cases.hpp"
#include "tests/support_title/terrain_twins/projector_twins.hpp"
#include "tests/support_title/twin_differential.hpp"
#include "titles/orvik/render/guest_writer.hpp"
#include "titles/orvik/render/terrain/sector_projector.hpp"
#include "titles/orvik/render/terrain/terrain_draw_context.hpp"
#include "titles/orvik/render/terrain/vertex_list_projector.hpp"
#include "titles/orvik1/render/terrain/detail_projector.hpp"

namespace {

using namespace terrain_twins;

// Puts the native projectors in place of guest routines and compares them with the twins over the
// same generated calls. An installed override takes its arguments from the registers, builds a
// CallContext from the guest's projector_context and runs the projector on it. When the
// CallContext goes out of scope it writes the result mirrors back to guest memory, and
// returnResult then fills v0 and v1. guestRecord copies a guest struct a word at a time, so the
// struct's size must be a multiple of four bytes.
template <typename Record>
Record guestRecord(const orvik::GuestWriter& writer, std::uint32_t address) {
    std::array<std::uint32_t, sizeof(Record) / 4> words{};
    writer.readWords(address, words);
    Record record;
    std::memcpy(&record, words.data(), sizeof(Record));
    return record;
}

// A pass's draw context from the call's projector_context, its mirrors written back at the end.
class CallContext {
public:
    explicit CallContext(psx::Core& core, std::uint32_t address)
        : writer_(core),
          address_(address),
          record_(guestRecord<projector_context>(writer_, address)),
          context_(writer_, kViewport, kLayout, {record_.left, record_.right, record_.top, record_.bottom}, 0, 0) {
        // If a projector leaves a mirror untouched, the write-back then stores the value the guest
        // already had.
        context_.resultV0 = record_.result_v0;
        context_.resultV1 = record_.result_v1;
    }
    ~CallContext() {
        writer_.write32(address_ + offsetof(projector_context, result_v0), context_.resultV0);
        writer_.write32(address_ + offsetof(projector_context, result_v1), context_.resultV1);
    }
    // A copy would write the mirrors back a second time when it is destroyed.
    CallContext(const CallContext&) = delete;
    CallContext& operator=(const CallContext&) = delete;

    orvik::TerrainDrawContext& context() { return context_; }
    const orvik::GuestWriter& writer() const { return writer_; }

private:
    // The projectors read neither.
    static constexpr orvik::TerrainDrawRecord kViewport{};
    static constexpr orvik::TitleDrawLayout kLayout{};

    // The order matters: members are initialised as declared, record_ is read through writer_, and
    // context_ takes its bounds from record_.
    orvik::GuestWriter writer_;
    std::uint32_t address_;
    projector_context record_;
    orvik::TerrainDrawContext context_;
};

void returnResult(psx::Core& core, std::uint64_t result) {
    // The low half of the 64-bit result goes to v0 and the high half to v1.
    core.regs[psx::kRegV0] = static_cast<std::uint32_t>(result);
    core.regs[psx::kRegV1] = static_cast<std::uint32_t>(result >> 32);
}

void installSectorProjector(psx::Core& core, std::uint32_t address) {
    psx::hle::installOverride(core, address, "project_sector", [](psx::Core& c) {
        const std::uint32_t sectorWord = c.regs[psx::kRegA0];
        const auto projector = static_cast<Projector>(c.regs[psx::kRegA1]);
        std::uint64_t result = 0;
        {
            // The scope closes before returnResult, so the mirrors are in guest memory when the
            // registers are set.
            CallContext call(c, c.regs[psx::kRegA2]);
            // Only FirstTitleDetail has its own class; any other value goes to projectSector, with
            // the flag set for Translucent alone.
            if (projector == Projector::FirstTitleDetail)
                result = orvik1::terrain::DetailProjector(call.context()).project(sectorWord);
            else
                result = orvik::guest_terrain::projectSector(call.context(), sectorWord,
                                                             projector == Projector::Translucent);
        }
        returnResult(c, result);
    });
}

void installVertexListProjector(psx::Core& core, std::uint32_t address) {
    psx::hle::installOverride(core, address, "project_vertex_list", [](psx::Core& c) {
        bool passed = false;
        {
            CallContext call(c, c.regs[psx::kRegA1]);
            const auto r = guestRecord<vertex_list_record>(call.writer(), c.regs[psx::kRegA0]);
            // The terms go in with z first, then x and y.
            const orvik::guest_terrain::VertexList list{r.list, r.count, {r.vz_term, r.vx_term, r.vy_term}};
            const orvik::guest_terrain::VertexListOptions options{r.clip_codes != 0, r.screen_test != 0, r.depth_bias,
                                                                  r.depth_test != 0};
            passed = orvik::guest_terrain::projectVertexList(call.context(), list, options, r.mode);
        }
        // The result is widened to 64 bits, so v1 is cleared as well.
        returnResult(c, passed ? 1 : 0);
    });
}

orvik1_twins::TwinSetUp withGte() {
    orvik1_twins::TwinSetUp setUp;
    // The twins run on the GTE, so the machine has to be built with one.
    setUp.makeHardware = orvik1_twins::makeHardwareWithGte;
    return setUp;
}

TEST(ProjectorsAgainstTwins, TheSectorProjectorsMatchTheirTwin) {
    // The fixed seed makes the generated calls repeatable, so a mismatch shows up again on the
    // next run.
    orvik1_twins::expectTwinMatches(sectorProjectorTwin(), installSectorProjector, kComparedSectorCalls,
                                    kComparedSeed, withGte());
}

TEST(ProjectorsAgainstTwins, TheVertexListProjectorMatchesItsTwin) {
    orvik1_twins::expectTwinMatches(vertexListProjectorTwin(), installVertexListProjector, kComparedListCalls,
                                    kComparedSeed, withGte());
}

}  // namespace
