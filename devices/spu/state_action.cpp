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

bool saveRecord(state::FieldListStream& stream, Spu& record) {
    return runSection(stream, state::StreamDirection::Save, record) != 0;
}

bool loadRecord(state::FieldListStream& stream, Spu& record) {
    // The section goes into a copy, which is bounded and only then replaces the record.
    auto staged = std::make_unique<Spu>(record);
    if (runSection(stream, state::StreamDirection::Load, *staged) == 0) return false;
    boundLoadedState(*staged);
    record = *staged;
    return true;
}

bool SPU_StateAction(state::FieldListStream& stream, bool load) {
    if (!load) return saveRecord(stream, *spu_cur);
    // A refused load leaves the record and the interrupt line as they were.
    if (!loadRecord(stream, *spu_cur)) return false;
    setIrqLevel(spu_cur->IRQAsserted ? 1 : 0);
    return true;
}

}  // namespace psx::spu
