#pragma once
// The ordering-table attribution's face toward the title frame drivers: every product step begins
// a logic frame, within which the attribution counts what the game's functions stored and reads
// the title's packet pool afresh.

#include <cstdint>

namespace psx::game {

class PacketAttribution {
public:
    virtual ~PacketAttribution() = default;
    // Starts logic frame `frame` (the current one again changes nothing), marks the logic step
    // begun and has the title's packet pool read again at the next guest store.
    virtual void beginLogicFrame(std::int32_t frame) = 0;
};

// A machine without the attribution tool: nothing listens.
class NoPacketAttribution final : public PacketAttribution {
public:
    void beginLogicFrame(std::int32_t) override {}
};

}  // namespace psx::game
