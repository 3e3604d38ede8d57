/*
 * Turns a packed matrix about up to three axes by letting the GTE multiply it with the columns of
 * each rotation. The products read the matrix in the GTE's RT registers, not the one in memory, so
 * every rotation loads RT first and the two stay in step. Angles are looked up in a guest sine
 * table, and the axes are applied in the order of kinds 0, 1, 2, each on the result of the one
 * before.
 */
#include "titles/orvik/render/packed_rotation.hpp"

#include "devices/gte/gte.hpp"
#include "machine/core.hpp"
#include "titles/orvik/render/machine_gte.hpp"

namespace orvik {

namespace {

constexpr std::uint32_t kMvmvaRotate = 0x4A486012;  // RT x V0, no translation, shift 12
constexpr std::uint32_t kRegVxy0 = 0, kRegVz0 = 1, kRegIr1 = 9;

std::uint32_t half(std::uint32_t value) { return value & 0xFFFF; }
std::uint32_t negated16(std::uint32_t value) { return (0u - value) & 0xFFFF; }

void loadRotation(psx::Gte& gte, const PackedMatrix& matrix) {
    for (std::uint32_t i = 0; i < 5; ++i) gte.writeControl(i, matrix[i]);
}

// RT x (vxy, vz): one column of the rotated matrix, as three halfwords.
std::array<std::uint32_t, 3> rotatedColumn(psx::Gte& gte, std::uint32_t vxy, std::uint32_t vz) {
    gte.writeData(kRegVxy0, vxy);
    gte.writeData(kRegVz0, vz);
    gte.execute(kMvmvaRotate);
    return {half(gte.readData(kRegIr1)), half(gte.readData(kRegIr1 + 1)), half(gte.readData(kRegIr1 + 2))};
}

// The packed matrix as nine halfwords, row-major.
std::array<std::uint32_t, 9> unpack(const PackedMatrix& m) {
    // The upper half of the last word is dropped here, so a rotated matrix comes back with zero
    // there.
    return {half(m[0]), m[0] >> 16, half(m[1]), m[1] >> 16, half(m[2]), m[2] >> 16, half(m[3]), m[3] >> 16, half(m[4])};
}

void setColumn(std::array<std::uint32_t, 9>& e, int column, const std::array<std::uint32_t, 3>& values) {
    for (int row = 0; row < 3; ++row) e[3 * row + column] = values[row];
}

std::int32_t tableEntry(psx::Core& core, std::uint32_t table, std::uint32_t index) {
    return static_cast<std::int16_t>(core.read16(table + 2 * index));
}

// Fractions count sixteenths: entries 100 and 116 at fraction 4 give 104. The shift rounds down,
// so a difference of -5 at fraction 3 adds -1. The next entry is read only for a non-zero
// fraction.
std::int32_t interpolated(psx::Core& core, std::uint32_t table, std::uint32_t index, std::int32_t fraction) {
    const std::int32_t e = tableEntry(core, table, index);
    return fraction == 0 ? e : e + (((tableEntry(core, table, index + 1) - e) * fraction) >> 4);
}

}  // namespace

std::int32_t rotateAboutAxis(psx::Core& core, std::uint32_t kind, std::uint32_t sine, std::uint32_t cosine,
                             PackedMatrix& matrix, bool keepMatrixAfterThird, std::optional<std::uint32_t> firstWord) {
    psx::Gte& gte = machineGte(core);
    loadRotation(gte, matrix);
    if (kind > 2) return 0;
    // Both products of a rotation use RT as loaded above. New columns go into this copy, so the
    // second product still sees the old matrix, and the column on the axis is kept.
    std::array<std::uint32_t, 9> e = unpack(matrix);
    std::int32_t result = 0;
    if (kind == 0) {
        setColumn(e, 0, rotatedColumn(gte, cosine, sine));
        const auto third = rotatedColumn(gte, negated16(sine), cosine);
        setColumn(e, 2, third);
        result = static_cast<std::int32_t>(third[2]);
    } else if (kind == 1) {
        setColumn(e, 1, rotatedColumn(gte, cosine << 16, sine));
        const auto third = rotatedColumn(gte, (0u - sine) << 16, cosine);
        setColumn(e, 2, third);
        result = static_cast<std::int32_t>(third[2]);
    } else {
        setColumn(e, 0, rotatedColumn(gte, (sine << 16) + cosine, 0));
        const auto second = rotatedColumn(gte, (cosine << 16) | negated16(sine), 0);
        setColumn(e, 1, second);
        // Here the result is RT32 in the upper half, while kinds 0 and 1 return RT33 as an
        // unsigned halfword.
        result = static_cast<std::int32_t>(second[2] << 16);
    }
    matrix = {e[0] | e[1] << 16, e[2] | e[3] << 16, e[4] | e[5] << 16, e[6] | e[7] << 16, e[8]};
    // Replaces the whole first word, so the computed RT12 is lost: an RT11 of 0x1000 with a first
    // word of 0x40 leaves 0x1040.
    if (kind == 1 && firstWord) matrix[0] = *firstWord + e[0];
    // When the load is left out, RT still holds the matrix from before this rotation, while the
    // caller's matrix is the rotated one.
    if (kind != 2 || !keepMatrixAfterThird) loadRotation(gte, matrix);
    return result;
}

// Changes the packed matrix alone; RT keeps its contents until the next load.
void mirrorMatrixY(PackedMatrix& matrix) {
    matrix[0] = half(matrix[0]) | negated16(matrix[0] >> 16) << 16;
    matrix[2] = (matrix[2] & 0xFFFF0000) | negated16(matrix[2]);
    matrix[3] = half(matrix[3]) | negated16(matrix[3] >> 16) << 16;
}

PackedRotationResult rotateByPackedAnglesSigned(psx::Core& core, std::uint32_t sineTable, const PackedAngles& angles,
                                                PackedMatrix& matrix) {
    return detail::rotateByPackedAngles(core, sineTable, angles, matrix, detail::CosineForm::Signed, false, false);
}

namespace detail {

PackedRotationResult rotateByPackedAngles(psx::Core& core, std::uint32_t sineTable, const PackedAngles& angles,
                                          PackedMatrix& matrix, CosineForm form, bool keepMatrixAfterThird,
                                          bool firstWordOption) {
    constexpr std::array<std::uint32_t, 3> kShifts{16, 8, 0};  // kinds 0, 1, 2
    PackedRotationResult result;
    for (std::uint32_t kind = 0; kind < 3; ++kind) {
        const std::uint32_t step = (angles[0] >> kShifts[kind]) & 0xFF;
        const std::int32_t fraction = static_cast<std::int32_t>((angles[1] >> kShifts[kind]) & 0xF);
        // An axis without an angle is skipped entirely. If all three are, applied stays false and
        // RT is never loaded.
        if (step == 0 && fraction == 0) continue;
        const std::int32_t s = interpolated(core, sineTable, step, fraction);
        // A quarter turn is 64 of 256 steps, so the cosine is read from the sine table 64 entries
        // on. Step 255 with a fraction reaches entry 320, which the table must hold.
        const std::int32_t c = interpolated(core, sineTable, step + 64, fraction);
        // The form matters where a value shares a word with another: a signed cosine of -5 in kind
        // 0 also sets the y half to -1, while the unsigned form leaves it 0.
        const auto handOn = [form](std::int32_t v) {
            return form == CosineForm::Signed ? static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v) & 0xFFFF;
        };
        std::optional<std::uint32_t> firstWord;
        if (kind == 1 && firstWordOption) firstWord = 2 * (angles[0] & 0xFF);
        result.last = rotateAboutAxis(core, kind, handOn(s), handOn(c), matrix, keepMatrixAfterThird, firstWord);
        result.applied = true;
    }
    return result;
}

}  // namespace detail
}  // namespace orvik
