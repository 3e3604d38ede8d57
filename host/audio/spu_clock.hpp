#pragma once
// Keeps one machine's SPU in step with guest time. Between display fields a window is open;
// every guest access to the SPU first runs it up to the access's guest time (capped at two
// fields' clocks), key-on and key-off writes are spaced so that none falls between two samples
// unheard, and an optional trace logs the register traffic. The SPU clock of the machine that
// has its turn is the current one; the SPU's interrupt line reaches that machine only.

#include <array>
#include <cstdint>
#include <optional>

#include "machine/device_ports.hpp"

namespace psx {
class Core;
}
namespace psx::spu {
struct Spu;
}

namespace psx::host {

class SpuClock final : public SpuPort {
public:
    // Allocates the machine's SPU record, zeroed; reads the back-trace register setting.
    SpuClock();
    ~SpuClock() override;
    SpuClock(const SpuClock&) = delete;
    SpuClock& operator=(const SpuClock&) = delete;

    // The machine has its turn: its record becomes the current one, this clock the one the
    // hooks reach, and the first time the SPU is powered on.
    void bind(Core& machine);
    // Deselects the record and the clock when they are the current ones.
    void release();
    static SpuClock* current();

    std::uint16_t readRegister(std::uint32_t offset) override;
    void writeRegister(std::uint32_t offset, std::uint16_t value) override;
    std::uint32_t dmaWrite(const std::uint32_t* words, std::uint32_t count) override;
    std::uint32_t dmaRead(std::uint32_t* words, std::uint32_t count) override;

    // A window of `clocks` guest cycles from `now`; a start that drifted by no more than one
    // window from where the last one ended keeps that end, so no cycle is run twice or lost.
    void beginWindow(std::uint64_t now, std::int32_t clocks);
    // Runs the SPU to the end of the window; what catch-up ran beyond it carries over.
    void runToEnd(std::int32_t clocks);

    spu::Spu* spu;
    bool powered = false;
    std::int32_t writes = 0, dataWrites = 0, voiceWrites = 0, keyOffWrites = 0, mainVolumeWrites = 0,
                 cdVolumeWrites = 0;
    std::uint32_t transferAddress = 0;
    std::int32_t dmaCalls = 0, dmaWords = 0;
    std::optional<std::uint32_t> backtraceRegister;
    // Key-on low, key-on high, key-off low, key-off high written since the last sample.
    std::array<std::uint16_t, 4> latches{};
    bool inField = false;
    bool hasWindow = false;
    std::uint64_t fieldStart = 0;
    std::int32_t fieldClocks = 0;
    std::int32_t ran = 0;
    std::int32_t toNextSample = 0;
    Core* core = nullptr;
    // The device interrupt lines as last driven (bit 9: the SPU).
    std::uint32_t deviceLines = 0;

private:
    void catchUp();
    void run(std::int32_t clocks);
    void spaceKeyWrite(std::uint32_t offset, std::uint16_t value);
    void trace(std::uint32_t offset, std::uint16_t value);
    void traceDma(std::uint32_t count);
    void traceBack(std::uint32_t offset, std::uint16_t value) const;
};

// The device models' interrupt hook: only line 9 (the SPU) is handled, for the current SPU
// clock's machine; a rising level raises interrupt 9.
void assert_device_irq(int line, int level);

// Clears the machine's SPU record and powers it on.
void reset_spu(SpuClock& clock);

}  // namespace psx::host
