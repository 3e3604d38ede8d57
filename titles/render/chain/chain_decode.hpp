#pragma once
// Turns the packets of one walked chain into frame-record entries, the same entries the record
// tap makes from a real frame's GP0 stream, so that an in-between can be drawn by the record's
// own render path. Decoding starts from the draw state the real frame had when its own walk of
// the chain began and follows the state commands the packets hold. A chain that holds anything
// the record cannot redraw (a transfer, an unknown command, a command cut by its packet's end, a
// poly-line without its terminator) is refused.

#include <cstdint>
#include <span>
#include <vector>

#include "gpu/record/command_decode.hpp"
#include "titles/render/chain/packet_chain_walker.hpp"

namespace psx::game {

struct ChainDecodeStart {
    gpu::DrawState state;
    gpu::DrawFlags flags;  // the texture flips a textured rectangle takes
};

// Appends the entries of the items' packets to out. False at the first packet that does not
// draw; the entries appended before it stay, and the caller drops the whole chain. companions
// may be empty (every vertex then goes without a companion).
bool decodeChainPackets(std::span<const std::uint32_t> words, std::span<const gpu::WordCompanion> companions,
                        std::span<const ChainPacket> items, const ChainDecodeStart& start,
                        std::vector<gpu::RecordEntry>& out);

}  // namespace psx::game
