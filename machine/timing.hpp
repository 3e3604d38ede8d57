#pragma once
// The guest clock of one machine and everything derived from it: the time base device models
// read, the display-field schedule with its VBLANK interrupts, root counters 1 and 2, the BIOS
// VSync wait, and the "timing" state record.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "machine/clock_math.hpp"
#include "machine/device_ports.hpp"

namespace psx {

struct GameHardware;

namespace video {
inline constexpr std::uint64_t pack(std::uint32_t clock, std::uint32_t divisor) {
    return (std::uint64_t{divisor} << 32) | clock;
}
inline constexpr std::uint64_t kNtscTiming = pack(53'693'175, 897'619);    // 0x000DB25303334AF7
inline constexpr std::uint64_t kPalTiming = pack(53'203'425, 1'069'484);   // 0x001051AC032BD1E1
static_assert(kNtscTiming == 0x000DB25303334AF7ull && kPalTiming == 0x001051AC032BD1E1ull);

// clock × 1000 / divisor: 59,817 mHz (NTSC), 49,746 mHz (PAL).
inline constexpr std::uint32_t fieldRate(std::uint64_t packed) {
    std::uint64_t divisor = packed >> 32;
    if (divisor == 0) return 0;
    return static_cast<std::uint32_t>((packed & 0xFFFFFFFFu) * 1000 / divisor);
}
inline constexpr std::uint32_t linesPerField(std::uint64_t packed) { return packed == kPalTiming ? 314 : 263; }
static_assert(fieldRate(kNtscTiming) == 59'817 && fieldRate(kPalTiming) == 49'746);
}  // namespace video

class MachineTiming final : public TimeSource {
public:
    // The versioned "timing" record: u32 version, then clock now, last boundary, field
    // remainder and field denominator as full 128-bit values (16 bytes each, little-endian),
    // then the VSync wait target and base (u32 each). All little-endian.
    static constexpr std::uint32_t kStateVersion = 1;
    static constexpr std::size_t kStateSize = 4 + 4 * 16 + 4 + 4;

    GameHardware* game = nullptr;
    std::uint32_t stateWord = 0;     // saved and restored with the machine state only
    std::uint32_t productFrame = 0;  // written by the title's frame driver, read by the presenter
    std::uint64_t total = 0;         // cycles advanced by instructions so far
    std::uint32_t counter2ModeWord = 0;
    std::uint32_t counter2TargetWord = 0;
    std::uint16_t counter2Value = 0;
    std::uint64_t counter2Start = 0;
    std::uint64_t counter1Base = 0;
    GuestClock clock;
    std::uint32_t vsyncWaitTarget = 0;
    std::uint32_t vsyncWaitBase = 0;
    u128 fieldRemainder = 0;
    u128 fieldDenominator = 1;

    // ---- time base ----
    std::uint64_t now() const override { return clock.nowCycles(); }
    std::uint64_t lastBoundary() const { return clock.lastBoundaryCycles(); }

    // Executed instructions: the clock, the pad port's /ACK and the CD controller.
    void advance(std::uint32_t cycles);
    // Brings the CD controller up to now and moves its interrupt into I_STAT.
    void pollCd();
    // One display step of n fields in p parts at rate r (mHz); false for r = 0, n < 1 or p = 0.
    bool advanceFields(std::uint32_t fields, std::uint32_t parts, std::uint32_t rateMilliHz);
    // Cycles from now to the CD controller's next event (0 when it is due); none without one.
    std::optional<std::uint64_t> nextCdEvent() const;

    // ---- display ----
    std::uint64_t videoTiming() const;
    std::uint32_t fieldRate() const { return video::fieldRate(videoTiming()); }
    std::uint32_t linesPerField() const { return video::linesPerField(videoTiming()); }
    std::uint64_t fieldsElapsed() const;
    std::uint64_t linesSinceVBlank() const;
    std::uint32_t armVSyncWait(std::uint32_t fields);

    // ---- root counters (the bus returns 16 bits) ----
    std::uint32_t readCounter1() const;
    void writeCounter1(std::uint32_t value);
    std::uint32_t readCounter2() const;
    void writeCounter2(std::uint32_t value);
    void writeCounter2Mode(std::uint32_t value);
    void writeCounter2Target(std::uint32_t value);
    std::uint32_t counter2Mode() const { return counter2ModeWord; }
    std::uint32_t counter2Target() const { return counter2TargetWord; }

    // Gives the CD controller this clock as its time source.
    void attachTimeSource(CdPort* device) const;

    // ---- the "timing" state record ----
    std::vector<std::uint8_t> saveState() const;
    // Refuses (changing nothing) a record of the wrong size, an unknown version, a zero
    // denominator, a remainder not below its denominator, or a boundary after now. Success
    // also sets the clock's step to 0, so the next advance computes a new origin.
    std::expected<void, std::string> loadState(std::span<const std::uint8_t> record);
};

}  // namespace psx
