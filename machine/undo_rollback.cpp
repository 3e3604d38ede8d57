#include "machine/undo_rollback.hpp"

#include <algorithm>

#include "machine/core.hpp"

namespace psx {

namespace {

class DropRestoredCode final : public cpu::RamUndoLog::RestoreObserver {
public:
    explicit DropRestoredCode(Core& core) : core_(core) {}

    void restored(const std::uint8_t* host, std::uint32_t length) override {
        const std::uint8_t* ram = core_.ram.data();
        if (host < ram || host >= ram + kRamSize) return;
        const auto offset = static_cast<std::uint32_t>(host - ram);
        // A span may run on into the scratchpad, which follows RAM and holds no code.
        const std::uint32_t end = std::min(offset + length, kRamSize);
        invalidateGuestRange(core_, packRange(offset, end), InvalidationSource::MappedStore);
    }

private:
    Core& core_;
};

}  // namespace

void rollBackUndoLevel(Core& core) {
    DropRestoredCode observer(core);
    core.undoLog.pop(core.executorBody != nullptr ? &observer : nullptr);
}

}  // namespace psx
