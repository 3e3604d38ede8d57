#pragma once
// The first title's routine that finishes its ordering table stays guest code; around it, every
// packet's bucket is recorded while the buckets can still be told apart, the session's packet
// layers are published, and the host's pending packets go in after the head it answers.

namespace psx {
class Core;
}

namespace orvik1 {

// a0 = the table's bucket count, as the game calls the routine.
void orderingTableNative(psx::Core& core);

}  // namespace orvik1
