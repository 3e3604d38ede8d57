#pragma once
// Text helpers of the reports the program writes: JSON string literals and hexadecimal digests.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace psx::host {

// The text as a JSON string literal: the short escapes where JSON has them, other control bytes
// as \u00XX, every other byte (UTF-8 sequences included) as it stands.
std::string jsonQuote(std::string_view text);

// Two lower-case hex digits per byte, nothing between them.
std::string toHex(std::span<const std::uint8_t> bytes);

}  // namespace psx::host
