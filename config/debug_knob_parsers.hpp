#pragma once
// The texts of the debug knobs that the accessors turn into records. These parsers only parse:
// the readers of the watch range and the poke list report a refused text themselves.

#include <optional>
#include <string_view>
#include <vector>

#include "config/debug_knobs.hpp"

namespace psx::config {

// "lo,hi" in hexadecimal, no blanks.
std::optional<StoreWatchRange> parse_store_watch_range(std::string_view text);
// Comma-separated "address:value[:width]" pieces, address and value hexadecimal, the width
// decimal (1, 2 or 4; 1 when left out). One bad piece refuses the whole list.
std::optional<std::vector<GuestPoke>> parse_guest_pokes(std::string_view text);

}  // namespace psx::config
