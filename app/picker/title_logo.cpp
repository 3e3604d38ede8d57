/*
 * Cuts a title's logo out of a presented frame by drawing its pieces again on their own.
 * capture_picker_logo collects the frame record, the VRAM and the logo regions from a running
 * core. capture_title_logo picks the primitives that match a region, joins their bounds into one
 * box and replays them as GP0 commands on a scratch device that holds a copy of the VRAM. The box
 * is then read back, with the mask bit telling drawn pixels from untouched ones.
 */
#include "app/picker/title_logo.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "app/game.hpp"
#include "gpu/gpu_device.hpp"
#include "present/record/frame_record.hpp"

namespace psx::host {

namespace {

constexpr std::int32_t kVramWidth = 1024;
constexpr std::int32_t kVramHeight = 512;
constexpr Gp0Origin kNoOrigin{};

bool is_logo_piece(const present::RecordPrimitive& p, std::span<const game::PickerLogoRegion> regions) {
    if (p.shape == present::kShapeLine || !p.textured) return false;
    const auto region = std::ranges::find_if(regions, [&](const game::PickerLogoRegion& r) {
        return r.pageX == p.drawState.pageX && r.pageY == p.drawState.pageY;
    });
    // Without matchClut the texture page alone decides.
    if (region == regions.end() || !region->matchClut) return region != regions.end();
    // The attribute holds the palette's x in units of 16 in its low 6 bits and y in the 9 bits
    // above: 0x7801 gives x 16 and y 480.
    return region->clutX == (p.clutAttribute & 63) * 16 && region->clutY == ((p.clutAttribute >> 6) & 511);
}

struct Box {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool set = false;
};

// Grows the box over the piece's bounds inside its drawing area and VRAM.
void cover(Box& box, const present::RecordPrimitive& p) {
    const present::RecordVertex& first = p.vertices[0];
    std::int32_t lowX = first.x, lowY = first.y, highX = first.x, highY = first.y;
    if (p.shape == present::kShapeRectangle) {
        highX = first.x + static_cast<std::int32_t>(p.width);
        highY = first.y + static_cast<std::int32_t>(p.height);
    } else {
        // At least one and at most four vertices count. A single point spans nothing and is
        // dropped by the test for an empty box below.
        const std::uint32_t count = std::min<std::uint32_t>(std::max<std::uint32_t>(p.vertexCount, 1), 4);
        for (std::uint32_t i = 1; i < count; ++i) {
            lowX = std::min(lowX, p.vertices[i].x);
            lowY = std::min(lowY, p.vertices[i].y);
            highX = std::max(highX, p.vertices[i].x);
            highY = std::max(highY, p.vertices[i].y);
        }
    }
    const present::DrawState& d = p.drawState;
    // The box excludes its right and bottom ends while the drawing area includes them, hence the +
    // 1: an area ending at 319 allows a box end of 320.
    lowX = std::max({lowX, d.areaX0, 0});
    lowY = std::max({lowY, d.areaY0, 0});
    highX = std::min({highX, d.areaX1 + 1, kVramWidth});
    highY = std::min({highY, d.areaY1 + 1, kVramHeight});
    // A piece clipped away entirely must not stretch the box.
    if (lowX >= highX || lowY >= highY) return;
    if (!box.set) {
        box = {.x0 = lowX, .y0 = lowY, .x1 = highX, .y1 = highY, .set = true};
        return;
    }
    box.x0 = std::min(box.x0, lowX);
    box.y0 = std::min(box.y0, lowY);
    box.x1 = std::max(box.x1, highX);
    box.y1 = std::max(box.y1, highY);
}

// Packs the draw mode bits: page x in steps of 64, then y 256 as bit 4, blend from bit 5 and
// texture depth from bit 7. Page 640, 256 with blend 1 and depth 1 gives 0x0A + 0x10 + 0x20 + 0x80
// = 0xBA.
std::uint32_t page_bits(const present::RecordPrimitive& p) {
    const present::DrawState& d = p.drawState;
    return ((static_cast<std::uint32_t>(d.pageX) / 64) & 15) | (d.pageY == 256 ? 0x10U : 0U) |
           (static_cast<std::uint32_t>(d.blend) & 3) * 0x20 | (static_cast<std::uint32_t>(d.texDepth) & 3) * 0x80;
}

std::uint32_t colour_of(const present::RecordVertex& v) {
    return std::uint32_t{v.b} << 16 | std::uint32_t{v.g} << 8 | v.r;
}

// The vertex's place relative to the box corner, which the drawing offset adds back.
std::uint32_t position_of(const present::RecordVertex& v, const Box& box) {
    // A vertex left of or above the box gives a negative distance, kept as 11-bit two's
    // complement: -3 becomes 0x7FD.
    return (static_cast<std::uint32_t>(v.y - box.y0) & 0x7FF) << 16 | (static_cast<std::uint32_t>(v.x - box.x0) & 0x7FF);
}

// The clamp keeps x within 10 bits and y within 9, so neither can spill into its neighbour or the
// command byte.
std::uint32_t area_word(std::uint32_t command, std::int32_t x, std::int32_t y) {
    return command | static_cast<std::uint32_t>(std::clamp(y, 0, kVramHeight - 1)) << 10 |
           static_cast<std::uint32_t>(std::clamp(x, 0, kVramWidth - 1));
}

// The piece as the frame drew it: its draw mode, texture window and drawing area, then the
// primitive itself.
void redraw(gpu::GpuDevice& device, const present::RecordPrimitive& p, const Box& box) {
    const present::DrawState& d = p.drawState;
    const auto send = [&device](std::uint32_t word) { device.writeGp0(word, kNoOrigin); };
    send(0xE1000400 | page_bits(p) | (p.flipX ? 0x1000U : 0U) | (p.flipY ? 0x2000U : 0U));
    send(0xE2000000 | (d.windowMaskX & 31) | (d.windowMaskY & 31) * 0x20 | (d.windowOffsetX & 31) * 0x400 |
         (d.windowOffsetY & 31) * 0x8000);
    // The drawing area is in absolute VRAM coordinates, unlike the vertices, so the box corner is
    // not subtracted.
    send(area_word(0xE3000000, d.areaX0, d.areaY0));
    send(area_word(0xE4000000, d.areaX1, d.areaY1));
    // The offset word has x in its low 11 bits and y from bit 11: a box corner at 16, 32 gives 32
    // * 0x800 + 16 = 0x10010.
    send(0xE5000000 | ((static_cast<std::uint32_t>(box.y0) * 0x800 & 0x3FF800) + static_cast<std::uint32_t>(box.x0)));
    const present::RecordVertex* v = p.vertices.data();
    const std::uint32_t raw = p.modulated ? 0U : 1U;
    const std::uint32_t clut = std::uint32_t{p.clutAttribute} << 16;
    if (p.shape == present::kShapeRectangle) {
        // 0x64 is the textured rectangle of free size; 2 adds semi-transparency and 1 turns colour
        // modulation off, so a piece with both is sent as 0x67.
        send((0x64 + (p.semiTransparent ? 2U : 0U) + raw) << 24 | colour_of(v[0]));
        send(position_of(v[0], box));
        send(clut | std::uint32_t{v[0].v} << 8 | v[0].u);
        send(p.height << 16 | p.width);
        return;
    }
    const std::uint32_t count = std::min<std::uint32_t>(p.vertexCount, 4);
    if (count == 0) return;
    // 0x24 is the textured triangle, 0x10 adds a colour per vertex and 0x08 a fourth vertex: a
    // shaded, modulated, opaque quad is 0x3C.
    const std::uint32_t command = 0x24 | (p.gouraud ? 0x10U : 0U) | (count == 4 ? 0x08U : 0U) |
                                  (p.semiTransparent ? 0x02U : 0U) | raw;
    // The upper half of the texture coordinate word carries the palette at the first vertex and
    // the texture page at the second; at the others it stays 0.
    const std::array<std::uint32_t, 4> attributes{clut, (page_bits(p) | 0x400) << 16, 0, 0};
    for (std::uint32_t i = 0; i < count; ++i) {
        // The first colour shares the command's word, and later vertices send one only when
        // shaded: a flat triangle takes 7 words, a shaded one 9.
        if (i == 0) send(command << 24 | colour_of(v[0]));
        else if (p.gouraud) send(colour_of(v[i]));
        send(position_of(v[i], box));
        send(attributes[i] | std::uint32_t{v[i].v} << 8 | v[i].u);
    }
}

// Refills the low bits from the high ones so that the full range is reached: 0 stays 0, 16 becomes
// 132 and 31 becomes 255.
std::uint8_t widen(std::uint32_t five) { return static_cast<std::uint8_t>(five * 8 + five / 4); }

}  // namespace

std::optional<LogoImage> capture_title_logo(const present::FrameRecord& record, std::span<const std::uint16_t> vram,
                                            std::span<const game::PickerLogoRegion> regions) {
    std::vector<const present::RecordPrimitive*> pieces;
    Box box;
    for (const present::RecordEntry& entry : record.entries) {
        const present::RecordPrimitive* p = entry.primitive();
        if (p == nullptr || !is_logo_piece(*p, regions)) continue;
        // Kept in record order, so overlapping pieces cover each other in that order when redrawn.
        // The pointers lead into the record, which has to outlive them.
        pieces.push_back(p);
        cover(box, *p);
    }
    // The box is unset when each matching piece was clipped away. Past this line both sides are at
    // least 1.
    if (pieces.empty() || !box.set) return std::nullopt;
    const std::int32_t w = box.x1 - box.x0;
    const std::int32_t h = box.y1 - box.y0;

    // The copy comes first: the scratch device takes the process's one GPU state from the device
    // whose VRAM the span shows.
    std::vector<std::uint16_t> copy(static_cast<std::size_t>(kVramWidth) * kVramHeight);
    // A shorter span leaves the rest of the copy at zero; a longer one is cut.
    std::copy_n(vram.begin(), std::min(vram.size(), copy.size()), copy.begin());
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    bool drawn = false;
    {
        gpu::GpuDevice scratch;
        // The whole VRAM is loaded because the pieces' textures and palettes may lie anywhere in
        // it.
        scratch.loadImage(0, 0, kVramWidth, kVramHeight, copy, 0);
        // Clears the box, so that neither the old picture nor its mask bits can pass for part of
        // the logo.
        scratch.loadImage(box.x0, box.y0, w, h, std::vector<std::uint16_t>(pixels.size() / 4), 0);
        // Has the device set the mask bit, 0x8000, on what it draws. The loop below needs it to
        // tell a drawn black pixel from an untouched one, so it must come before the redraw.
        scratch.writeGp0(0xE6000001, kNoOrigin);
        for (const present::RecordPrimitive* p : pieces) redraw(scratch, *p, box);
        // This span shows the scratch device's memory, so it has to be read before the block ends.
        const std::span<const std::uint16_t> drawnVram = scratch.vram();
        std::uint8_t* out = pixels.data();
        for (std::int32_t y = box.y0; y < box.y1; ++y) {
            for (std::int32_t x = box.x0; x < box.x1; ++x, out += 4) {
                const std::uint16_t p = drawnVram[static_cast<std::size_t>(y) * kVramWidth + static_cast<std::size_t>(x)];
                // A pixel skipped here keeps its four zeros and so is transparent; `out` still
                // moves on, in the loop header.
                if ((p & 0x8000) == 0) continue;
                out[0] = widen(p & 31U);
                out[1] = widen((p >> 5) & 31U);
                out[2] = widen((p >> 10) & 31U);
                out[3] = 255;
                drawn = true;
            }
        }
    }
    // Pieces can cover the box and still draw nothing, for instance with fully transparent texels;
    // that counts as no logo, not as a blank one.
    if (!drawn) return std::nullopt;
    return LogoImage{.width = w, .height = h, .pixels = std::move(pixels)};
}

std::optional<LogoImage> capture_picker_logo(Core& core) {
    if (core.runtime == nullptr) return std::nullopt;
    const game::GameRuntime& runtime = *core.runtime;
    const std::span<const game::PickerLogoRegion> regions = runtime.pickerLogoRegions();
    auto* game = dynamic_cast<Game*>(core.game);
    // Needs a title with logo regions that is at its title screen; otherwise the result is none,
    // without a warning.
    if (regions.empty() || game == nullptr || !runtime.atTitleScreen(core)) return std::nullopt;
    const present::FrameRecord* current = game->presentation->presentedRecords().current;
    auto* device = dynamic_cast<gpu::GpuDevice*>(core.gpu());
    if (current == nullptr || device == nullptr) return std::nullopt;
    // The texels come from VRAM as it stands at this call, not as it stood when the frame was
    // drawn.
    return capture_title_logo(*current, device->vram(), regions);
}

}  // namespace psx::host
