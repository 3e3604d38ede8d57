/*
 * Builds PS-X EXE images as byte vectors: the word overload of makePsxExe splits its words into
 * bytes, low byte first, and calls the byte overload, which writes the header through putWord and
 * copies the text behind it.
 */
#include "tests/support_exe/psx_exe_writer.hpp"

#include <cstring>

namespace psx::testing {

void putWord(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value) {
    // at() throws when the word would run past the image.
    for (std::size_t i = 0; i < 4; ++i) image.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

std::vector<std::uint8_t> makePsxExe(const ExeLayout& layout, std::span<const std::uint8_t> text) {
    // Rounds up to whole sectors: 1 byte gives 2048, 2049 give 4096, and an empty text stays 0.
    const std::size_t payload =
        layout.padToSectors ? (text.size() + kExeHeaderBytes - 1) / kExeHeaderBytes * kExeHeaderBytes : text.size();
    std::vector<std::uint8_t> image(kExeHeaderBytes + payload, 0);
    std::memcpy(image.data(), "PS-X EXE", 8);
    putWord(image, 0x10, layout.entry);
    putWord(image, 0x14, layout.gp);
    putWord(image, 0x18, layout.textAddress);
    putWord(image, 0x1C, layout.textSize.value_or(static_cast<std::uint32_t>(payload)));
    putWord(image, 0x30, layout.stackBase);
    putWord(image, 0x34, layout.stackOffset);
    // An empty span may hold a null pointer, which memcpy must not get.
    if (!text.empty()) std::memcpy(image.data() + kExeHeaderBytes, text.data(), text.size());
    return image;
}

std::vector<std::uint8_t> makePsxExe(const ExeLayout& layout, std::span<const std::uint32_t> text) {
    std::vector<std::uint8_t> bytes(text.size() * 4);
    for (std::size_t i = 0; i < text.size(); ++i)
        for (std::size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<std::uint8_t>(text[i] >> (8 * b));
    return makePsxExe(layout, std::span<const std::uint8_t>(bytes));
}

}  // namespace psx::testing
