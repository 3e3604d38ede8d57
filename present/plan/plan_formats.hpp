#pragma once
// The records a record plan hands to the renderer. PlanOp and PlanQuad are copied into GPU
// buffers as they stand and read by the record shaders, so their sizes and offsets are part of
// the format; PlanBatch, the depth class, the backdrop snapshot and the read-back request stay on
// the CPU.

#include <array>
#include <cstddef>
#include <cstdint>

namespace psx::present {

// Op kinds, bits 0-7 of word 0.
inline constexpr std::uint32_t kOpTriangle = 0;
inline constexpr std::uint32_t kOpRectangle = 1;
inline constexpr std::uint32_t kOpLinePixel = 2;
inline constexpr std::uint32_t kOpFill = 3;
inline constexpr std::uint32_t kOpCopy = 4;
inline constexpr std::uint32_t kOpUpload = 5;
inline constexpr std::uint32_t kOpDepth = 6;

// Flag bits of word 0.
inline constexpr std::uint32_t kOpTextured = 1u << 8;
inline constexpr std::uint32_t kOpModulated = 1u << 9;
inline constexpr std::uint32_t kOpGouraud = 1u << 10;
inline constexpr std::uint32_t kOpSemiTransparent = 1u << 12;
inline constexpr std::uint32_t kOpMaskCheck = 1u << 13;
inline constexpr std::uint32_t kOpMaskSet = 1u << 14;
inline constexpr int kOpBlendShift = 16;
inline constexpr int kOpTexDepthShift = 18;
inline constexpr std::uint32_t kOpSkipLines = 1u << 20;
inline constexpr std::uint32_t kOpSkipOddLines = 1u << 21;
inline constexpr std::uint32_t kOpFlipX = 1u << 22;
inline constexpr std::uint32_t kOpFlipY = 1u << 23;
inline constexpr std::uint32_t kOpBackdropTexels = 1u << 24;
inline constexpr std::uint32_t kOpDepthTested = 1u << 25;
inline constexpr std::uint32_t kOpDepthMode1 = 1u << 26;
inline constexpr std::uint32_t kOpDepthParity = 1u << 27;
inline constexpr std::uint32_t kOpDepthMode2 = 1u << 28;
inline constexpr std::uint32_t kOpOutlineGlyph = 1u << 29;
inline constexpr int kOpOutlineFontShift = 30;

// Word indices of the op layout.
inline constexpr int kOpWordColour = 1;
inline constexpr int kOpWordWindowMaskX = 2;
inline constexpr int kOpWordWindowBaseX = 3;
inline constexpr int kOpWordWindowMaskY = 4;
inline constexpr int kOpWordWindowBaseY = 5;
inline constexpr int kOpWordClut = 6;
inline constexpr int kOpWordBases = 7;    // r, g, b, u, v at scaled (0, 0)
inline constexpr int kOpWordStepsX = 12;  // their steps per scaled column
inline constexpr int kOpWordStepsY = 17;  // their steps per scaled row
inline constexpr int kOpWordParts = 22;   // two triangle parts of nine words each
inline constexpr int kOpWordsPerPart = 9;
inline constexpr int kOpWordReadBackX = 10;
inline constexpr int kOpWordReadBackY = 11;
inline constexpr int kOpWordBackdropParams = 15;
inline constexpr int kOpWordShiftX = 12;  // rectangles and copies
inline constexpr int kOpWordShiftY = 13;
inline constexpr int kOpWordPosition = 22;    // rectangles, copies and uploads
inline constexpr int kOpWordTexStart = 24;    // rectangles
inline constexpr int kOpWordPoolOffset = 26;  // uploads

// One draw operation: 40 little-endian words, unused ones 0.
struct PlanOp {
    std::array<std::uint32_t, 40> words{};

