#include "host/audio/field_budget.hpp"

namespace psx::host {

namespace {

constexpr std::uint64_t kGuestClocksPerSecond = 33'868'800;
constexpr std::uint64_t kSamplesPerSecond = 44'100;

std::uint32_t share(std::uint64_t perSecond, std::uint32_t numerator, std::uint32_t denominator,
                    std::uint64_t& remainder) {
    const std::uint64_t total = std::uint64_t{denominator} * perSecond + remainder;
    remainder = total % numerator;
    return static_cast<std::uint32_t>(total / numerator);
}

}  // namespace

void FieldDivider::follow(std::uint64_t packedRate) {
    const auto rateNumerator = static_cast<std::uint32_t>(packedRate);
    const auto rateDenominator = static_cast<std::uint32_t>(packedRate >> 32);
    if (rateNumerator == numerator && rateDenominator == denominator) return;
    numerator = rateNumerator;
    denominator = rateDenominator;
    clockRemainder = 0;
    sampleRemainder = 0;
}

FieldBudget FieldDivider::next() {
    if (numerator == 0) return {};
    return {.clocks = share(kGuestClocksPerSecond, numerator, denominator, clockRemainder),
            .samples = share(kSamplesPerSecond, numerator, denominator, sampleRemainder)};
}

}  // namespace psx::host
