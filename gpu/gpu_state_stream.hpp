#pragma once
// Saving the GPU record to the section "GPU" of a field-list stream and loading it back.

#include "machine/field_stream.hpp"

namespace psx::gpu {

using state::FieldKind;
using state::FieldListStream;
using state::MemoryFieldStream;
using state::StateField;
using state::StreamDirection;

// load false writes the section. load true reads it into a copy of the record, repairs that
// (afterStateLoad) and only then makes it the record; a section the stream refuses leaves the
// record exactly as it was. Nonzero on success.
int GPU_StateAction(FieldListStream& stream, bool load);

}  // namespace psx::gpu
