// Reads arbitrary bytes as a PS-X EXE and boots every image the header checks accept into one
// machine, so that a hostile header can neither write outside main RAM nor pass with facts that
// break the checks' promises. Seeds: well-formed and edge images (fuzz/psx_exe_fuzz.seeds).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "machine/code_images.hpp"
#include "machine/core.hpp"
#include "machine/game_hardware.hpp"
#include "provision/psx_exe.hpp"

namespace {

constexpr std::uint32_t kRamEnd = psx::kRamSize;
constexpr std::uint64_t kRebuildAfterLoads = 1 << 16;  // bounds the code-image registry, which only grows

// Tests only the segment; checkHeader masks with 0x1FFFFFFF and bounds the result against RAM
// itself, so 0x80010000 passes here and is then judged as 0x10000.
bool inRamWindow(std::uint32_t address) {
    return address < 0x20000000 || (address >= 0x80000000 && address < 0xC0000000);
}

void require(bool holds) {
    if (!holds) std::abort();
}

// What every accepted header promises.
void checkHeader(const psx::host::PsxExeHeader& h, std::size_t size) {
    require(h.textStart == (h.textAddress & 0x1FFFFFFF) && inRamWindow(h.textAddress) && (h.textAddress & 3) == 0);
    require(h.textSize >= 4 && (h.textSize & 3) == 0 && h.textEnd == h.textStart + h.textSize && h.textEnd <= kRamEnd);
    // The memcmp against the input after the boot relies on this bound to stay inside the bytes
    // given.
    require(h.textSize <= size - psx::host::kPsxExeHeaderBytes);
    const std::uint32_t entry = h.entry & 0x1FFFFFFF;
    // The whole 4-byte instruction at the entry must lie in the text, so an entry equal to textEnd
    // fails.
    require(inRamWindow(h.entry) && (h.entry & 3) == 0 && entry >= h.textStart && entry + 4 <= h.textEnd);
    require(h.gp == 0 || (inRamWindow(h.gp) && (h.gp & 0x1FFFFFFF) < kRamEnd));
    if (h.stackBase == 0) {
        require(h.stackOffset == 0 && h.stackTop == 0);
    } else {
        // Added in 64 bits, so a base and offset whose sum wraps past 32 bits cannot match
        // stackTop. The top may equal the end of RAM, unlike gp, which must lie below it.
        require(std::uint64_t{h.stackBase} + h.stackOffset == h.stackTop && inRamWindow(h.stackTop) &&
                (h.stackTop & 0x1FFFFFFF) <= kRamEnd && (h.stackTop & 3) == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<psx::GameHardware> machine = psx::makeGameHardware();
    static std::uint64_t loads = 0;
    // Counts refused inputs too. The swap comes before the core reference is taken, since it
    // destroys the old machine.
    if (++loads % kRebuildAfterLoads == 0) machine = psx::makeGameHardware();
    psx::Core& core = machine->core;

    const std::span<const std::uint8_t> bytes(data, size);
    const psx::host::ParsedExe parsed = psx::host::parse_psx_exe(bytes);
    require(parsed.header.has_value() == parsed.refusal.empty());
    // Copied before the boot, so that a refused image can be shown to have left the registers and
    // the image registry alone.
    const auto regsBefore = core.regs;
    const std::uint64_t imagesBefore = core.codeImages().changeCount();
    const psx::host::LoadedExe booted = psx::host::boot_psx_exe(core, bytes, "FUZZ.EXE");
    if (!parsed.header) {
        require(!booted.image && booted.refusal == parsed.refusal && core.regs == regsBefore &&
                core.codeImages().changeCount() == imagesBefore);
        return 0;
    }
    const psx::host::PsxExeHeader& h = *parsed.header;
    checkHeader(h, size);
    require(booted.image.has_value() && booted.refusal.empty());
    require(std::memcmp(&booted.header, &h, sizeof h) == 0);
    require(std::memcmp(core.ram.data() + h.textStart, data + psx::host::kPsxExeHeaderBytes, h.textSize) == 0);
    // Images of earlier inputs may cover the same address; the lookup must give the one just
    // booted.
    require(core.codeImages().find(h.entry) == booted.image);
    require(core.regs[psx::kRegPc] == h.entry && core.regs[psx::kRegGp] == h.gp && core.regs[psx::kRegRa] == 0xDEAD0000);
    // A header without a stack base has stackTop 0, so the boot must supply this default instead.
    require(core.regs[psx::kRegSp] == (h.stackBase != 0 ? h.stackTop : 0x801FFFF0));
    return 0;
}
