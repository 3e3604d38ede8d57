#pragma once
// The runtime of a title whose native code this build does not have yet: it admits and boots the
// executable like any title but installs nothing and makes no frame driver, so a session of it
// stops at its first frame with the missing-driver error.

#include "titles/runtime/game_runtime.hpp"

namespace psx::game {

class PendingTitleRuntime final : public GameRuntime {
public:
    void install(TitleMachine&) override {}
    TitleDebugMenu* debugMenu() override { return nullptr; }
};

}  // namespace psx::game
