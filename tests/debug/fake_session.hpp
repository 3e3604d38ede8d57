#pragma once
// The session around a bare machine, as the command server and the dispatcher read it: a title
// menu the test fills with verbs, and counters it sets.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "debug/commands/session_command_host.hpp"
#include "titles/runtime/title_debug_menu.hpp"

namespace debug_test {

class FakeSession : public psx::debug::SessionCommandHost {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return &menu; }
    std::uint64_t presentedFrames() override { return presented; }
    std::uint64_t interpolatedFrames() override { return interpolated; }
    DisplayOrigin displayOrigin() override { return origin; }

    // A verb of the given parameters whose handler is the given one.
    void addVerb(std::string name, std::string help, psx::game::DebugVerb::Handler handler,
                 std::vector<psx::game::DebugParameter> parameters = {}) {
        psx::game::DebugVerb verb;
        verb.name = std::move(name);
        verb.help = std::move(help);
        verb.parameters = std::move(parameters);
        verb.handler = std::move(handler);
        menu.verbs.push_back(std::move(verb));
    }
    // A verb without parameters that answers the text.
    void addAnswer(std::string name, std::string help, std::string answer) {
        addVerb(std::move(name), std::move(help),
                [answer = std::move(answer)](psx::Core&, std::span<const psx::game::DebugArgument>,
                                             std::string& reply) { reply = answer; });
    }

    psx::game::TitleDebugMenu menu;
    std::uint64_t presented = 0;
    std::uint64_t interpolated = 0;
    DisplayOrigin origin;
};

}  // namespace debug_test
