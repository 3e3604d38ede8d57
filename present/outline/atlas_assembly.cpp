// The main thread's half of the outline atlas: the slots' glyph state, the requests it asks the
// worker for, and the fields it lands in the view.

#include <algorithm>
#include <cstring>

#include "present/outline/outline_font_atlas.hpp"
#include "support/log.hpp"

namespace psx::present {
namespace {

// Bytes per texel of the field atlas and of the index texture; landField writes the eight bytes of
// an index texel.
constexpr std::size_t kRgba = 4, kIndexBytes = 8;

// A button cell takes the button variant whatever its own variant says.
std::uint8_t cellVariant(const game::OutlineFontGlyph& cell) { return cell.button != 0 ? game::kVariantButton : cell.variant; }

// Zero means the cell gets no field: refreshFont asks for none, collectLanded accepts none, and
// the cell stays with its bitmap.
std::int32_t codePointOf(const game::OutlineFontGlyph& cell, const PromptGlyphStyle& promptStyle) {
    if (cell.button == 0) return static_cast<std::int32_t>(cell.codePoint);
    if (cell.keepUnderPlaystation != 0 && promptStyle.kind() == kPromptKindPlaystation) return 0;
    return static_cast<std::int32_t>(promptStyle.glyphOf(cell.button));
}

}  // namespace

// Starts over when the font set changed, lands what the worker finished, then re-reads the ink of
// the wanted glyphs and refreshes only fonts whose ink or code points differ from the last
// reading. The view's generation rises at the end if a field was accepted or a font refreshed.
void OutlineFontAtlas::assemble(std::span<const game::OutlineFont> fonts, const WantedBits& wanted,
                                std::span<const std::uint16_t> vram, const PromptGlyphStyle& promptStyle) {
    if (!fontSetMatches(fonts)) {
        signature_.clear();
        for (const game::OutlineFont& font : fonts) {
            FontSignature& s = signature_.emplace_back(FontSignature{font.texX, font.texY, font.depth, {}});
            for (const game::OutlineFontGlyph& c : font.cells()) s.cells.push_back({c.x, c.y, c.w, c.h});
        }
        // Inks, pending requests and kept fields are all indexed by slot and glyph of the old set,
        // so none may survive it.
        slots_ = {};
        // A field the worker is still making for the old set carries the old number, and
        // collectLanded drops it. Requests still in the queue are removed below.
        ++generation_;
        {
            std::lock_guard lock(mutex_);
            std::erase_if(queue_, [&](const GlyphFieldRequest& r) { return r.generation < generation_; });
        }
        layout(fonts);
    }
    // Runs before the inks are read again, so a field is checked against the state of the last
    // refresh. If the ink changed since, refreshFont then clears the field or lands it anew.
    bool changed = collectLanded(fonts);
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        if (std::ranges::none_of(wanted[f], [](bool bit) { return bit; })) continue;
        OutlineFontSlot& slot = slots_[f];
        const std::span<const game::OutlineFontGlyph> cells = fonts[f].cells();
        // Wants add up across calls: a glyph once wanted stays so until the font set changes, so
        // text that comes and goes does not cause refreshes.
        slot.wanted.resize(cells.size(), false);
        // A cell with no field draws its bitmap whatever its ink, so its ink is never read.
        for (std::size_t i = 0; i < cells.size(); ++i)
            slot.wanted[i] = layout_.positions[f][i].placed && (slot.wanted[i] || wanted[f][i]);
        // Unwanted cells keep an empty ink and code point 0, so they compare equal from one call
        // to the next.
        std::vector<GlyphInk> inks(cells.size());
        std::vector<std::int32_t> codePoints(cells.size(), 0);
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (!slot.wanted[i]) continue;
            inks[i] = readGlyphInk(fonts[f], cells[i], vram);
            codePoints[i] = codePointOf(cells[i], promptStyle);
        }
        // The first pass over a slot is never the same, since `valid` is still false.
        const bool same = slot.valid && codePoints == slot.codePoints &&
                          std::ranges::equal(inks, slot.inks, [](const GlyphInk& a, const GlyphInk& b) { return a.texels == b.texels; });
        if (same) continue;
        slot.inks = std::move(inks);
        slot.codePoints = std::move(codePoints);
        slot.valid = true;
        changed = true;
        refreshFont(fonts[f], f);
    }
    if (!changed) return;
    ++view_.generation;
    vantor::log::logf(vantor::log::kInfo, "outline", "atlas {}: {} fonts, {} fields landed, {} asked", view_.generation,
                      fonts.size(), landedCount_, askedCount_);
    landedCount_ = 0;
    askedCount_ = 0;
}

