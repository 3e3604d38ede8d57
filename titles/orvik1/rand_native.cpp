/*
 * Replaces the guest routine at kRand with a native one that advances the seed in guest memory and
 * sets the multiply registers, a0, v1 and at as well as the result in v0.
 */
#include "titles/orvik1/rand_native.hpp"

#include "hle/override_registry.hpp"
#include "machine/core.hpp"

namespace orvik1 {

namespace {

constexpr std::uint32_t kMultiplier = 0x41C64E6D;
constexpr std::uint32_t kIncrement = 12345;
// The game's routine leaves the seed's page in at.
constexpr std::uint32_t kSeedPage = 0x80070000;

void rand(psx::Core& core) {
    const auto seed = static_cast<std::int32_t>(core.read32(kRandSeed));
    // Signed 64-bit product, so HI matches a signed multiply. Seed 1 gives 0x41C67EA6 as the next
    // seed and 0x41C6, 16838, as the result.
    const std::int64_t product = std::int64_t{seed} * std::int64_t{kMultiplier};
    const auto low = static_cast<std::uint32_t>(product);
    const std::uint32_t next = low + kIncrement;
    core.write32(kRandSeed, next, psx::InvalidationSource::MappedStore);
    core.regs[psx::kRegHi] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(product) >> 32);
    core.regs[psx::kRegLo] = low;
    core.regs[psx::kRegA0] = low;
    core.regs[psx::kRegV1] = kMultiplier;
    core.regs[psx::kRegAt] = kSeedPage;
    core.regs[psx::kRegV0] = (next >> 16) & 0x7FFF;
}

}  // namespace

void installRandNative(psx::Core& core) { psx::hle::installOverride(core, kRand, "rand", rand); }

}  // namespace orvik1
