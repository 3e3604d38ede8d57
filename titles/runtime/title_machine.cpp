#include "titles/runtime/title_machine.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "machine/core.hpp"
#include "support/log.hpp"

namespace psx::game {

namespace {

// Machines come and go on the main thread, but tests build them on several at once.
std::mutex g_registryMutex;
std::vector<std::pair<const Game*, TitleMachine*>> g_registry;

}  // namespace

TitleMachine::TitleMachine(const Game& self) : self_(&self) {
    const std::scoped_lock lock(g_registryMutex);
    g_registry.emplace_back(self_, this);
}

TitleMachine::~TitleMachine() {
    const std::scoped_lock lock(g_registryMutex);
    std::erase_if(g_registry, [this](const auto& entry) { return entry.second == this; });
}

TitleMachine& TitleMachine::of(const Game& game) {
    const std::scoped_lock lock(g_registryMutex);
    const auto found = std::ranges::find(g_registry, &game, &std::pair<const Game*, TitleMachine*>::first);
    if (found == g_registry.end()) {
        vantor::log::logf(vantor::log::kError, "runtime", "a Game asked for by title code registered no machine face");
        std::abort();
    }
    return *found->second;
}

TitleMachine* TitleMachine::of(Core& core) { return core.titleMachine; }

}  // namespace psx::game