// Compares only what the layout depends on: page position, depth and cell rectangles. A changed
// code point needs no new layout and is caught by the comparison in assemble.
bool OutlineFontAtlas::fontSetMatches(std::span<const game::OutlineFont> fonts) const {
    if (signature_.size() != fonts.size()) return false;
    for (std::size_t f = 0; f < fonts.size(); ++f) {
        const FontSignature& s = signature_[f];
        const std::span<const game::OutlineFontGlyph> cells = fonts[f].cells();
        if (s.texX != fonts[f].texX || s.texY != fonts[f].texY || s.depth != fonts[f].depth || s.cells.size() != cells.size())
            return false;
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (s.cells[i] != std::array<std::uint16_t, 4>{cells[i].x, cells[i].y, cells[i].w, cells[i].h}) return false;
    }
    return true;
}

void OutlineFontAtlas::layout(std::span<const game::OutlineFont> fonts) {
    layout_ = layoutAtlas(fonts);
    if (!layout_.oversize.empty() && !oversizeLogged_) {
        const OversizeCell& first = layout_.oversize.front();
        vantor::log::logf(vantor::log::kError, "outline",
                          "glyph {} of font {} is a {}x{} cell, too big for a {}-texel field shelf; {} such cells draw their bitmaps",
                          first.glyph, first.font, first.w, first.h, kFieldAtlasWidth, layout_.oversize.size());
        oversizeLogged_ = true;
    }
    // Swapping with an empty vector frees the old texels before the new ones are allocated; assign
    // alone could keep the old capacity.
    std::vector<std::uint8_t>().swap(fieldTexels_);
    std::vector<std::uint8_t>().swap(indexTexels_);
    fieldTexels_.assign(static_cast<std::size_t>(kFieldAtlasWidth) * layout_.atlasHeight * kRgba, 0);
    indexTexels_.assign(static_cast<std::size_t>(layout_.indexWidth) * layout_.indexHeight * kIndexBytes, 0);
    // The number is carried over the reset of the view, so it keeps rising and never repeats an
    // earlier value.
    const std::uint64_t number = view_.generation;
    view_ = {.generation = number,
             .fields = fieldTexels_,
             .fieldsWidth = static_cast<std::uint32_t>(kFieldAtlasWidth),
             .fieldsHeight = static_cast<std::uint32_t>(layout_.atlasHeight),
             .indices = indexTexels_,
             .indexWidth = static_cast<std::uint32_t>(layout_.indexWidth),
             .indexHeight = static_cast<std::uint32_t>(layout_.indexHeight),
             .fieldScale = static_cast<std::int32_t>(kFieldScale),
             .fonts = layout_.boxes,
             .buttons = layout_.buttons};
}

// Holds what decides whether a field can be reused. The ink's texel values are not in it, so a
// glyph that only changed colour keeps its field and just has its index texels rewritten. The
// slot's inks must already be read.
GlyphFieldKey OutlineFontAtlas::currentKey(const game::OutlineFont& font, std::size_t slot, std::size_t glyph) const {
    const GlyphInk& ink = slots_[slot].inks[glyph];
    return {.codePoint = static_cast<std::uint32_t>(slots_[slot].codePoints[glyph]),
            .variant = cellVariant(font.cells()[glyph]),
            .x0 = ink.x0, .y0 = ink.y0, .x1 = ink.x1, .y1 = ink.y1,
            .shadowed = ink.shadowed};
}

