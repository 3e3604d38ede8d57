#pragma once
// A Game on a headless host, as the sessions of this build run.

#include <memory>

#include "app/game.hpp"
#include "app/host_ports.hpp"
#include "host/input/host_input.hpp"

namespace shell_test {

inline std::unique_ptr<psx::Game> makeGame(psx::game::GameRuntime& runtime, const psx::host::LaunchConfig& launch = {}) {
    static psx::host::HeadlessRenderer renderer;
    static psx::host::HostInput controllers;
    return std::make_unique<psx::Game>(runtime, renderer, controllers, launch);
}

}  // namespace shell_test
