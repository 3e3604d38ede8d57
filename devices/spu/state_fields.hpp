#pragma once
// The SPU record as the save-state "SPU" section lists it: 896 keyed fields, 36 per voice and
// 32 for the rest. The output buffer is not part of it. The state stream copies the fields;
// a load stages them and `boundLoadedState` bounds them before they replace the record.

#include <cstdint>
#include <string>
#include <vector>

#include "devices/spu/state.hpp"
#include "machine/field_stream.hpp"

namespace psx::spu {

using StateFieldKind = state::FieldKind;

struct StateFieldEntry {
    void* data;
    std::uint32_t size;  // bytes
    StateFieldKind kind;
    std::string key;
};

std::vector<StateFieldEntry> stateFields(Spu& spu);

// The section of a record that need not be the current one; a refused load changes nothing.
bool saveRecord(state::FieldListStream& stream, Spu& record);
bool loadRecord(state::FieldListStream& stream, Spu& record);
// The same into a scratch record, without the copy that keeps a refused load from changing it:
// after a refusal the scratch record holds anything.
bool loadScratchRecord(state::FieldListStream& stream, Spu& scratch);

// Saves the current record as the section "SPU", or loads it and bounds what was loaded; false
// when the stream cannot hold or supply the section, and then a load has changed nothing.
bool SPU_StateAction(state::FieldListStream& stream, bool load);

}  // namespace psx::spu
