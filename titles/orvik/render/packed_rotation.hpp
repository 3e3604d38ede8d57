#pragma once
// Rotations of a packed GTE matrix by the games' 8-bit angles with a 4-bit fraction, done on the
// GTE as the games' own routines do them, so that every rounding matches.

#include <array>
#include <cstdint>
#include <optional>

namespace psx {
class Core;
}

namespace orvik {

// RT11|RT12, RT13|RT21, RT22|RT23, RT31|RT32, RT33: low half first.
using PackedMatrix = std::array<std::uint32_t, 5>;

// Word 0: angle steps at bits 16-23, 8-15 and 0-7; word 1: their fractions at bits 16-19, 8-11
// and 0-3.
using PackedAngles = std::array<std::uint32_t, 2>;

struct PackedRotationResult {
    std::int32_t last = 0;  // the result of the last rotation applied
    bool applied = false;
};

// Kinds 0, 1 and 2 rotate about the Y, X and Z axis; the matrix is loaded into RT afterwards,
// except after kind 2 when keepMatrixAfterThird is set. Any other kind only loads the matrix.
std::int32_t rotateAboutAxis(psx::Core& core, std::uint32_t kind, std::uint32_t sine, std::uint32_t cosine,
                             PackedMatrix& matrix, bool keepMatrixAfterThird,
                             std::optional<std::uint32_t> firstWord = std::nullopt);

// Sine and cosine handed on as sign-extended words.
PackedRotationResult rotateByPackedAnglesSigned(psx::Core& core, std::uint32_t sineTable, const PackedAngles& angles,
                                                PackedMatrix& matrix);

// Negates the second column: RT12, RT22 and RT32.
void mirrorMatrixY(PackedMatrix& matrix);

namespace detail {
enum class CosineForm : std::uint8_t { Unsigned16, Signed };
PackedRotationResult rotateByPackedAngles(psx::Core& core, std::uint32_t sineTable, const PackedAngles& angles,
                                          PackedMatrix& matrix, CosineForm form, bool keepMatrixAfterThird,
                                          bool firstWordOption);
}  // namespace detail

}  // namespace orvik

namespace orvik1 {

// The first title's form: sine and cosine handed on as unsigned halfwords. With firstWordOption
// every X rotation takes twice the low angle byte as its first-word value.
inline orvik::PackedRotationResult rotateByPackedAngles(psx::Core& core, std::uint32_t sineTable,
                                                        const orvik::PackedAngles& angles, orvik::PackedMatrix& matrix,
                                                        bool keepMatrixAfterThird, bool firstWordOption) {
    return orvik::detail::rotateByPackedAngles(core, sineTable, angles, matrix, orvik::detail::CosineForm::Unsigned16,
                                               keepMatrixAfterThird, firstWordOption);
}

}  // namespace orvik1
