#include <memory>

#include "devices/spu/hooks.hpp"
#include "devices/spu/spu.hpp"
#include "devices/spu/state_fields.hpp"

namespace psx::spu {

namespace {

int runSection(state::FieldListStream& stream, state::StreamDirection direction, Spu& record) {
    const std::vector<StateFieldEntry> entries = stateFields(record);
    std::vector<state::StateField> fields;
    fields.reserve(entries.size());
    for (const StateFieldEntry& entry : entries) fields.push_back({entry.data, entry.size, entry.kind, entry.key});
    return stream.section(direction, fields, "SPU");
}

}  // namespace

bool SPU_StateAction(state::FieldListStream& stream, bool load) {
    if (!load) return runSection(stream, state::StreamDirection::Save, *spu_cur) != 0;
    // The section goes into a copy, which is bounded and only then replaces the record: a
    // refused load leaves the record and the interrupt line as they were.
    auto staged = std::make_unique<Spu>(*spu_cur);
    if (runSection(stream, state::StreamDirection::Load, *staged) == 0) return false;
    boundLoadedState(*staged);
    *spu_cur = *staged;
    setIrqLevel(spu_cur->IRQAsserted ? 1 : 0);
    return true;
}

}  // namespace psx::spu