bool OutlineFontAtlas::collectLanded(std::span<const game::OutlineFont> fonts) {
    std::vector<LandedGlyphField> fields;
    {
        std::lock_guard lock(mutex_);
        // The exchange clears the worker's failure, so it is thrown once, on this thread. Fields
        // already landed wait for the next call.
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        // Only the swap happens under the lock; the copying below does not hold up the worker.
        fields.swap(landed_);
    }
    bool accepted = false;
    for (LandedGlyphField& field : fields) {
        if (field.generation != generation_ || field.slot >= fonts.size()) continue;
        OutlineFontSlot& slot = slots_[field.slot];
        // Only the matching request is settled. If the glyph changed from A to B while A was being
        // made, B stays pending when A arrives.
        if (const auto at = slot.pending.find(field.glyph); at != slot.pending.end() && at->second == field.key)
            slot.pending.erase(at);
        // The size test covers a slot whose inks were never read. A field for an outdated key is
        // dropped here.
        if (field.glyph >= slot.inks.size() || !slot.inks[field.glyph].inked() || slot.codePoints[field.glyph] == 0 ||
            currentKey(fonts[field.slot], field.slot, field.glyph) != field.key)
            continue;
        // An empty field is not counted but is still kept, so the same key is not asked for again.
        if (!field.texels.empty()) ++landedCount_;
        AcceptedField& kept = slot.landed[field.glyph];
        kept = {field.key, std::move(field.texels)};
        // Reads the kept texels, because those of `field` have just been moved away.
        landField(fonts[field.slot], field.slot, field.glyph, kept.texels);
        accepted = true;
    }
    return accepted;
}

// Clears everything the font shows, then rebuilds it glyph by glyph: from a kept field when the
// key matches, otherwise by a request to the worker. Until that lands, the glyph's index texels
// stay zero.
void OutlineFontAtlas::refreshFont(const game::OutlineFont& font, std::size_t f) {
    const OutlineFontPlace& box = layout_.boxes[f];
    // Goes row by row because the index texture may be wider than this font's box.
    for (std::int32_t r = 0; r < box.height; ++r)
        std::memset(indexTexels_.data() + static_cast<std::size_t>(box.rowOffset + r) * layout_.indexWidth * kIndexBytes, 0,
                    static_cast<std::size_t>(box.width) * kIndexBytes);
    OutlineFontSlot& slot = slots_[f];
    const std::span<const game::OutlineFontGlyph> cells = font.cells();
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const FieldPosition& at = layout_.positions[f][i];
        if (!at.placed) continue;
        // The extra 2 is the one-texel border on each side, and the position names the first texel
        // inside it. At a scale of 4, say, an 8 by 12 cell clears 34 by 50 texels.
        const std::size_t w = kFieldScale * cells[i].w + 2, h = kFieldScale * cells[i].h + 2;
        for (std::size_t r = 0; r < h; ++r)
            std::memset(fieldTexels_.data() + ((at.y - 1 + r) * kFieldAtlasWidth + at.x - 1) * kRgba, 0, w * kRgba);
        if (!slot.inks[i].inked() || slot.codePoints[i] == 0) continue;
        const GlyphFieldKey key = currentKey(font, f, i);
        if (const auto kept = slot.landed.find(i); kept != slot.landed.end() && kept->second.key == key) {
            landField(font, f, i, kept->second.texels);
            continue;
        }
        // The same field is already on its way, so a second request would only repeat the work.
        if (const auto asked = slot.pending.find(i); asked != slot.pending.end() && asked->second == key) continue;
        // Replaces an older request for the glyph, whose result will no longer match.
        slot.pending[i] = key;
        const char* file = key.variant == game::kVariantButton      ? kPromptFontFile
                           : key.variant == game::kVariantSecondary ? font.secondaryFont
                                                              : font.primaryFont;
        GlyphFieldRequest request{.generation = generation_, .slot = f, .glyph = i, .key = key,
                                  .fontFile = file != nullptr ? file : "",
                                  .weight = key.variant == game::kVariantPrimary ? font.weight : 0.0,
                                  .placement = font.placement, .shadowDx = font.shadowDx, .shadowDy = font.shadowDy,
                                  .cellX = cells[i].x, .cellY = cells[i].y, .cellW = cells[i].w, .cellH = cells[i].h};
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(request));
        }
        // Notified after the lock is released, so the woken worker does not run straight into it.
        wake_.notify_one();
        ++askedCount_;
    }
}