    std::uint32_t kind() const { return words[0] & 0xFF; }
    void setI32(int word, std::int32_t value) { words[word] = static_cast<std::uint32_t>(value); }
    std::int32_t i32(int word) const { return static_cast<std::int32_t>(words[word]); }
    // A 64-bit value in two words, low word first.
    void setI64(int word, std::int64_t value) {
        words[word] = static_cast<std::uint32_t>(value);
        words[word + 1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
    }
    std::int64_t i64(int word) const {
        return static_cast<std::int64_t>(std::uint64_t{words[word]} | std::uint64_t{words[word + 1]} << 32);
    }
    void setF32(int word, float value);
    float f32(int word) const;
};
static_assert(sizeof(PlanOp) == 160);

// One screen rectangle of a target naming the op drawn inside it.
struct PlanQuad {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // target pixels from its scaled origin, half-open
    std::uint32_t op = 0;
    std::uint32_t detail = 0;  // triangle part, line pixel colour, else 0
    std::uint32_t mode = 0;    // coordinate mode: 0 main or wide, 1 crop scene layer, 2 crop UI layer
    std::uint32_t reserved = 0;
    bool operator==(const PlanQuad&) const = default;
};
static_assert(sizeof(PlanQuad) == 32);
static_assert(offsetof(PlanQuad, x0) == 0 && offsetof(PlanQuad, y0) == 4 && offsetof(PlanQuad, x1) == 8 &&
              offsetof(PlanQuad, y1) == 12);
static_assert(offsetof(PlanQuad, op) == 16 && offsetof(PlanQuad, detail) == 20 && offsetof(PlanQuad, mode) == 24 &&
              offsetof(PlanQuad, reserved) == 28);

// A batch's quad range in one target and the rectangle it dirties there, in the target's
// pixels divided by its base scale and relative to its origin.
struct PlanBatchRange {
    std::uint32_t first = 0, end = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool operator==(const PlanBatchRange&) const = default;
};
static_assert(sizeof(PlanBatchRange) == 24);

inline constexpr std::size_t kPlanTargets = 3;

struct PlanBatch {
    std::array<PlanBatchRange, kPlanTargets> targets{};
    bool operator==(const PlanBatch&) const = default;
};
static_assert(sizeof(PlanBatch) == 72);
static_assert(offsetof(PlanBatch, targets) == 0);

// How primitives drawn by one guest routine are depth-tested; elements lie 16 bytes apart.
struct DepthClass {
    std::uint32_t key = 0;  // the routine's guest address, compared with a primitive's writerPc
    std::uint8_t mode = 0;  // 1, 2, anything else plain
    std::array<std::uint8_t, 3> padding{};
    float bias = 0;
    std::uint32_t reserved = 0;
};
static_assert(sizeof(DepthClass) == 16);
static_assert(offsetof(DepthClass, key) == 0 && offsetof(DepthClass, mode) == 4 && offsetof(DepthClass, bias) == 8);

inline constexpr std::uint8_t kDepthModeFront = 1;
inline constexpr std::uint8_t kDepthModeGrouped = 2;

// A captured backdrop: where its texture lies, what was captured for it, and whether it holds.
struct BackdropSnapshot {
    std::int32_t texX0 = 0, texY0 = 0, texX1 = 0, texY1 = 0;      // texel units
    std::int32_t vramX0 = 0, vramY0 = 0, vramX1 = 0, vramY1 = 0;  // VRAM halfwords
    std::int32_t texDepth = 0;
    std::int32_t areaX0 = 0, areaY0 = 0, areaX1 = 0, areaY1 = 0;  // the captured picture area
    std::int32_t capX0 = 0, capY0 = 0, capX1 = 0, capY1 = 0;      // with the margin insets
    std::uint32_t params = 0;
    bool valid = false;
    bool operator==(const BackdropSnapshot&) const = default;
};
static_assert(offsetof(BackdropSnapshot, params) == 68 && offsetof(BackdropSnapshot, valid) == 72);

// A rectangle of a target the renderer copies into its read-back texture before a batch.
struct ReadBackRequest {
    std::uint32_t batch = 0;
    std::uint32_t target = 0;
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // native pixels
    bool present = false;
    bool operator==(const ReadBackRequest&) const = default;
};

}  // namespace psx::present
