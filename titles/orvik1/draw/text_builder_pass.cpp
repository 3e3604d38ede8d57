/*
 * Runs a guest text builder with its identity set in the draw-pass state, so that record fills
 * made meanwhile can be noted under it. The scope saves the old identity before the call and
 * restores it afterwards.
 */
#include "titles/orvik1/draw/text_builder_pass.hpp"

#include <algorithm>

#include "hle/guest_dispatch.hpp"
#include "machine/core.hpp"
#include "titles/orvik1/draw/draw_pass_state.hpp"

namespace orvik1 {

namespace {

// Puts the builder identity back on every way out, also when the routine throws.
class BuilderScope {
public:
    explicit BuilderScope(DrawPassState& state)
        : state_(state), key_(state.builderKey), ordinal_(state.builderOrdinal), index_(state.fillIndex) {}
    ~BuilderScope() {
        state_.builderKey = key_;
        state_.builderOrdinal = ordinal_;
        state_.fillIndex = index_;
    }
    BuilderScope(const BuilderScope&) = delete;
    BuilderScope& operator=(const BuilderScope&) = delete;

private:
    DrawPassState& state_;
    std::uint32_t key_;
    std::uint32_t ordinal_;
    std::uint32_t index_;
};

// Numbers calls from one return address within a frame: the first answers 0 and stores a count of
// 1, the second answers 1. beginFrame clears the counts.
std::uint32_t nextOrdinal(DrawPassState& state, std::uint32_t returnAddress) {
    const auto calls = std::ranges::find(state.builderCalls, returnAddress, &BuilderCalls::returnAddress);
    if (calls == state.builderCalls.end()) {
        state.builderCalls.push_back({returnAddress, 1});
        return 0;
    }
    return calls->count++;
}

}  // namespace

void textBuilderNative(psx::Core& core, std::uint32_t routine) {
    DrawPassState& state = drawPassStateOf(core);
    const std::uint32_t returnAddress = core.regs[psx::kRegRa];
    const BuilderScope scope(state);
    // A nested builder finds the key already set and takes no ordinal, so its own calls do not
    // shift later numbering.
    if (state.builderKey == 0) {
        state.builderOrdinal = nextOrdinal(state, returnAddress);
        state.builderKey = returnAddress;
        state.fillIndex = 0;
    }
    psx::hle::callOriginalGuest(core, routine);
}

}  // namespace orvik1
