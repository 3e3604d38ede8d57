/*
 * Dumps a machine's main RAM and then its scratchpad as two raw files, stopping at the first write
 * that fails, so the single error text belongs to that write.
 */
#include "host/capture/ram_snapshot.hpp"

#include "machine/core.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::debug {

bool snapshotRam(Core& core, const std::string& path) {
    std::string error;
    if (!host::write_file(path, core.ram.data(), core.ram.size(), error) ||
        !host::write_file(path + ".spad", core.scratchpad.data(), core.scratchpad.size(), error)) {
        vantor::log::logf(vantor::log::kError, "snap", "{}", error);
        return false;
    }
    vantor::log::logf(vantor::log::kInfo, "snap", "guest RAM -> {} (+ .spad)", path);
    return true;
}

}  // namespace psx::debug
