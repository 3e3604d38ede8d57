/*
 * Saves the process's GPU record to a field-list stream, or loads it back, as one section named
 * "GPU". Both directions go through a single table that pairs each key with the address, byte size
 * and kind of a field, so a save and a load cannot disagree on layout. A save points the table at
 * the live record, while a load points it at a staging copy that replaces the record only once the
 * section is accepted. VRAM must already be allocated by GPU_Init, because both directions use it
 * through the record's GPURAM pointer.
 */
#include "gpu/gpu_state_stream.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <string_view>

#include "gpu/gpu_state.hpp"

namespace psx::gpu {

namespace {

// The size comes from the member's own type: 1 byte for tww, 4 for ClipX0, 8 for GPUClockCounter.
// Changing a member's type in GpuState therefore changes its entry here too. The entry keeps a
// pointer to the member, so the record must outlive the table.
template <class T>
StateField integer(std::string_view key, T& field) {
    return {&field, sizeof(T), FieldKind::Integer, key};
}

StateField flag(std::string_view key, std::uint8_t& field) { return {&field, 1, FieldKind::Bool, key}; }

// The three vertices carried between a quad's halves, ten entries each.
constexpr std::string_view kVertexKeys[3][10] = {
#define VERTEX_KEYS(i)                                                                            \
    {"InQuad_F3Vertices[" #i "].x", "InQuad_F3Vertices[" #i "].y", "InQuad_F3Vertices[" #i "].u", \
     "InQuad_F3Vertices[" #i "].v", "InQuad_F3Vertices[" #i "].r", "InQuad_F3Vertices[" #i "].g", \
     "InQuad_F3Vertices[" #i "].b", "InQuad_F3Vertices[" #i "].precise[0]",                       \
     "InQuad_F3Vertices[" #i "].precise[1]", "InQuad_F3Vertices[" #i "].precise[2]"}
    VERTEX_KEYS(0), VERTEX_KEYS(1), VERTEX_KEYS(2),
#undef VERTEX_KEYS
};

// 35 entries before the vertices, 3 * 10 for the vertices and 32 after them make 97. Adding or
// removing an entry means changing this number as well: too small and f[n++] writes past the
// array, too large and the table ends in empty entries with a null address.
constexpr std::size_t kFieldCount = 97;

// In stream order, which is not the order of the record in memory.
std::array<StateField, kFieldCount> stateFields(GpuState& s) {
    std::array<StateField, kFieldCount> f{};
    std::size_t n = 0;
    // The pointer is read when the table is built, so GPURAM must already point at the intended
    // buffer. The size is in bytes: 0x80000 halfwords * 2 = 0x100000.
    f[n++] = {s.GPURAM, kVramPixels * 2, FieldKind::Array16, "&GPURAM[0][0]"};
    f[n++] = integer("DMAControl", s.DMAControl);
    f[n++] = integer("ClipX0", s.ClipX0);
    f[n++] = integer("ClipY0", s.ClipY0);
    f[n++] = integer("ClipX1", s.ClipX1);
    f[n++] = integer("ClipY1", s.ClipY1);
    f[n++] = integer("OffsX", s.OffsX);
    f[n++] = integer("OffsY", s.OffsY);
    f[n++] = flag("dtd", s.dtd);
    f[n++] = flag("dfe", s.dfe);
    f[n++] = integer("MaskSetOR", s.MaskSetOR);
    f[n++] = integer("MaskEvalAND", s.MaskEvalAND);
    f[n++] = flag("TexDisable", s.TexDisable);
    f[n++] = flag("TexDisableAllowChange", s.TexDisableAllowChange);
    f[n++] = integer("tww", s.tww);
    f[n++] = integer("twh", s.twh);
    f[n++] = integer("twx", s.twx);
    f[n++] = integer("twy", s.twy);
    f[n++] = integer("TexPageX", s.TexPageX);
    f[n++] = integer("TexPageY", s.TexPageY);
    f[n++] = integer("SpriteFlip", s.SpriteFlip);
    f[n++] = integer("abr", s.abr);
    f[n++] = integer("TexMode", s.TexMode);
    // All 32 slots go in, whatever in_count says, so the read position keeps its meaning without
    // repacking the queue.
    f[n++] = {s.BlitterFIFO.data, sizeof(s.BlitterFIFO.data), FieldKind::Array32, "&BlitterFIFO.data[0]"};
    f[n++] = integer("BlitterFIFO.read_pos", s.BlitterFIFO.read_pos);
    f[n++] = integer("BlitterFIFO.write_pos", s.BlitterFIFO.write_pos);
    f[n++] = integer("BlitterFIFO.in_count", s.BlitterFIFO.in_count);
    f[n++] = integer("DataReadBuffer", s.DataReadBuffer);
    f[n++] = integer("DataReadBufferEx", s.DataReadBufferEx);
    f[n++] = flag("IRQPending", s.IRQPending);
    f[n++] = integer("InCmd", s.InCmd);
    f[n++] = integer("InCmd_CC", s.InCmd_CC);
    f[n++] = integer("InQuad_clut", s.InQuad_clut);
    f[n++] = flag("InQuad_invalidW", s.InQuad_invalidW);
    f[n++] = integer("killQuadPart", s.killQuadPart);
    for (int i = 0; i < 3; ++i) {
        QuadVertex& v = s.InQuad_F3Vertices[i];
        const auto& keys = kVertexKeys[i];
        f[n++] = integer(keys[0], v.x);
        f[n++] = integer(keys[1], v.y);
        f[n++] = integer(keys[2], v.u);
        f[n++] = integer(keys[3], v.v);
        f[n++] = integer(keys[4], v.r);
        f[n++] = integer(keys[5], v.g);
        f[n++] = integer(keys[6], v.b);
        // The floats go as 4 raw bytes each, under keys 7 to 9 of the vertex's row.
        for (int p = 0; p < 3; ++p) f[n++] = {&v.precise[p], 4, FieldKind::Bytes, keys[7 + p]};
    }
    f[n++] = integer("InPLine_PrevPoint.x", s.InPLine_PrevPoint.x);
    f[n++] = integer("InPLine_PrevPoint.y", s.InPLine_PrevPoint.y);
    f[n++] = integer("InPLine_PrevPoint.r", s.InPLine_PrevPoint.r);
    f[n++] = integer("InPLine_PrevPoint.g", s.InPLine_PrevPoint.g);
    f[n++] = integer("InPLine_PrevPoint.b", s.InPLine_PrevPoint.b);
    f[n++] = integer("FBRW_X", s.FBRW_X);
    f[n++] = integer("FBRW_Y", s.FBRW_Y);
    f[n++] = integer("FBRW_W", s.FBRW_W);
    f[n++] = integer("FBRW_H", s.FBRW_H);
    // The row cursor comes before the column cursor here, the reverse of their declaration in
    // GpuState.
    f[n++] = integer("FBRW_CurY", s.FBRW_CurY);
    f[n++] = integer("FBRW_CurX", s.FBRW_CurX);
    f[n++] = integer("DisplayMode", s.DisplayMode);
    f[n++] = flag("DisplayOff", s.DisplayOff);
    f[n++] = integer("DisplayFB_XStart", s.DisplayFB_XStart);
    f[n++] = integer("DisplayFB_YStart", s.DisplayFB_YStart);
    f[n++] = integer("HorizStart", s.HorizStart);
    f[n++] = integer("HorizEnd", s.HorizEnd);
    f[n++] = integer("VertStart", s.VertStart);
    f[n++] = integer("VertEnd", s.VertEnd);
    f[n++] = integer("DisplayFB_CurYOffset", s.DisplayFB_CurYOffset);
    f[n++] = integer("DisplayFB_CurLineYReadout", s.DisplayFB_CurLineYReadout);
    f[n++] = flag("InVBlank", s.InVBlank);
    f[n++] = integer("LinesPerField", s.LinesPerField);
    f[n++] = integer("scanline", s.scanline);
    f[n++] = flag("field", s.field);
    f[n++] = flag("field_ram_readout", s.field_ram_readout);
    f[n++] = flag("PhaseChange", s.PhaseChange);
    f[n++] = integer("DotClockCounter", s.DotClockCounter);
    f[n++] = integer("GPUClockCounter", s.GPUClockCounter);
    f[n++] = integer("LineClockCounter", s.LineClockCounter);
    f[n++] = integer("LinePhase", s.LinePhase);
    f[n++] = integer("DrawTimeAvail", s.DrawTimeAvail);
    return f;
}

// A load is read into a copy of the record (with a VRAM of its own, seeded from the current one
// so that fields the stream lacks keep their values), repaired there, and copied over the
// record only when the stream accepted the whole section: a refused load changes nothing.
// The staging VRAM is kept from one load to the next, so that a load does not allocate (and map)
// its megabyte afresh; loads run on one thread at a time.
int loadState(FieldListStream& stream) {
    static const std::unique_ptr<std::uint16_t[][kVramWidth]> vram(new std::uint16_t[kVramHeight][kVramWidth]);
    GpuState& s = processState();
    // The copy also brings along what the table leaves out, such as the dither table, the clock
    // ratio and the counters, so the final assignment gives those back unchanged.
    const auto staging = std::make_unique<GpuState>(s);
    std::memcpy(vram.get(), s.GPURAM, kVramPixels * sizeof(std::uint16_t));
    // Must precede stateFields: until here the copy still points at the live VRAM, and a load that
    // is then refused could already have overwritten it.
    staging->GPURAM = vram.get();
    const int result = stream.section(StreamDirection::Load, stateFields(*staging), "GPU");
    if (result == 0) return 0;
    afterStateLoad(*staging);

    std::memcpy(s.GPURAM, vram.get(), kVramPixels * sizeof(std::uint16_t));
    // The record must get its own allocation back before the assignment. Otherwise it would point
    // at the static staging buffer, which freeVram would then delete although the unique_ptr owns
    // it.
    staging->GPURAM = s.GPURAM;
    s = *staging;
    return result;
}

}  // namespace

// Returns the stream's result for the section; on a load, 0 means refused.
int GPU_StateAction(FieldListStream& stream, bool load) {
    if (load) return loadState(stream);
    return stream.section(StreamDirection::Save, stateFields(processState()), "GPU");
}

}  // namespace psx::gpu
