/*
 * Turns knob texts into typed values, all or nothing: a text that fails in one place yields no
 * partial result. The functions that take a knob log a refusal with the knob's name and text and
 * return an empty result. Those that take plain text only return nullopt, which leaves the report
 * to their caller.
 */
#include "config/debug_knob_parsers.hpp"

#include "config/number_text.hpp"
#include "support/log.hpp"

namespace psx::config {

namespace {

std::optional<GuestPoke> parse_guest_poke(std::string_view piece) {
    const std::vector<std::string_view> parts = host::split_any(piece, ":");
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    const std::optional<std::uint32_t> address = host::parse_u32(parts[0], 16);
    const std::optional<std::uint32_t> value = host::parse_u32(parts[1], 16);
    // "1f0:a" has two parts and gives address 0x1f0, value 0xa, width 1; "1f0:a:2" gives the same
    // with width 2.
    const std::optional<std::uint32_t> width = parts.size() == 3 ? host::parse_u32(parts[2], 10) : std::optional<std::uint32_t>(1);
    if (!address || !value || !width) return std::nullopt;
    if (*width != 1 && *width != 2 && *width != 4) return std::nullopt;
    return GuestPoke{.address = *address, .value = *value, .width = *width};
}

}  // namespace

std::vector<std::uint32_t> frame_list(const vantor::cvar::Var<std::string>& knob) {
    const std::string text = knob.get();
    if (std::optional<std::vector<std::uint32_t>> frames = host::parse_u32_list(text, 0)) return *frames;
    vantor::log::logf(vantor::log::kError, "cfg", "{}='{}' is not a list of frame numbers; nothing is scheduled",
                      knob.name(), text);
    return {};
}

std::optional<std::uint16_t> hex_pad_mask(const vantor::cvar::Var<std::string>& knob) {
    const std::string text = knob.get();
    // Unset is the normal state, so it leaves before the parse and logs nothing.
    if (text.empty()) return std::nullopt;
    const std::optional<std::uint32_t> mask = host::parse_u32(text, 16);
    // The limit is checked before the cast, which would otherwise cut 10000 down to mask 0; ffff
    // is the highest value accepted.
    if (mask && *mask < 0x10000) return static_cast<std::uint16_t>(*mask);
    vantor::log::logf(vantor::log::kError, "cfg", "{}='{}' is not a hex pad mask; ignored", knob.name(), text);
    return std::nullopt;
}

std::optional<StoreWatchRange> parse_store_watch_range(std::string_view text) {
    const auto pair = host::parse_u32_pair(text, ',', 16);
    if (!pair) return std::nullopt;
    return StoreWatchRange{.lo = pair->first, .hi = pair->second};
}

std::optional<std::vector<GuestPoke>> parse_guest_pokes(std::string_view text) {
    std::vector<GuestPoke> pokes;
    for (std::string_view piece : host::split_any(text, ",")) {
        const std::optional<GuestPoke> poke = parse_guest_poke(piece);
        // Pokes already collected are dropped too: in "10:1,20" the second piece has no value, so
        // the first is not returned either.
        if (!poke) return std::nullopt;
        pokes.push_back(*poke);
    }
    return pokes;
}

}  // namespace psx::config
