#pragma once
// The BIOS file reader of a machine: LoadExec reads executables from the machine's disc through it.

#include "hle/bios_hle.hpp"

namespace psx::cd {
struct Disc;
}

namespace psx::hle {

// Refers to the disc, which outlives the reader: both belong to the same machine.
FileReader discFileReader(cd::Disc& disc);

}  // namespace psx::hle
