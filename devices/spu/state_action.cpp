#include "devices/spu/spu.hpp"
#include "devices/spu/state_fields.hpp"

namespace psx::spu {

bool SPU_StateAction(state::FieldListStream& stream, bool load) {
    const std::vector<StateFieldEntry> entries = stateFields(*spu_cur);
    std::vector<state::StateField> fields;
    fields.reserve(entries.size());
    for (const StateFieldEntry& entry : entries) fields.push_back({entry.data, entry.size, entry.kind, entry.key});
    const bool done =
        stream.section(load ? state::StreamDirection::Load : state::StreamDirection::Save, fields, "SPU") != 0;
    if (load) afterStateLoad();
    return done;
}

}  // namespace psx::spu
