/*
 * Marks and queries pixel rectangles in a one-bit-per-pixel map. A query narrows from the bounding
 * box to the row summary to the words of a row, and stops at the first hit. The marking paths
 * therefore keep box and summary at least as large as the set bits, since test and clear skip
 * whatever those two leave out.
 */
#include "present/record/vram_mask.hpp"

#include <algorithm>
#include <bit>

namespace psx::present {

namespace {

constexpr std::uint64_t kAllBits = ~std::uint64_t{0};

// The bits of 64-pixel word `word` that lie in columns [x0, x1).
std::uint64_t wordMask(int word, int x0, int x1) {
    // Both edges become relative to the word: columns 60 to 70 give low 60, high 64 in word 0 and
    // low 0, high 6 in word 1. Callers pass words the range reaches, which keeps low below 64.
    const int low = std::max(x0 - word * 64, 0);
    const int high = std::min(x1 - word * 64, 64);
    // Shifting a 64-bit value by 64 is undefined, so a full upper edge takes the constant.
    const std::uint64_t belowHigh = high >= 64 ? kAllBits : (std::uint64_t{1} << high) - 1;
    return belowHigh & (kAllBits << low);
}

VramRect clipToVram(const VramRect& r) {
    return VramRect{std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, kVramBoundX), std::min(r.y1, kVramBoundY)};
}

VramRect intersection(const VramRect& a, const VramRect& b) {
    return VramRect{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

}  // namespace

bool VramMask::rowAny(int y, int x0, int x1) const {
    if (x0 >= x1) return false;
    const std::uint64_t* row = bits_.data() + y * kWordsPerRow;
    // The last word comes from the last included column: x1 = 64 stays in word 0.
    for (int word = x0 >> 6; word <= (x1 - 1) >> 6; ++word)
        if (row[word] & wordMask(word, x0, x1)) return true;
    return false;
}

bool VramMask::test(const VramRect& rect) const {
    if (empty_) return false;
    const VramRect r = intersection(clipToVram(rect), box_);
    if (r.empty()) return false;
    for (int y = r.y0; y < r.y1; ++y)
        if (rowMarked(y) && rowAny(y, r.x0, r.x1)) return true;
    return false;
}

void VramMask::markRows(const VramRect& r) {
    // The masks of the first and last word are the same on every row: computed once.
    const int first = r.x0 >> 6, last = (r.x1 - 1) >> 6;
    const std::uint64_t head = kAllBits << (r.x0 & 63);
    // For x1 = 70 the last column is bit 5 of its word, so the shift by 58 leaves bits 0 to 5.
    const std::uint64_t tail = kAllBits >> (63 - ((r.x1 - 1) & 63));
    std::uint64_t* row = bits_.data() + r.y0 * kWordsPerRow;
    if (first == last) {
        for (int y = r.y0; y < r.y1; ++y, row += kWordsPerRow) row[first] |= head & tail;
    } else {
        for (int y = r.y0; y < r.y1; ++y, row += kWordsPerRow) {
            row[first] |= head;
            // Empty when the two words are neighbours.
            std::fill(row + first + 1, row + last, kAllBits);
            row[last] |= tail;
        }
    }
    // The summary is a bit row over y, so wordMask works with rows in place of columns.
    for (int word = r.y0 >> 6; word <= (r.y1 - 1) >> 6; ++word) summary_[word] |= wordMask(word, r.y0, r.y1);
    growBox(r);
}

void VramMask::clear() {
    for (int y = 0; y < kRows; ++y)
        if (rowMarked(y)) std::fill_n(bits_.data() + y * kWordsPerRow, kWordsPerRow, 0);
    summary_.fill(0);
    box_ = {};
    empty_ = true;
}

void VramMask::fill() {
    bits_.fill(kAllBits);
    summary_.fill(kAllBits);
    box_ = VramRect{0, 0, kVramBoundX, kVramBoundY};
    empty_ = false;
}

void VramMask::recomputeBox() {
    box_ = {};
    empty_ = true;
    for (int y = 0; y < kRows; ++y) {
        const std::uint64_t* row = bits_.data() + y * kWordsPerRow;
        int first = -1, last = -1;
        for (int word = 0; word < kWordsPerRow; ++word) {
            if (row[word] == 0) continue;
            if (first < 0) first = word * 64 + std::countr_zero(row[word]);
            // A word 1 that holds just bit 0 has 63 leading zeros and gives column 64.
            last = word * 64 + 63 - std::countl_zero(row[word]);
        }
        if (first < 0) continue;
        // A loaded summary that misses a row holding bits would let clear leave that row set.
        summary_[y >> 6] |= std::uint64_t{1} << (y & 63);
        growBox(VramRect{first, y, last + 1, y + 1});
    }
}

}  // namespace psx::present
