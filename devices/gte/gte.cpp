/*
 * Wraps one machine's coprocessor context and keeps a float companion beside the integer screen
 * FIFO. Register moves and commands select this context, then work through the gte functions;
 * writes that change a screen word also renew its companion, at whole-pixel precision. Commands
 * run either on the context's own banks or on the recompiler's, which are then copied back, and
 * projections are reported to the observer afterwards. Renderers read the result through
 * projected, which applies the depth scaling and, while active, the control-7 adjustment.
 */
#include "devices/gte/gte.hpp"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>

#include "machine/core.hpp"

namespace psx {

namespace {

constexpr std::uint32_t kCommandRtps = 0x01, kCommandRtpt = 0x30;

// Moves bit 10 up to the sign bit and back down, so 0x3FF gives 1023, 0x400 gives -1024 and 0x7FF
// gives -1. Higher bits are ignored.
float signed11(std::uint32_t bits) {
    return static_cast<float>(static_cast<std::int32_t>((bits & 0x7FF) << 21) >> 21);
}

gte::PreciseVertex wholePixel(std::uint32_t word) {
    return {.x = signed11(word), .y = signed11(word >> 16), .depth = 0, .bias = 0, .tag = 0};
}

// Copies a bank the guest's moves or a command stored into a moment before one word at a time:
// a wider load of words that narrower stores have not yet written back waits for them.
void copyFreshBank(const gte::RegisterBank& from, gte::RegisterBank& to) {
    for (std::size_t i = 0; i < from.size(); ++i) {
        std::uint32_t word = from[i];
        asm("" : "+r"(word));  // keeps the compiler from merging the words into wider moves
        to[i] = word;
    }
}

}  // namespace

// setControl7Companion copies at fixed offsets up to byte 20, so the size and those offsets must
// change together.
static_assert(GtePort::kCompanionBytes == 4 * sizeof(float) + sizeof(std::uint32_t),
              "the control-7 companion is the five adjust fields");

Gte::Gte(Core* ownerCore) : owner(ownerCore) { gte::init(); }

Gte::~Gte() { release(); }

void Gte::makeCurrent() { gte::select(&context); }

void Gte::release() {
    // Another machine may be selected by now, and its selection must stay. The destructor comes
    // through here so that the selection never points at a destroyed context.
    if (&gte::current() == &context) gte::select(nullptr);
}

std::uint32_t Gte::readData(std::uint32_t n) {
    makeCurrent();
    n &= 31;
    // Checked after masking, so 44 is refused just like 12.
    if (n >= gte::kRegSXY0 && n <= gte::kRegSXYP) {
        log::logf(log::kError, "gte",
                  "data register {} read as a word; a projected vertex is read through Gte::projected", n);
        std::abort();
    }
    return gte::readData(n);
}

void Gte::writeData(std::uint32_t n, std::uint32_t value) {
    makeCurrent();
    gte::writeData(n, value);
    n &= 31;
    // Writing register 15 pushes a new entry, so the companions shift as well; 12 to 14 replace
    // their own slot in place.
    if (n == gte::kRegSXYP) {
        const gte::PreciseVertex v = wholePixel(value);
        gte::pushPrecise(v.x, v.y, 0);
    } else if (n >= gte::kRegSXY0 && n <= gte::kRegSXY2) {
        context.precise[n - gte::kRegSXY0] = wholePixel(value);
    }
}

std::uint32_t Gte::readControl(std::uint32_t n) {
    makeCurrent();
    return gte::readControl(n);
}

void Gte::writeControl(std::uint32_t n, std::uint32_t value) {
    makeCurrent();
    gte::writeControl(n, value);
    // The companion belongs to the TRZ value it was set with, so a new value drops it.
    if ((n & 31) == gte::kCtrlTRZ) clearControl7Companion();
}

void Gte::execute(std::uint32_t command) {
    makeCurrent();
    gte::execute(command);
    noteProjection(command);
}

// The command works on the recompiler's banks in place, where the guest's moves left them, and
// the GTE's own take a copy after.
void Gte::executeOn(std::uint32_t command, rec::GuestRegisters& registers) {
    gte::RegisterBank& data = registers.cp2d;
    gte::RegisterBank& kept = context.regs[0];
    for (std::uint32_t r = gte::kRegSXY0; r <= gte::kRegSXY2; ++r) {
        // The kept bank still holds the words left by the last command, so a difference means the
        // guest has moved in a new one. An unchanged word keeps its unrounded companion. This must
        // run before the copy below overwrites the kept bank.
        if (data[r] != kept[r]) context.precise[r - gte::kRegSXY0] = wholePixel(data[r]);
    }
    data[gte::kRegSXYP] = data[gte::kRegSXY2];
    context.regs[1] = registers.cp2c;
    makeCurrent();
    gte::execute(context, data, registers.cp2c, command);
    copyFreshBank(data, kept);
    // The control bank was copied before the command ran, so the FLAG it produced has to be
    // fetched separately.
    context.regs[1][gte::kCtrlFlag] = registers.cp2c[gte::kCtrlFlag];
    noteProjection(command);
}

void Gte::noteProjection(std::uint32_t command) {
    const std::uint32_t number = command & 0x3F;
    if (observer_ != nullptr && (number == kCommandRtps || number == kCommandRtpt)) observer_->onGte();
}

void Gte::setFarColour(std::uint32_t packed) {
    // Each 8-bit channel is stored times 16: 0x00804020 gives 0x200, 0x400 and 0x800.
    writeControl(21, (packed & 0xFF) << 4);
    writeControl(22, (packed >> 4) & 0xFF0);
    writeControl(23, (packed >> 12) & 0xFF0);
}

ProjectedVertex Gte::projected(std::uint32_t slot) const {
    const gte::PreciseVertex& e = context.precise[std::min<std::uint32_t>(slot, 2)];
    float scale = depthScale, offset = depthOffset, bias = e.bias;
    std::uint32_t tag = e.tag;
    // The test matters because a cleared companion has a scale of 0, which would flatten every
    // depth to zero. Scale multiplies, offset and bias add, but the tag replaces the entry's own.
    if (adjustActive != 0) {
        scale *= adjustScale;
        offset += adjustOffset;
        bias += adjustBias;
        tag = adjustTag;
    }
    return {.screenXY = context.regs[0][gte::kRegSXY0 + std::min<std::uint32_t>(slot, 2)],
            .x = e.x,
            .y = e.y,
            .depth = std::max(0.0f, e.depth * scale - offset),
            .depthOffset = bias,
            .extra = std::bit_cast<float>(tag)};
}

void Gte::resetScreenCompanion(std::uint32_t slot, float x, float y) {
    context.precise[std::min<std::uint32_t>(slot, 2)] = {.x = x, .y = y, .depth = 0, .bias = 0, .tag = 0};
}

void Gte::setControl7Companion(std::span<const std::uint8_t, kCompanionBytes> bytes) {
    const std::uint8_t* at = bytes.data();
    std::memcpy(&adjustScale, at, 4);
    std::memcpy(&adjustOffset, at + 4, 4);
    std::memcpy(&adjustBias, at + 8, 4);
    std::memcpy(&adjustTag, at + 12, 4);
    std::memcpy(&adjustActive, at + 16, 4);
}

void Gte::clearControl7Companion() {
    adjustScale = adjustOffset = adjustBias = 0;
    adjustTag = adjustActive = 0;
}

// Data registers take words 0-31 and control registers 32-63; restoreState relies on the same
// layout. depthScale and depthOffset are not part of the snapshot.
void Gte::saveState(GteSnapshot& out) const {
    std::copy(context.regs[0].begin(), context.regs[0].end(), out.registers.begin());
    std::copy(context.regs[1].begin(), context.regs[1].end(), out.registers.begin() + 32);
    out.flags = context.FLAGS;
    out.precise = context.precise;
    out.adjustScale = adjustScale;
    out.adjustOffset = adjustOffset;
    out.adjustBias = adjustBias;
    out.adjustTag = adjustTag;
    out.adjustActive = adjustActive;
}

void Gte::restoreState(const GteSnapshot& snapshot) {
    // The banks are filled directly: going through writeData and writeControl would push FIFO
    // entries and clear the companion.
    std::copy_n(snapshot.registers.begin(), 32, context.regs[0].begin());
    std::copy_n(snapshot.registers.begin() + 32, 32, context.regs[1].begin());
    context.FLAGS = snapshot.flags;
    context.precise = snapshot.precise;
    adjustScale = snapshot.adjustScale;
    adjustOffset = snapshot.adjustOffset;
    adjustBias = snapshot.adjustBias;
    adjustTag = snapshot.adjustTag;
    adjustActive = snapshot.adjustActive;
}

}  // namespace psx
