#pragma once
// PS-X EXE images for tests, a stand-in for the title loader that puts one into guest RAM, and a
// guest program that asks the BIOS for one. The image is the 2048-byte header ("PS-X EXE", pc0 at
// 0x10, gp0 0x14, t_addr 0x18, t_size 0x1C, s_addr 0x30, s_size 0x34) followed by the text.

#include <cstdint>
#include <cstring>
#include <format>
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

// Assembly of a loaded executable's entry code: it records the registers it starts with at
// 0x80031000 (v0, ra, sp, gp, then 0x4F4B to show that it ran) and ends the run at `returnAddress`.
inline std::string entryProbe(std::uint32_t returnAddress) {
    return std::format(R"(
    lui   $t0, 0x8003
    sw    $v0, 0x1000($t0)
    sw    $ra, 0x1004($t0)
    sw    $sp, 0x1008($t0)
    sw    $gp, 0x100C($t0)
    li    $t1, 0x4F4B
    sw    $t1, 0x1010($t0)
    li    $t1, 0x{:X}
    jr    $t1
    nop
)",
                       returnAddress);
}

// Assembly of a guest caller of LoadExec(name, stackBase, stackOffset) (A0:0x51). A call that comes
// back is a refusal: the caller stores its v0 at 0x80032000 and ends the run at `returnAddress`.
inline std::string loadExecCaller(std::string_view name, std::uint32_t stackBase, std::uint32_t stackOffset,
                                  std::uint32_t returnAddress) {
    std::string quoted;  // the assembler reads a backslash as an escape
    for (const char c : name) {
        if (c == '\\') quoted += '\\';
        quoted += c;
    }
    return std::format(R"(
    .set noreorder
    la    $a0, name
    li    $a1, 0x{:X}
    li    $a2, 0x{:X}
    jal   0x800000a0
    li    $t1, 0x51
    lui   $t0, 0x8003
    sw    $v0, 0x2000($t0)
    li    $t1, 0x{:X}
    jr    $t1
    nop
    .align 2
name:
    .asciz "{}"
)",
                       stackBase, stackOffset, returnAddress, quoted);
}

}  // namespace bios_test
