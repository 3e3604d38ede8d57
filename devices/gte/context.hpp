#pragma once
// The geometry coprocessor's register file and the process-wide selection of the one that
// commands and register moves work on. Several machines share a process, so each owns a context
// and selects it before touching the coprocessor.

#include <array>
#include <cstdint>

namespace psx::gte {

// The float companion of one screen FIFO slot: the projection before rounding to whole pixels.
struct PreciseVertex {
    float x = 0;
    float y = 0;
    float depth = 0;
    float bias = 0;
    std::uint32_t tag = 0;
};

using RegisterBank = std::array<std::uint32_t, 32>;

struct Context {
    // Data registers 0-31, then control registers 0-31, as one contiguous run of 64 words.
    std::array<RegisterBank, 2> regs{};
    std::uint32_t FLAGS = 0;
    RegisterBank* controlRegs = nullptr;
    RegisterBank* dataRegs = nullptr;
    std::array<PreciseVertex, 3> precise{};  // oldest first
};

// Data register numbers that several files name.
inline constexpr std::uint32_t kRegSXY0 = 12, kRegSXY2 = 14, kRegSXYP = 15;
inline constexpr std::uint32_t kRegLZCS = 30, kRegLZCR = 31;
// Control register numbers.
inline constexpr std::uint32_t kCtrlTRZ = 7, kCtrlFlag = 31;

// Builds the division's reciprocal table; idempotent.
void init();
// The table's entry i (0-256).
std::uint8_t reciprocal(std::uint32_t i);

// null selects the process's default context.
void select(Context* context);
Context& current();

void execute(std::uint32_t command);
// The same on a context handed over, whether selected or not, with its registers in the banks
// handed over (the context's own or a copy of them); the precise FIFO and FLAGS stay the context's.
void execute(Context& context, RegisterBank& data, RegisterBank& control, std::uint32_t command);

std::uint32_t readData(std::uint32_t n);
void writeData(std::uint32_t n, std::uint32_t value);
std::uint32_t readControl(std::uint32_t n);
void writeControl(std::uint32_t n, std::uint32_t value);

// Shifts the precise FIFO one place toward the oldest entry and appends {x, y, depth}.
inline void pushPrecise(Context& context, float x, float y, float depth) {
    std::array<PreciseVertex, 3>& fifo = context.precise;
    fifo[0] = fifo[1];
    fifo[1] = fifo[2];
    fifo[2] = PreciseVertex{.x = x, .y = y, .depth = depth, .bias = 0, .tag = 0};
}
// The same on the current context.
void pushPrecise(float x, float y, float depth);

}  // namespace psx::gte
