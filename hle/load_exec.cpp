// A0:0x51 LoadExec: replaces the running executable with another PS-X EXE read from the disc and
// continues the guest at its entry point instead of returning to the caller.

#include <array>
#include <format>
#include <string>
#include <vector>

#include "hle/bios_hle.hpp"
#include "machine/run_stop.hpp"

namespace psx::hle {

namespace {

// Includes the terminator, so the longest accepted name has 255 characters.
constexpr std::size_t kNameCapacity = 256;
constexpr std::uint64_t kAddressSpace = std::uint64_t{1} << 32;

// The disc's file system knows no device prefix and separates directories with backslashes.
std::string discPath(std::string_view guestName) {
    // Drops everything up to the first colon: "cdrom:DIR/MAIN.EXE" becomes "DIR\MAIN.EXE".
    if (const std::size_t colon = guestName.find(':'); colon != std::string_view::npos)
        guestName.remove_prefix(colon + 1);
    std::string path(guestName);
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

}  // namespace

// Returns true just as a successful load does; the guest tells the two apart by v0, which is -1
// here. No other register is changed.
bool BiosHle::refuseLoadExec(Core& core, std::string_view reason) {
    log::logf(log::kError, "hle", "LoadExec refused: {}", reason);
    core.regs[kRegV0] = 0xFFFFFFFF;
    return true;
}

// The name, the stack and the file are all checked before bootExecutable, so a refusal up to that
// point returns to a caller whose program is still in place.
bool BiosHle::loadExec(Core& core, const FileReader& reader) {
    const std::uint32_t nameAddress = core.regs[kRegA0];
    const std::uint32_t stackBase = core.regs[kRegA1];
    const std::uint32_t stackOffset = core.regs[kRegA2];

    std::array<char, kNameCapacity> buffer{};
    const std::size_t length = core.readString(nameAddress, buffer.data(), buffer.size());
    const std::string_view name(buffer.data(), length);
    if (length == 0)
        return refuseLoadExec(core, std::format("the filename pointer 0x{:08X} is empty or unreadable", nameAddress));
    // The byte after the copied text must be the terminator; anything else means the name was cut
    // off at the buffer's end.
    if (core.read8(nameAddress + static_cast<std::uint32_t>(length)) != 0)
        return refuseLoadExec(core,
                              std::format("the filename at 0x{:08X} exceeds {} bytes", nameAddress, kNameCapacity - 1));

    // Added in 64 bits so that the sum cannot wrap: 0x801FFFF0 plus 0x80000000 gives 0x1001FFFF0
    // and is refused, where a 32-bit sum would give 0x001FFFF0 and could pass as guest memory.
    const std::uint64_t stackTop = std::uint64_t{stackBase} + stackOffset;
    if (stackBase != 0 &&
        (stackTop >= kAddressSpace || core.hostPointer(static_cast<std::uint32_t>(stackTop), 4) == nullptr))
        return refuseLoadExec(core, std::format("its stack (base 0x{:08X}, offset 0x{:X}) is not guest memory",
                                                stackBase, stackOffset));

    const std::string path = discPath(name);
    if (!reader)
        return refuseLoadExec(core, std::format("no CD device is bound to this Core, so '{}' cannot be read", name));
    std::vector<std::uint8_t> image;
    if (!reader(path.c_str(), image))
        return refuseLoadExec(core, std::format("'{}' is not readable from the disc as {}", name, path));

    const ExecutableBoot boot = services_ != nullptr
                                    ? services_->bootExecutable(core, image, name)
                                    : ExecutableBoot{.message = "no executable loader is bound to this machine"};
    // The loader's own message becomes the reason, including the one set above when no services
    // are bound.
    if (!boot.loaded) return refuseLoadExec(core, std::format("'{}': {}", name, boot.message));

    // Runs after the boot so that the caller's stack replaces whatever sp and fp hold by then. A
    // base of 0 leaves both as they are.
    if (stackBase != 0) {
        core.regs[kRegSp] = static_cast<std::uint32_t>(stackTop);
        core.regs[kRegFp] = static_cast<std::uint32_t>(stackTop);
    }
    core.regs[kRegV0] = 0;
    log::logf(log::kInfo, "hle", "LoadExec '{}': loaded at 0x{:08X}, entry 0x{:08X}, gp 0x{:08X}, sp 0x{:08X}", name,
              boot.loadAddress, boot.entry, core.regs[kRegGp], core.regs[kRegSp]);
    // The posted stop is the call's result: the guest continues at the new entry, not at ra.
    postResultAlways(core, {ExitKind::GuestReturn, boot.entry, 0, {}});
    return true;
}

}  // namespace psx::hle
