/*
 * Resolves palettes for an in-between record through one sorted key list per real frame.
 * captureClutCycle copies the cycled rows out of guest RAM, and prepareClutFade collects the keys
 * of both frames into a ClutFade. crossFadeClut then looks up each primitive's key, resolves it on
 * first use and stores the result in that list for later primitives. prepareClutFade has to run
 * before the first crossFadeClut of an in-between, because it replaces the key lists and with them
 * the resolved flags.
 */
#include "titles/render/chain/clut_fade.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "machine/core.hpp"
#include "support/log.hpp"
#include "support/log_throttle.hpp"
#include "titles/orvik/guest_ram.hpp"

namespace psx::game {

namespace {

constexpr std::uint32_t kVramWidth = 1024;
// 1024 columns times 512 rows, one halfword per pixel.
constexpr std::size_t kVramHalfwords = 0x80000;
constexpr std::uint32_t kVramRows = 512;
constexpr std::size_t kRowColours = 16;

// Depth sits above the 16 attribute bits, so one position read at two depths gives two keys:
// attribute 0x7801 is 0x07801 at 4 bits and 0x17801 at 8 bits. Callers check hasClut first, which
// rules out a negative depth.
std::uint32_t keyOf(const gpu::RecordPrimitive& primitive) {
    return static_cast<std::uint32_t>(primitive.drawState.texDepth) << 16 | primitive.clutAttribute;
}

bool hasClut(const gpu::RecordPrimitive& primitive) {
    return primitive.textured && primitive.drawState.texDepth >= 0 && primitive.drawState.texDepth < 2;
}

// Returns the first entry not below the key, which may be end() or a different key, so callers
// must compare before using it. For a missing key it is also the place where an insert keeps the
// list sorted.
ClutKeySet::iterator findKey(ClutKeySet& set, std::uint32_t key) {
    return std::lower_bound(set.begin(), set.end(), key,
                            [](const ClutKeyEntry& e, std::uint32_t k) { return e.key < k; });
}

// The record's CLUT of n colours at the index, or nothing when the pool does not hold it whole.
std::span<const std::uint16_t> poolClut(const gpu::FrameRecord& record, std::uint32_t index, std::size_t n) {
    // Subtracting after the first test avoids the overflow that index + n could have.
    if (index > record.clutPool.size() || n > record.clutPool.size() - index) return {};
    return std::span(record.clutPool).subspan(index, n);
}

// Blends each 5-bit channel separately: 10 towards 20 at t = 0.5 gives 15. With t from 0 to 1 a
// result stays within 0 to 31 and cannot spill into the next channel.
std::uint16_t blendColour(std::uint16_t from, std::uint16_t to, float t) {
    // A transparent colour in either palette stays the new one's, and a blend never makes one.
    if (from == 0 || to == 0) return to;
    // Bit 15 is a flag, not a colour level, so it is taken from the new palette unblended.
    std::uint32_t out = to & 0x8000;
    for (const std::uint32_t shift : {0u, 5u, 10u}) {
        const float a = static_cast<float>((from >> shift) & 31), b = static_cast<float>((to >> shift) & 31);
        out |= static_cast<std::uint32_t>(std::nearbyint(a + t * (b - a))) << shift;
    }
    // Rounding can bring every channel to zero, which would read as transparent. From 0x0001 to
    // 0x0020 at t = 0.5 both channels are 0.5 and round to 0, so 0x0020 is returned.
    return out == 0 ? to : static_cast<std::uint16_t>(out);
}

// Where both real frames drew with a key's CLUT and the two CLUTs are states of one declared
// cycle, the entry takes the two blended at t; false when the record's pool is full.
bool fadeCycled(ClutFade& fade, gpu::FrameRecord& record, ClutKeyEntry& entry, std::uint32_t x, std::uint32_t y,
                std::size_t n) {
    // Captured rows have 16 colours, so an 8-bit CLUT is never faded. True here means no failure;
    // the entry keeps the index it had.
    if (fade.fromRecord == nullptr || fade.capture == nullptr || n != kRowColours) return true;
    const auto from = findKey(fade.from, entry.key);
    if (from == fade.from.end() || from->key != entry.key) return true;
    const std::span<const std::uint16_t> before = poolClut(*fade.fromRecord, from->poolIndex, n);
    // The entry's index was collected from the new real frame but is read in the in-between's
    // pool, so that pool must hold the new frame's CLUTs at the same indices.
    const std::span<const std::uint16_t> after = poolClut(record, entry.poolIndex, n);
    if (before.empty() || after.empty() || std::ranges::equal(before, after)) return true;
    if (!cycleHoldsBoth(*fade.capture, x, y, before, after)) return true;
    fade.colours.resize(n);
    // The blend goes to a separate buffer first, because one of its inputs is a view into the pool
    // that appendClut adds to.
    for (std::size_t k = 0; k < n; ++k) fade.colours[k] = blendColour(before[k], after[k], fade.t);
    const std::int32_t index = record.appendClut(fade.colours);
    if (index < 0) return false;
    entry.poolIndex = static_cast<std::uint32_t>(index);
    vantor::log::logf(vantor::log::kDebug, "clut", "in-between at t={:.2f} cross-fades the cycled CLUT row ({}, {})",
                      fade.t, x, y);
    return true;
}

}  // namespace

void captureClutCycle(ClutCycleCapture& capture, Core& core, ClutCycleSource* source) {
    // Clearing comes before the null test, so a call without a source leaves an empty capture and
    // nothing matches a cycle.
    capture.declared.clear();
    capture.groups.clear();
    capture.words.clear();
    if (source == nullptr) return;
    source->collect(core, capture);
    for (const ClutCycleCapture::Declared& d : capture.declared) {
        const std::uint64_t bytes = std::uint64_t{d.rows} * kRowColours * 2;
        // The row limit is tested first, so the byte count is at most 512 * 32 = 16384 by the time
        // it is narrowed to 32 bits.
        if (d.rows > kVramRows || (d.address & 1) != 0 || !orvik::inMainRam(d.address, static_cast<std::uint32_t>(bytes))) {
            // Logged at the 1st, 2nd, 4th ... time, so a source that keeps naming it cannot flood the log.
            static std::uint64_t refusals = 0;
            if (vantor::log::dueToLog(refusals))
                vantor::log::logf(vantor::log::kWarn, "clut",
                                  "a cycled CLUT group of {} row(s) at 0x{:08X} is not in guest RAM; it is skipped "
                                  "({} time(s))",
                                  d.rows, d.address, refusals);
            continue;
        }
        // The group's first index must be taken before its halfwords are appended below.
        capture.groups.push_back({.key = d.key, .first = capture.words.size(), .rows = d.rows});
        for (std::uint32_t k = 0; k < d.rows * kRowColours; ++k) capture.words.push_back(core.read16(d.address + 2 * k));
    }
}

void collectClutKeys(const gpu::FrameRecord& record, ClutKeySet& out) {
    out.clear();
    for (const gpu::RecordEntry& entry : record.entries) {
        const gpu::RecordPrimitive* primitive = entry.primitive();
        // An index of -1 would turn into a huge pool index in the cast below.
        if (primitive == nullptr || !hasClut(*primitive) || primitive->clutIndex == -1) continue;
        out.push_back({.key = keyOf(*primitive), .poolIndex = static_cast<std::uint32_t>(primitive->clutIndex)});
    }
    // The first CLUT the record took for a key stands for it.
    std::sort(out.begin(), out.end(), [](const ClutKeyEntry& a, const ClutKeyEntry& b) {
        return a.key != b.key ? a.key < b.key : a.poolIndex < b.poolIndex;
    });
    // unique removes only adjacent repeats and keeps the first, so it depends on the sort by key
    // and then by pool index.
    out.erase(std::unique(out.begin(), out.end(), [](const ClutKeyEntry& a, const ClutKeyEntry& b) { return a.key == b.key; }),
              out.end());
}

bool cycleHoldsBoth(const ClutCycleCapture& capture, std::uint32_t x, std::uint32_t y,
                    std::span<const std::uint16_t> a, std::span<const std::uint16_t> b) {
    const std::uint32_t key = x | y << 16;
    for (const ClutCycleCapture::Group& group : capture.groups) {
        if (group.key != key) continue;
        // The flags start again for each group, so states found in two different groups do not
        // count as one cycle.
        bool holdsA = false, holdsB = false;
        for (std::uint32_t r = 0; r < group.rows; ++r) {
            const auto row = std::span(capture.words).subspan(group.first + r * kRowColours, kRowColours);
            holdsA = holdsA || std::ranges::equal(row, a);
            holdsB = holdsB || std::ranges::equal(row, b);
        }
        if (holdsA && holdsB) return true;
    }
    return false;
}

void prepareClutFade(ClutFade& fade, const gpu::FrameRecord& to, const gpu::FrameRecord* from, float t,
                     const ClutCycleCapture* capture) {
    collectClutKeys(to, fade.to);
    if (from != nullptr)
        collectClutKeys(*from, fade.from);
    else
        fade.from.clear();
    // Only pointers are kept, so the previous record and the capture must outlive the fade's use.
    fade.fromRecord = from;
    fade.capture = capture;
    fade.t = t;
}

bool crossFadeClut(ClutFade& fade, gpu::FrameRecord& record, gpu::RecordPrimitive& primitive,
                   std::span<const std::uint16_t> vram) {
    if (!hasClut(primitive)) return true;
    const std::uint32_t key = keyOf(primitive);
    const std::size_t n = primitive.drawState.texDepth == 1 ? 256 : 16;
    // Attribute 0x7801 gives x = 1 * 16 = 16 and y = 480.
    const std::uint32_t x = (primitive.clutAttribute & 0x3Fu) * 16;
    const std::uint32_t y = (primitive.clutAttribute >> 6) & 0x1FF;
    auto at = findKey(fade.to, key);
    if (at == fade.to.end() || at->key != key) {
        // A CLUT the new frame never drew with is shown as VRAM holds it now; a row wraps at
        // VRAM's right edge as the GPU's CLUT fetch does.
        if (vram.size() < kVramHalfwords) {
            vantor::log::logf(vantor::log::kError, "clut", "a VRAM of {} halfwords has no CLUT rows", vram.size());
            std::abort();
        }
        fade.colours.resize(n);
        for (std::size_t k = 0; k < n; ++k) fade.colours[k] = vram[y * kVramWidth + ((x + k) & (kVramWidth - 1))];
        const std::int32_t index = record.appendClut(fade.colours);
        if (index < 0) return false;
        // Inserted as resolved, since a CLUT read from VRAM has no counterpart in the new frame to
        // fade with. The insert invalidates the old iterator, hence the assignment.
        at = fade.to.insert(at, {.key = key, .poolIndex = static_cast<std::uint32_t>(index), .resolved = true});
    }
    if (!at->resolved) {
        // Set before the attempt, so a key that turns out not to fade is not compared again for
        // the next primitive.
        at->resolved = true;
        if (!fadeCycled(fade, record, *at, x, y, n)) return false;
    }
    primitive.clutIndex = static_cast<std::int32_t>(at->poolIndex);
    return true;
}

}  // namespace psx::game
