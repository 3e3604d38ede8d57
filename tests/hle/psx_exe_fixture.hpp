#pragma once
// PS-X EXE images for tests, and a stand-in for the title loader that puts one into guest RAM:
// the 2048-byte header ("PS-X EXE", pc0 at 0x10, gp0 0x14, t_addr 0x18, t_size 0x1C, s_addr 0x30,
// s_size 0x34) followed by the text.

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "hle/bios_services.hpp"
#include "machine/code_images.hpp"
#include "machine/core.hpp"

namespace bios_test {

inline constexpr std::size_t kExeHeaderBytes = 2048;

struct ExeLayout {
    std::uint32_t entry = 0;
    std::uint32_t gp = 0;
    std::uint32_t loadAddress = 0;
    std::uint32_t stackBase = 0;  // 0: the header names no stack
    std::uint32_t stackSize = 0;
};

inline std::uint32_t headerWord(std::span<const std::uint8_t> image, std::size_t offset) {
    std::uint32_t value = 0;
    std::memcpy(&value, image.data() + offset, 4);
    return value;
}

// The text is padded to whole 2048-byte sectors, as the format requires.
inline std::vector<std::uint8_t> makePsxExe(const ExeLayout& layout, std::span<const std::uint32_t> text) {
    const std::size_t textBytes = (text.size() * 4 + kExeHeaderBytes - 1) / kExeHeaderBytes * kExeHeaderBytes;
    std::vector<std::uint8_t> image(kExeHeaderBytes + textBytes, 0);
    std::memcpy(image.data(), "PS-X EXE", 8);
    const auto put = [&](std::size_t offset, std::uint32_t value) { std::memcpy(image.data() + offset, &value, 4); };
    put(0x10, layout.entry);
    put(0x14, layout.gp);
    put(0x18, layout.loadAddress);
    put(0x1C, static_cast<std::uint32_t>(textBytes));
    put(0x30, layout.stackBase);
    put(0x34, layout.stackSize);
    std::memcpy(image.data() + kExeHeaderBytes, text.data(), text.size() * 4);
    return image;
}

// Copies the text, publishes it under the label and primes the registers like the title loader.
inline psx::hle::ExecutableBoot bootTestExecutable(psx::Core& core, std::span<const std::uint8_t> image,
                                                  std::string_view label) {
    if (image.size() < kExeHeaderBytes || std::memcmp(image.data(), "PS-X EXE", 8) != 0)
        return {.message = "not a PS-X EXE"};
    const std::uint32_t loadAddress = headerWord(image, 0x18);
    const std::uint32_t textBytes = headerWord(image, 0x1C);
    if (image.size() - kExeHeaderBytes < textBytes) return {.message = "the text runs past the file"};
    const std::span<const std::uint8_t> text = image.subspan(kExeHeaderBytes, textBytes);
    core.writeBlock(loadAddress, text, psx::InvalidationSource::ModuleLoad);
    const std::uint32_t physical = loadAddress & 0x1FFFFFFF;
    psx::publishImage(core, label, psx::packRange(physical, physical + textBytes), psx::imageDigest(text));
    const std::uint32_t entry = headerWord(image, 0x10);
    const std::uint32_t stackBase = headerWord(image, 0x30);
    const std::uint32_t stack = stackBase != 0 ? stackBase + headerWord(image, 0x34) : 0x801FFFF0;
    core.regs[psx::kRegPc] = entry;
    core.regs[psx::kRegGp] = headerWord(image, 0x14);
    core.regs[psx::kRegSp] = stack;
    core.regs[psx::kRegFp] = stack;
    core.regs[psx::kRegRa] = 0xDEAD0000;
    return {.loaded = true, .entry = entry, .loadAddress = loadAddress, .message = {}};
}

}  // namespace bios_test
