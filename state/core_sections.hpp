#pragma once
// The CPU side of a machine state: registers, main RAM, the scratchpad, the active code images
// and the GTE. Each section is a value that is captured from the machine and written, or read
// from a payload with every check of the section and applied afterwards; reading changes
// nothing, applying cannot fail.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/code_images.hpp"
#include "machine/section_reader.hpp"

namespace psx {
class Core;
class Gte;
}  // namespace psx

namespace psx::state {

struct CpuSection {
    static constexpr std::uint8_t kLayout = 4;
    std::array<std::uint32_t, 32> gpr{};
    std::uint32_t hi = 0, lo = 0, pc = 0;
    std::array<std::uint32_t, 16> cop0{};
    std::uint32_t pendingWork = 0;

    static CpuSection capture(const Core& core);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<CpuSection> read(SectionReader& in, std::string& error);
    void applyTo(Core& core) const;
};

// Main RAM and the scratchpad are raw payloads; the staged copy is a view into the image.
struct RamSection {
    std::span<const std::uint8_t> bytes;

    static RamSection capture(const Core& core);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<RamSection> read(SectionReader& in, std::string& error);
    // Drops recompiled code over RAM and over the scratchpad.
    void applyTo(Core& core) const;
};

struct ScratchpadSection {
    std::span<const std::uint8_t> bytes;

    static ScratchpadSection capture(const Core& core);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<ScratchpadSection> read(SectionReader& in, std::string& error);
    void applyTo(Core& core) const;
};

struct ImagesSection {
    static constexpr std::uint8_t kLayout = 1;
    static constexpr std::uint32_t kMaxEntries = 4096;
    std::vector<ImageRecord> residencies;

    static ImagesSection capture(Core& core);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<ImagesSection> read(SectionReader& in, std::string& error);
    void applyTo(Core& core) const;
};

struct GteSection {
    std::array<std::uint32_t, 64> registers{};  // 32 data, then 32 control
    std::uint32_t flags = 0;

    // A machine without a GTE saves a zero register file and applies nothing.
    static GteSection capture(const Gte* gte);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<GteSection> read(SectionReader& in, std::string& error);
    void applyTo(Gte* gte) const;
};

}  // namespace psx::state
