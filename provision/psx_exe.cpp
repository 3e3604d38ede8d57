/*
 * Validates a PS-X EXE image and readies a machine to run it. parse_psx_exe checks the image
 * without touching a machine; load_psx_exe adds the checks that need one, copies the text to RAM,
 * registers it as a code image and sets registers from the header; boot_psx_exe adds a default
 * stack and the return address. A refusal travels up as text beside an empty result, and since the
 * checks come before the first write, a refused image leaves the machine as it was. Addresses are
 * compared in physical form but reach the registers with their segment bits.
 */
#include "provision/psx_exe.hpp"

#include <cstring>

#include "hle/bios_hle.hpp"
#include "machine/core.hpp"
#include "machine/invalidation.hpp"

namespace psx::host {

namespace {

// Drops the three segment bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;
constexpr std::uint32_t kRamEnd = kRamSize;  // physical, exclusive
constexpr std::uint32_t kDefaultStack = 0x801FFFF0;

// None of these texts may be empty: stackRefusal returns an empty view to mean accepted.
constexpr std::string_view kSizeRefusal = "PS-X EXE size must contain the 0x800-byte header and fit main RAM";
constexpr std::string_view kMagicRefusal = "invalid PS-X EXE magic";
constexpr std::string_view kTextRefusal = "PS-X EXE text must be aligned and fit contiguous main RAM";
constexpr std::string_view kPayloadRefusal = "truncated PS-X EXE text payload";
constexpr std::string_view kEntryRefusal = "PS-X EXE entry instruction must lie inside its loaded text";
constexpr std::string_view kGpRefusal = "PS-X EXE global pointer is not null or mapped main RAM";
constexpr std::string_view kStackOffsetRefusal = "PS-X EXE stack offset has no stack base";
constexpr std::string_view kStackRefusal = "PS-X EXE stack base plus offset must be aligned and inside main RAM";
constexpr std::string_view kNameRefusal = "PS-X EXE requires an image name";
constexpr std::string_view kAliasRefusal = "PS-X EXE input span aliases destination RAM or overflows its address range";

// KUSEG, KSEG0 and KSEG1 all reach main RAM; 0x20000000-0x7FFFFFFF and KSEG2 do not.
bool inRamWindow(std::uint32_t address) {
    return address < 0x20000000 || (address >= 0x80000000 && address < 0xC0000000);
}

std::uint32_t physical(std::uint32_t address) { return address & kPhysicalMask; }

bool aligned(std::uint32_t address) { return (address & 3) == 0; }

// Builds the word low byte first on any host: 00 00 01 80 gives 0x80010000. It has no bounds
// check, so the caller must have made sure that offset + 4 bytes exist.
std::uint32_t headerWord(std::span<const std::uint8_t> bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{bytes[offset + i]} << (8 * i);
    return value;
}

ParsedExe refuse(std::string_view text) { return ParsedExe{std::nullopt, std::string(text)}; }

std::string_view stackRefusal(const PsxExeHeader& h) {
    // No base means the header asks for no stack, which is fine unless an offset is given with
    // nothing to add it to.
    if (h.stackBase == 0) return h.stackOffset == 0 ? std::string_view{} : kStackOffsetRefusal;
    const std::uint32_t base = physical(h.stackBase);
    // Added in 64 bits, so a sum past 0xFFFFFFFF is seen and refused instead of wrapping to a low
    // address.
    const std::uint64_t top = std::uint64_t{h.stackBase} + h.stackOffset;
    // `base <= kRamEnd` must come before the subtraction, which would wrap otherwise. The end of
    // RAM itself is allowed, as the stack grows down from it.
    const bool fits = inRamWindow(h.stackBase) && base <= kRamEnd && h.stackOffset <= kRamEnd - base &&
                      top <= 0xFFFFFFFF && inRamWindow(static_cast<std::uint32_t>(top)) &&
                      physical(static_cast<std::uint32_t>(top)) <= kRamEnd && aligned(static_cast<std::uint32_t>(top));
    return fits ? std::string_view{} : kStackRefusal;
}

// The bytes to copy must not be RAM they land in, and must be a real range of host memory.
bool aliasesRam(const Core& core, std::span<const std::uint8_t> bytes) {
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t end = begin + bytes.size();
    // A sum that wrapped round is not a real range, so it is refused along with true overlaps.
    if (end < begin) return true;
    const auto ramBegin = reinterpret_cast<std::uintptr_t>(core.ram.data());
    const std::uintptr_t ramEnd = ramBegin + core.ram.size();
    // Both ranges exclude their end, so input that merely touches RAM passes. An overlap would
    // make the memcpy in load_psx_exe undefined.
    return begin < ramEnd && ramBegin < end;
}

LoadedExe refuseLoad(std::string text) { return LoadedExe{std::nullopt, PsxExeHeader{}, std::move(text)}; }

}  // namespace

ParsedExe parse_psx_exe(std::span<const std::uint8_t> bytes) {
    // The lower bound is what lets headerWord read its offsets and keeps the later `size -
    // kPsxExeHeaderBytes` from wrapping.
    if (bytes.size() < kPsxExeHeaderBytes || bytes.size() > kPsxExeHeaderBytes + kRamSize) return refuse(kSizeRefusal);
    if (std::memcmp(bytes.data(), "PS-X EXE", 8) != 0) return refuse(kMagicRefusal);

    PsxExeHeader h;
    h.entry = headerWord(bytes, 0x10);
    h.gp = headerWord(bytes, 0x14);
    h.textAddress = headerWord(bytes, 0x18);
    h.textSize = headerWord(bytes, 0x1C);
    h.stackBase = headerWord(bytes, 0x30);
    h.stackOffset = headerWord(bytes, 0x34);
    h.textStart = physical(h.textAddress);

    // A size that is not whole words would leave the last instruction half old RAM.
    if (!inRamWindow(h.textAddress) || h.textStart >= kRamEnd || !aligned(h.textAddress) || h.textSize < 4 ||
        !aligned(h.textSize) || h.textSize > kRamEnd - h.textStart)
        return refuse(kTextRefusal);
    // Cannot overflow, as the size was checked against the room left. Text at 0x80010000 with size
    // 0x65800 runs from 0x10000 to 0x75800, end excluded.
    h.textEnd = h.textStart + h.textSize;
    // Only a short payload is refused; bytes past the text are accepted and never copied.
    if (bytes.size() - kPsxExeHeaderBytes < h.textSize) return refuse(kPayloadRefusal);

    // The last valid entry is textEnd - 4, where one whole instruction still fits; the minimum
    // text size of 4 keeps that from falling below textStart.
    const std::uint32_t entry = physical(h.entry);
    if (!inRamWindow(h.entry) || entry >= kRamEnd || !aligned(h.entry) || entry < h.textStart || entry > h.textEnd - 4)
        return refuse(kEntryRefusal);
    if (h.gp != 0 && (!inRamWindow(h.gp) || physical(h.gp) >= kRamEnd)) return refuse(kGpRefusal);
    if (const std::string_view refusal = stackRefusal(h); !refusal.empty()) return refuse(refusal);
    if (h.stackBase != 0) h.stackTop = h.stackBase + h.stackOffset;
    return ParsedExe{h, {}};
}

LoadedExe load_psx_exe(Core& core, std::span<const std::uint8_t> bytes, std::string_view imageName) {
    ParsedExe parsed = parse_psx_exe(bytes);
    if (!parsed.header) return refuseLoad(std::move(parsed.refusal));
    if (imageName.empty()) return refuseLoad(std::string(kNameRefusal));
    if (aliasesRam(core, bytes)) return refuseLoad(std::string(kAliasRefusal));

    const PsxExeHeader& h = *parsed.header;
    // The first change to the machine; each refusal must stay above this line.
    std::memcpy(core.ram.data() + h.textStart, bytes.data() + kPsxExeHeaderBytes, h.textSize);
    const std::uint64_t range = packRange(h.textStart, h.textEnd);
    invalidateGuestRange(core, range, InvalidationSource::ModuleLoad);
    // Taken from RAM after the copy and over the text alone, so neither the header nor trailing
    // bytes of the input affect it.
    const ImageDigest digest = imageDigest(std::span<const std::uint8_t>(core.ram).subspan(h.textStart, h.textSize));
    const ImageIdentity image = core.codeImages().add(std::string(imageName), range, digest.prefix);

    core.regs[kRegPc] = h.entry;
    core.regs[kRegGp] = h.gp;
    // Without a stack in the header, the stack and frame pointers keep their old values;
    // boot_psx_exe relies on this test to know when to supply its own.
    if (h.stackBase != 0) {
        core.regs[kRegSp] = h.stackTop;
        core.regs[kRegFp] = h.stackTop;
    }
    return LoadedExe{image, h, {}};
}

LoadedExe boot_psx_exe(Core& core, std::span<const std::uint8_t> bytes, std::string_view imageName) {
    LoadedExe loaded = load_psx_exe(core, bytes, imageName);
    // Returned before the registers below are set, so a refused boot changes nothing.
    if (!loaded.image) return loaded;
    if (loaded.header.stackBase == 0) {
        core.regs[kRegSp] = kDefaultStack;
        core.regs[kRegFp] = kDefaultStack;
    }
    // Set after the load, so code that returns from its entry function jumps to the sentinel
    // address.
    core.regs[kRegRa] = hle::kReturnSentinel;
    return loaded;
}

hle::ExecutableBoot boot_for_load_exec(Core& core, std::span<const std::uint8_t> bytes, std::string_view imageName) {
    LoadedExe loaded = boot_psx_exe(core, bytes, imageName);
    // After a refusal the header is a default one, so entry and loadAddress mean something only
    // when `loaded` is true; the message is empty then.
    return hle::ExecutableBoot{.loaded = loaded.image.has_value(),
                               .entry = loaded.header.entry,
                               .loadAddress = loaded.header.textAddress,
                               .message = std::move(loaded.refusal)};
}

}  // namespace psx::host
