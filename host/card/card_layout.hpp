#pragma once
// The memory card as its file holds it: 1024 frames of 128 bytes, grouped in 16 blocks of 64
// frames. Frame 0 is the header, frames 1 to 15 the directory: directory frame k describes block
// k, whose 64 frames are the file's 8,192 bytes, the file's own title frame first (the raw layout
// of real cards and of the images other tools make). Every header and directory frame keeps the
// XOR of its other bytes in its last byte.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace psx::host::card {

inline constexpr std::size_t kFrameBytes = 128;
inline constexpr std::uint32_t kFrameCount = 1024;
inline constexpr std::size_t kImageBytes = kFrameBytes * kFrameCount;
inline constexpr std::uint32_t kFramesPerBlock = 64;
inline constexpr std::uint32_t kDirectoryFrames = 15;
// The header and the directory, as a format writes them.
inline constexpr std::size_t kBlankCardBytes = kFrameBytes * (1 + kDirectoryFrames);
// A file is the whole of its block.
inline constexpr std::uint32_t kFileBytes = kFrameBytes * kFramesPerBlock;

// Directory frame fields.
inline constexpr std::uint8_t kEntryFree = 0xA0;
inline constexpr std::uint8_t kEntryInUse = 0x51;
inline constexpr std::size_t kSizeOffset = 4;
inline constexpr std::size_t kLinkOffset = 8;
inline constexpr std::size_t kNameOffset = 10;
inline constexpr std::size_t kNameCapacity = kFrameBytes - 1 - kNameOffset;
inline constexpr std::size_t kChecksumOffset = kFrameBytes - 1;

using Frame = std::array<std::uint8_t, kFrameBytes>;

// The XOR of every byte but the last.
std::uint8_t checksum(std::span<const std::uint8_t, kFrameBytes> frame);
// Stores the checksum in the last byte.
void seal(Frame& frame);

Frame headerFrame();
Frame freeDirectoryFrame();
// A directory frame in use by a file of that name (cut to what the name field holds) and size.
Frame fileDirectoryFrame(std::string_view name, std::uint32_t size);
// Writes the header and the free directory over the first kBlankCardBytes bytes.
void formatBlank(std::span<std::uint8_t, kBlankCardBytes> start);
// A whole formatted card: the blank card followed by zeros.
std::vector<std::uint8_t> blankCardImage();

bool inUse(const Frame& directory);
// The name field up to its first zero byte.
std::string storedName(const Frame& directory);
std::uint32_t storedSize(const Frame& directory);

// The card frame that holds position `position` of the file of block `block`; the arithmetic wraps
// as the guest's unsigned words do.
constexpr std::uint32_t dataFrame(std::uint32_t block, std::uint32_t position) {
    return kFramesPerBlock * block + position / kFrameBytes;
}

}  // namespace psx::host::card
