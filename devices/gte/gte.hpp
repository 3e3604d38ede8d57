#pragma once
// The machine's GTE: one per Core, owning its register file and the float state that lets
// native renderers draw projected vertices finer than whole pixels. Every entry point selects
// this machine's context first, because several machines share the process-wide selection.

#include <array>
#include <cstdint>
#include <span>

#include "devices/gte/context.hpp"
#include "machine/executor/ports.hpp"

namespace psx {

class Core;

// Told after every perspective transform of recompiled or native code (the ordering-table
// attribution of the debug tools); built elsewhere.
class GteProjectionObserver {
public:
    virtual ~GteProjectionObserver() = default;
    virtual void onGte() = 0;
};

struct GteSnapshot {
    std::array<std::uint32_t, 64> registers{};
    std::uint32_t flags = 0;
    std::array<gte::PreciseVertex, 3> precise{};
    float adjustScale = 0;
    float adjustOffset = 0;
    float adjustBias = 0;
    std::uint32_t adjustTag = 0;
    std::uint32_t adjustActive = 0;
};

class Gte final : public GtePort {
public:
    explicit Gte(Core* owner);
    ~Gte() override;
    Gte(const Gte&) = delete;
    Gte& operator=(const Gte&) = delete;

    void makeCurrent() override;
    // Hands the process's selection back to the default context when it is this one.
    void release();

    // Aborts for the screen FIFO (12-15): native code reads a projected vertex through projected.
    std::uint32_t readData(std::uint32_t n);
    void writeData(std::uint32_t n, std::uint32_t value);
    std::uint32_t readControl(std::uint32_t n);
    void writeControl(std::uint32_t n, std::uint32_t value) override;
    void execute(std::uint32_t command) override;
    // Without a call per register bank: compiled code runs a command for every few moves.
    void executeOn(std::uint32_t command, rec::GuestRegisters& registers) override;
    // The far colour RFC, GFC, BFC from a packed 0x00BBGGRR colour.
    void setFarColour(std::uint32_t packed);

    // Slot 0-2 of the screen FIFO with its float companion, the depth scaled and offset.
    // depthOffset carries the entry's bias and extra the bits of its tag.
    ProjectedVertex projected(std::uint32_t slot) const override;

    void saveState(GteSnapshot& out) const;
    void restoreState(const GteSnapshot& snapshot);

    void setProjectionObserver(GteProjectionObserver* observer) { observer_ = observer; }

    // What the executor moves in and out around a command.
    std::array<std::uint32_t, 32>& dataRegisters() override { return context.regs[0]; }
    std::array<std::uint32_t, 32>& controlRegisters() override { return context.regs[1]; }
    void resetScreenCompanion(std::uint32_t slot, float x, float y) override;
    // The bytes are adjustScale, adjustOffset, adjustBias, adjustTag and adjustActive in order.
    void setControl7Companion(std::span<const std::uint8_t, kCompanionBytes> bytes) override;
    void clearControl7Companion() override;
    void setLastFlag(std::uint32_t flag) override { context.FLAGS = flag; }

    Core* owner;
    gte::Context context;
    float adjustScale = 0;
    float adjustOffset = 0;
    float adjustBias = 0;
    std::uint32_t adjustTag = 0;
    std::uint32_t adjustActive = 0;
    float depthScale = 1.0f;
    float depthOffset = 0.0f;

private:
    void noteProjection(std::uint32_t command);

    GteProjectionObserver* observer_ = nullptr;
};

}  // namespace psx
