// Register moves in and out of the current context, with the write and read rules of each
// register; the commands themselves read and write the words directly.

#include <bit>

#include "devices/gte/context.hpp"

namespace psx::gte {

namespace {

// Reads and writes the data bank (regs[0]) and control bank (regs[1]) of the selected context,
// widening, mirroring or deriving values by register number. select() sets the context and
// current() hands it to the accessors, falling back to a static default when nothing has been
// selected. Register numbers wrap to their low five bits.
Context defaultContext;
Context* selected = nullptr;

constexpr std::uint32_t kRegOTZ = 7, kRegIR0 = 8, kRegIR3 = 11, kRegSZ0 = 16, kRegSZ3 = 19;
constexpr std::uint32_t kRegIRGB = 28, kRegORGB = 29;
constexpr std::uint32_t kFlagErrorSources = 0x7F87E000;

std::uint32_t signed16(std::uint32_t value) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(value & 0xFFFF)));
}

// Control registers that hold one signed halfword; the high half is left as it was.
constexpr bool halfwordControl(std::uint32_t n) {
    return n == 4 || n == 12 || n == 20 || n == 26 || n == 27 || n == 29 || n == 30;
}

// 0xF80 >> 7 is already 31, so larger values saturate there instead of spilling into the
// neighbouring colour field.
std::uint32_t colour5(std::uint32_t irWord) {
    const std::int32_t v = static_cast<std::int16_t>(irWord & 0xFFFF);
    if (v < 0) return 0;
    if (v >= 0xF80) return 31;
    return static_cast<std::uint32_t>(v) >> 7;
}

std::uint32_t packedColour(const RegisterBank& data) {
    return colour5(data[9]) | colour5(data[10]) << 5 | colour5(data[11]) << 10;
}

// Negative values are inverted first so that leading ones count as zeros: 0xF0000000 gives 4, and
// both 0 and 0xFFFFFFFF give 32.
std::uint32_t leadingEqualBits(std::uint32_t value) {
    return static_cast<std::uint32_t>(std::countl_zero((value & 0x80000000) != 0 ? ~value : value));
}

}  // namespace

void select(Context* context) {
    selected = context != nullptr ? context : &defaultContext;
    selected->dataRegs = &selected->regs[0];
    selected->controlRegs = &selected->regs[1];
}

Context& current() {
    if (selected == nullptr) select(nullptr);
    return *selected;
}

std::uint32_t readData(std::uint32_t n) {
    const RegisterBank& data = current().regs[0];
    n &= 31;
    if (n == kRegIRGB || n == kRegORGB) return packedColour(data);
    return data[n];
}

void writeData(std::uint32_t n, std::uint32_t value) {
    Context& context = current();
    RegisterBank& data = context.regs[0];
    n &= 31;
    switch (n) {
        case 1: case 3: case 5:
        case kRegIR0: case 9: case 10: case kRegIR3:
            data[n] = signed16(value);
            return;
        case kRegOTZ:
        case kRegSZ0: case 17: case 18: case kRegSZ3:
            data[n] = value & 0xFFFF;
            return;
        case kRegSXY2:
            data[kRegSXY2] = value;
            data[kRegSXYP] = value;
            return;
        case kRegSXYP:
            // The queue moves up oldest first, so each entry is copied before it is overwritten.
            data[12] = data[13];
            data[13] = data[14];
            data[kRegSXY2] = value;
            data[kRegSXYP] = value;
            return;
        case kRegIRGB:
            // The packed word itself is not stored. Each 5-bit field becomes field * 128, which
            // colour5 turns back into the same number: 31 becomes 0xF80 and reads as 31.
            data[9] = (value & 0x1F) * 128;
            data[10] = ((value >> 5) & 0x1F) * 128;
            data[11] = ((value >> 10) & 0x1F) * 128;
            return;
        case kRegORGB:
        // Writes are dropped: ORGB is computed on each read, and LZCR changes with a write to
        // LZCS.
        case kRegLZCR:
            return;
        case kRegLZCS:
            data[kRegLZCS] = value;
            data[kRegLZCR] = leadingEqualBits(value);
            return;
        default:
            data[n] = value;
            return;
    }
}

std::uint32_t readControl(std::uint32_t n) {
    n &= 31;
    const std::uint32_t word = current().regs[1][n];
    return halfwordControl(n) ? signed16(word) : word;
}

void writeControl(std::uint32_t n, std::uint32_t value) {
    RegisterBank& control = current().regs[1];
    n &= 31;
    if (halfwordControl(n)) {
        control[n] = (control[n] & 0xFFFF0000) | (value & 0xFFFF);
    } else if (n == kCtrlFlag) {
        // Bits 0 to 11 read back as zero, and bit 31 is derived rather than taken from the value:
        // 0x00002000 is stored as 0x80002000, 0x80000000 as 0.
        control[n] = (value & 0x7FFFF000) | ((value & kFlagErrorSources) != 0 ? 0x80000000 : 0);
    } else {
        control[n] = value;
    }
}

void pushPrecise(float x, float y, float depth) { pushPrecise(current(), x, y, depth); }

}  // namespace psx::gte
