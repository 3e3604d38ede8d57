#include "host/audio/field_budget.hpp"

namespace psx::host {

namespace {

constexpr std::uint64_t kGuestClocksPerSecond = 33'868'800;
constexpr std::uint64_t kSamplesPerSecond = 44'100;
constexpr std::uint64_t kMilliHzPerHz = 1000;

std::uint32_t share(std::uint64_t perSecond, std::uint32_t rateMilliHz, std::uint64_t& remainder) {
    const std::uint64_t total = kMilliHzPerHz * perSecond + remainder;
    remainder = total % rateMilliHz;
    return static_cast<std::uint32_t>(total / rateMilliHz);
}

}  // namespace

void FieldDivider::follow(std::uint32_t rate) {
    if (rate == rateMilliHz) return;
    rateMilliHz = rate;
    clockRemainder = 0;
    sampleRemainder = 0;
}

FieldBudget FieldDivider::next() {
    if (rateMilliHz == 0) return {};
    return {.clocks = share(kGuestClocksPerSecond, rateMilliHz, clockRemainder),
            .samples = share(kSamplesPerSecond, rateMilliHz, sampleRemainder)};
}

}  // namespace psx::host
