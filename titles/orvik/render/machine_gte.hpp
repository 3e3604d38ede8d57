#pragma once
// The Core's GTE as the native renderers drive it.

namespace psx {
class Core;
class Gte;
}  // namespace psx

namespace orvik {

// A Core without the machine's GTE is a broken invariant and aborts.
psx::Gte& machineGte(psx::Core& core);

}  // namespace orvik
