/*
 * Builds the header and directory frames of a card image and reads their fields back. Each builder
 * starts from a zeroed frame, fills in its fields and calls seal() last, because a byte changed
 * later would leave the checksum stale. formatBlank() lays these frames out in order at the start
 * of an image.
 */
#include "host/card/card_layout.hpp"

#include <algorithm>
#include <cstring>

namespace psx::host::card {

std::uint8_t checksum(std::span<const std::uint8_t, kFrameBytes> frame) {
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < kChecksumOffset; ++i) sum ^= frame[i];
    return sum;
}

void seal(Frame& frame) { frame[kChecksumOffset] = checksum(frame); }

Frame headerFrame() {
    Frame frame{};
    frame[0] = 'M';
    frame[1] = 'C';
    seal(frame);
    return frame;
}

Frame freeDirectoryFrame() {
    Frame frame{};
    frame[0] = kEntryFree;
    frame[kLinkOffset] = 0xFF;
    frame[kLinkOffset + 1] = 0xFF;
    seal(frame);
    return frame;
}

Frame fileDirectoryFrame(std::string_view name, std::uint32_t size) {
    Frame frame{};
    frame[0] = kEntryInUse;
    // Lowest byte first on every host: 8192 (0x2000) is stored as 00 20 00 00, and storedSize()
    // reverses it.
    for (std::size_t i = 0; i < 4; ++i) frame[kSizeOffset + i] = static_cast<std::uint8_t>(size >> (8 * i));
    frame[kLinkOffset] = 0xFF;
    frame[kLinkOffset + 1] = 0xFF;
    // Cut to 117 bytes, the name stops short of the checksum byte; after a shorter one the frame's
    // zeros remain.
    const std::size_t length = std::min(name.size(), kNameCapacity);
    std::memcpy(frame.data() + kNameOffset, name.data(), length);
    seal(frame);
    return frame;
}

void formatBlank(std::span<std::uint8_t, kBlankCardBytes> start) {
    const Frame header = headerFrame();
    std::ranges::copy(header, start.begin());
    const Frame free = freeDirectoryFrame();
    for (std::uint32_t k = 1; k <= kDirectoryFrames; ++k) std::ranges::copy(free, start.begin() + k * kFrameBytes);
}

std::vector<std::uint8_t> blankCardImage() {
    std::vector<std::uint8_t> image(kImageBytes, 0);
    formatBlank(std::span<std::uint8_t, kBlankCardBytes>(image.data(), kBlankCardBytes));
    return image;
}

bool inUse(const Frame& directory) { return directory[0] == kEntryInUse; }

std::string storedName(const Frame& directory) {
    const auto begin = directory.begin() + kNameOffset;
    // A name that fills the field has no zero byte, so the search ends at the field's end.
    return {begin, std::find(begin, begin + kNameCapacity, std::uint8_t{0})};
}

std::uint32_t storedSize(const Frame& directory) {
    std::uint32_t size = 0;
    for (std::size_t i = 0; i < 4; ++i) size |= std::uint32_t{directory[kSizeOffset + i]} << (8 * i);
    return size;
}

}  // namespace psx::host::card
