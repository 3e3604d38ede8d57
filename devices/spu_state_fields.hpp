#pragma once
// The SPU record as the save-state "SPU" section lists it: 896 keyed fields, 36 per voice and
// 32 for the rest. The output buffer is not part of it. The state stream copies the fields;
// after a load, `afterStateLoad` bounds them.

#include <cstdint>
#include <string>
#include <vector>

#include "devices/spu_state.hpp"

namespace psx::spu {

enum class StateFieldKind : std::uint8_t { Integer, Bool, Array16, Array32 };

struct StateFieldEntry {
    void* data;
    std::uint32_t size;  // bytes
    StateFieldKind kind;
    std::string key;
};

std::vector<StateFieldEntry> stateFields(Spu& spu);

}  // namespace psx::spu
