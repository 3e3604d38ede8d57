#pragma once
// The host packets a frame's natives leave pending in the session (the vegetation's blades), put
// into the finished ordering table after the node the game's routine answered. No native of this
// build leaves any pending yet, so a flush inserts nothing.

#include <cstdint>

namespace psx {
class Core;
}

namespace orvik {

struct PendingAttributions {
    static void flush(psx::Core& core, std::uint32_t node);
};

}  // namespace orvik