// Writes a glyph's field into the atlas and points its index texels there. The inks must be
// current, as the row colours come from them. An empty field writes nothing, and the cell stays
// with its bitmap.
void OutlineFontAtlas::landField(const game::OutlineFont& font, std::size_t f, std::size_t i, const std::vector<std::uint8_t>& texels) {
    if (texels.empty()) return;
    const game::OutlineFontGlyph& cell = font.cells()[i];
    const FieldPosition& at = layout_.positions[f][i];
    const std::int32_t fw = static_cast<std::int32_t>(kFieldScale) * cell.w, fh = static_cast<std::int32_t>(kFieldScale) * cell.h;
    // Runs one row past each end and repeats the edge, so a sample just outside the field meets
    // the glyph's own edge and not a neighbour. With 48 rows, row -1 copies row 0 and row 48
    // copies row 47.
    for (std::int32_t j = -1; j <= fh; ++j) {
        const std::uint8_t* from = texels.data() + static_cast<std::size_t>(std::clamp(j, 0, fh - 1)) * fw * kRgba;
        std::uint8_t* to = fieldTexels_.data() + (static_cast<std::size_t>(at.y + j) * kFieldAtlasWidth + at.x) * kRgba;
        std::memcpy(to - kRgba, from, kRgba);
        std::memcpy(to, from, static_cast<std::size_t>(fw) * kRgba);
        std::memcpy(to + static_cast<std::size_t>(fw) * kRgba, from + static_cast<std::size_t>(fw - 1) * kRgba, kRgba);
    }

    const GlyphInk& ink = slots_[f].inks[i];
    const RowColours colours = rowColours(ink, font.shadows());
    const auto buttonAt = std::ranges::find(layout_.buttons, cell.button);
    // Counts from 1, so that 0 can mean no button: the third entry of the list gives 3.
    const std::uint8_t buttonSlot =
        cell.button != 0 && buttonAt != layout_.buttons.end() ? static_cast<std::uint8_t>(buttonAt - layout_.buttons.begin() + 1) : 0;
    const OutlineFontPlace& box = layout_.boxes[f];
    for (std::int32_t r = 0; r < cell.h; ++r) {
        // Moves a page row into the font's box: with rowOffset 32, texY 0, cell.y 20, box.y 16 and
        // r 3, the row is 39.
        const std::int32_t row = box.rowOffset + font.texY + cell.y + r - box.y;
        for (std::int32_t c = 0; c < cell.w; ++c) {
            const std::int32_t column = pageTexelX(font) + cell.x + c - box.x;
            std::uint8_t* texel = indexTexels_.data() + (static_cast<std::size_t>(row) * layout_.indexWidth + column) * kIndexBytes;
            // The field texel where this cell texel's block begins: at.x 1, a scale of 4 and c 3
            // would give 13.
            const std::uint16_t fx = static_cast<std::uint16_t>(at.x + kFieldScale * c);
            const std::uint16_t fy = static_cast<std::uint16_t>(at.y + kFieldScale * r);
            // The coordinates are stored low byte first, so 300 becomes 44, 1. The 255 stands only
            // where a field has landed, as cleared texels hold 0 there.
            const std::uint8_t bytes[kIndexBytes] = {colours.ink[r], colours.shadow[r], buttonSlot, 255,
                                                     static_cast<std::uint8_t>(fx), static_cast<std::uint8_t>(fx >> 8),
                                                     static_cast<std::uint8_t>(fy), static_cast<std::uint8_t>(fy >> 8)};
            std::memcpy(texel, bytes, kIndexBytes);
        }
    }
}

}  // namespace psx::present
