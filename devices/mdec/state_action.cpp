/*
 * Saves and loads the decoder's state as one named list of fields in the "MDEC" section. Saving
 * and loading build that list with the same function, so keys, sizes and kinds agree in both
 * directions. MDEC_StateAction picks the direction and applies it to the record that current()
 * gives.
 */
#include "devices/mdec/mdec.hpp"
#include "machine/field_stream.hpp"

#include <array>
#include <type_traits>

namespace psx::mdec {

namespace {

using state::FieldKind;
using state::StateField;

// Bool is told apart from the integers at compile time; the size comes from the field's own type.
template <class T>
StateField scalar(T& field, std::string_view key) {
    return {&field, sizeof field, std::is_same_v<T, bool> ? FieldKind::Bool : FieldKind::Integer, key};
}

// Taking the array by reference keeps its full size: as a pointer, sizeof would give the pointer's
// size.
template <class T>
StateField block(T& field, FieldKind kind, std::string_view key) {
    return {&field, sizeof field, kind, key};
}

// Must match the list below: a larger count would leave empty entries at the end, a smaller one
// would not compile.
constexpr std::size_t kFieldCount = 31;

// The entries point into `m`, so they are good only while that record lives. The keys are what
// names a field in the stream, so changing one breaks the match with states already saved.
std::array<StateField, kFieldCount> fieldsOf(Mdec& m) {
    return {
        scalar(m.ClockCounter, "ClockCounter"),
        scalar(m.MDRPhase, "MDRPhase"),
        block(m.InFIFO.data, FieldKind::Array32, "&(mdec_cur->InFIFO).data[0]"),
        scalar(m.InFIFO.read_pos, "(mdec_cur->InFIFO).read_pos"),
        scalar(m.InFIFO.write_pos, "(mdec_cur->InFIFO).write_pos"),
        scalar(m.InFIFO.in_count, "(mdec_cur->InFIFO).in_count"),
        block(m.OutFIFO.data, FieldKind::Array32, "&(mdec_cur->OutFIFO).data[0]"),
        scalar(m.OutFIFO.read_pos, "(mdec_cur->OutFIFO).read_pos"),
        scalar(m.OutFIFO.write_pos, "(mdec_cur->OutFIFO).write_pos"),
        scalar(m.OutFIFO.in_count, "(mdec_cur->OutFIFO).in_count"),
        block(m.block_y, FieldKind::Bytes, "&block_y[0][0]"),
        block(m.block_cb, FieldKind::Bytes, "&block_cb[0][0]"),
        block(m.block_cr, FieldKind::Bytes, "&block_cr[0][0]"),
        scalar(m.Control, "Control"),
        scalar(m.Command, "Command"),
        scalar(m.InCommand, "InCommand"),
        block(m.QMatrix, FieldKind::Bytes, "&QMatrix[0][0]"),
        scalar(m.QMIndex, "QMIndex"),
        block(m.IDCTMatrix, FieldKind::Array16, "&IDCTMatrix[0]"),
        scalar(m.IDCTMIndex, "IDCTMIndex"),
        scalar(m.QScale, "QScale"),
        block(m.Coeff, FieldKind::Array16, "&Coeff[0]"),
        scalar(m.CoeffIndex, "CoeffIndex"),
        scalar(m.DecodeWB, "DecodeWB"),
        block(m.PixelBuffer, FieldKind::Array32, "&PixelBuffer.pix32[0]"),
        scalar(m.PixelBufferReadOffset, "PixelBufferReadOffset"),
        scalar(m.PixelBufferCount32, "PixelBufferCount32"),
        scalar(m.InCounter, "InCounter"),
        scalar(m.RAMOffsetY, "RAMOffsetY"),
        scalar(m.RAMOffsetCounter, "RAMOffsetCounter"),
        scalar(m.RAMOffsetWWS, "RAMOffsetWWS"),
    };
}

}  // namespace

int saveRecord(state::FieldListStream& stream, Mdec& record) {
    return stream.section(state::StreamDirection::Save, fieldsOf(record), "MDEC");
}

int loadRecord(state::FieldListStream& stream, Mdec& record) {
    // Loaded into a copy and bounded there: a refused load leaves the record as it was.
    Mdec staged = record;
    // A result of 0 means refused, and the copy is dropped, even if partly filled.
    if (stream.section(state::StreamDirection::Load, fieldsOf(staged), "MDEC") == 0) return 0;
    // Has to come before the assignment, so that the live record never holds unbounded values.
    boundLoadedState(staged);
    record = staged;
    return 1;
}

int MDEC_StateAction(state::FieldListStream& stream, bool load) {
    return load ? loadRecord(stream, current()) : saveRecord(stream, current());
}

}  // namespace psx::mdec
