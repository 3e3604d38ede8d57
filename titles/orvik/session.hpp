#pragma once
// What the Orvik titles' native code remembers about one machine: a runtime serves any number of
// machines, so natives, frame drivers and warps find their machine's session from the Core.
//
// An in-between's redraw scope puts guest memory and the machine back as they were, but not this
// state: a native that runs inside a redraw and keeps anything here (packet and glyph lists, pass
// counters) must leave it as the next real frame expects to find it.

#include <cstdint>
#include <memory>

#include "hle/cd/archive_transfer.hpp"
#include "titles/orvik/render/packet_layers.hpp"
#include "titles/orvik/warp.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace psx {
class Core;
}

namespace psx::game {
class FieldClock;
}

namespace orvik {

// A title's own per-machine state.
class TitleState {
public:
    virtual ~TitleState() = default;
};

// The vegetation builder's per-machine state; no level is built until the builder runs.
struct VegetationState {
    std::int32_t level = -1;
};

class Session final : public psx::game::TitleSessionState {
public:
    // The session of the Game around the Core; none is a broken invariant and aborts.
    static Session& of(psx::Core& core);

    // The crop and outline-glyph layers of the frame's packets, as the presenter asks for them.
    PacketLayers packetLayers;
    // Members go in reverse order: the vegetation first, then the title state, then the warp.
    ArchiveTransfer archiveTransfer;
    // The clock that delivers this machine's fields, once its frame driver published it.
    psx::game::FieldClock* fieldOwner = nullptr;
    std::unique_ptr<Warp> warp;
    std::unique_ptr<TitleState> titleState;
    VegetationState vegetation;
};

// The main-RAM offset of the aligned word that holds the address: the key guest packets are
// compared and stored by.
constexpr std::uint32_t guestWordAddress(std::uint32_t address) { return address & 0x1FFFFC; }

}  // namespace orvik
