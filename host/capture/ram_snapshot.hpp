#pragma once
// A guest RAM snapshot for offline inspection: the 2 MiB of main RAM in address order into the
// path, the 1 KiB scratchpad into the path with ".spad" appended; no header.

#include <string>

namespace psx {
class Core;
}

namespace psx::debug {

// True when both files were written. A failed RAM write leaves the scratchpad file alone; each
// failure is one error line on "snap" with the write's error text.
bool snapshotRam(Core& core, const std::string& path);

}  // namespace psx::debug
