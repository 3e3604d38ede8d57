#pragma once
// A Game on a headless host, as the sessions of this build run.

#include <memory>

#include "app/host/input/host_input.hpp"
#include "app/shell/game.hpp"
#include "app/shell/host_ports.hpp"

namespace shell_test {

inline std::unique_ptr<psx::Game> makeGame(psx::game::GameRuntime& runtime, const psx::host::LaunchConfig& launch = {}) {
    static psx::host::HeadlessRenderer renderer;
    static psx::host::HostInput controllers;
    return std::make_unique<psx::Game>(runtime, renderer, controllers, launch);
}

}  // namespace shell_test
