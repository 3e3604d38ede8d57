#pragma once
// The hardware-service table: host routines that serve guest library entries (libetc's VSync,
// the GTE library's set-up calls, libcd's entries) for every title that registers them.
// Classification consults it right after the title's overrides, on every classification miss.

#include <array>
#include <cstdint>

#include "hle/classification.hpp"

namespace psx::hle {

struct PlatformServices;

// The title's libetc VSync routine and the field counter that VSync(-1) returns (0: none given).
struct VSyncLayout {
    std::uint32_t vsyncAddress = 0;
    std::uint32_t counterAddress = 0;
};

class HardwareServiceTable final : public HardwareServiceLookup {
public:
    static constexpr std::int32_t kCapacity = 32;

    explicit HardwareServiceTable(PlatformServices& platform) : platform_(platform) {}
    HardwareServiceTable(const HardwareServiceTable&) = delete;
    HardwareServiceTable& operator=(const HardwareServiceTable&) = delete;

    // Logs and answers false when refused: a different handler for the published VSync
    // boundary, a full table, or no handler at all.
    bool insert(std::uint32_t address, HostRoutine handler);
    // Exact 32-bit compare.
    HostRoutine lookup(std::uint32_t address) const override {
        if (address < lowest_ || address > highest_) return nullptr;
        for (std::int32_t i = 0; i < count_; ++i)
            if (addresses_[i] == address) return handlers_[i];
        return nullptr;
    }

    std::int32_t count() const { return count_; }
    std::uint32_t lowest() const { return lowest_; }
    std::uint32_t highest() const { return highest_; }
    const VSyncLayout* vsyncLayout() const { return vsyncLayout_; }
    void publishVSyncLayout(const VSyncLayout* layout) { vsyncLayout_ = layout; }
    PlatformServices& platform() const { return platform_; }

private:
    void raiseGeneration() const;

    PlatformServices& platform_;
    std::array<std::uint32_t, kCapacity> addresses_{};
    std::array<HostRoutine, kCapacity> handlers_{};
    std::int32_t count_ = 0;
    std::uint32_t lowest_ = 0xFFFFFFFF;
    std::uint32_t highest_ = 0;
    const VSyncLayout* vsyncLayout_ = nullptr;  // owned by the title runtime
};

// A title never runs with a partial table: address 0 is skipped, any refusal ends the process.
void registerHardwareService(HardwareServiceTable& table, std::uint32_t address, HostRoutine handler);

// v0 = 0; also registered directly for guest routines that only have to answer 0.
void returnZeroService(Core& core);

}  // namespace psx::hle
