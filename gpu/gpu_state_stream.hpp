#pragma once
// Saving the GPU record to the section "GPU" of a field-list stream and loading it back.

#include "machine/field_stream.hpp"

namespace psx::gpu {

using state::FieldKind;
using state::FieldListStream;
using state::MemoryFieldStream;
using state::StateField;
using state::StreamDirection;

// load false writes the section; load true stores every matching entry, then repairs the
// record (afterStateLoad), also when the section could not be read. Nonzero on success.
int GPU_StateAction(FieldListStream& stream, bool load);

}  // namespace psx::gpu
