#pragma once
// How many guest clocks and 44.1 kHz samples one display field holds. A field's SPU window runs
// from one of the display clock's field boundaries to the next, so the windows keep to guest
// time; its samples are the 768-clock sample periods that end inside it, so windows laid end to
// end add up exactly. Both rest on what the machine's timing and the SPU's field run save, so a
// loaded machine budgets its fields as the saved one would have.

#include <cstdint>

namespace psx {
class MachineTiming;
}

namespace psx::host {

struct FieldBudget {
    std::uint32_t clocks = 0;
    std::uint32_t samples = 0;
};

// The window of `clocks` guest clocks that begins at guest clock `start`.
FieldBudget windowBudget(std::uint64_t start, std::uint32_t clocks);

// The whole clocks of the field the display clock runs next, from its last boundary to the one a
// single field later at its rate. It rests on the saved boundary alone, so a loaded machine gives
// what the saved one would have.
std::uint32_t nextFieldClocks(const MachineTiming& timing);

}  // namespace psx::host
