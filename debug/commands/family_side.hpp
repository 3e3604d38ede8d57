#pragma once
// A handler's way to its family's side of the session.

#include "debug/commands/debug_commands.hpp"

namespace psx::debug {

// The side the member of DebugCommands names; null after replying that the family is not in
// this build.
template <auto Member>
auto* side_of(const DebugCommands::Call& call) {
    auto* side = call.owner.*Member;
    if (side == nullptr) replyUnavailable(call);
    return side;
}

}  // namespace psx::debug
