#pragma once
// CRC-32C (the Castagnoli polynomial, reflected, as iSCSI and ext4 use it): the check value of
// save-state images. Unlike a cryptographic digest it catches every burst of up to 32 flipped
// bits for certain, and it extends piece by piece, so a growing image never needs a second pass.

#include <cstdint>
#include <span>

namespace psx::host {

// The CRC of the bytes after those that gave `crc`: start from 0, and any split of a message
// gives the value of the whole.
std::uint32_t crc32c(std::uint32_t crc, std::span<const std::uint8_t> bytes);

}  // namespace psx::host
