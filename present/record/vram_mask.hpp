#pragma once
// One bit per VRAM pixel (1024 x 512) with a 512-bit row summary: row y is 16 words of 64 bits,
// pixel x is bit x % 64 of word x / 64; summary bit y is set when row y may hold a set bit. The
// plan's maps also keep a bounding box, so tests and clears touch only what was marked.

#include <algorithm>
#include <array>
#include <cstdint>

#include "present/record/primitive_bounds.hpp"

namespace psx::present {

class VramMask {
public:
    static constexpr int kWordsPerRow = 16;
    static constexpr int kRows = 512;

    // Whether a set bit lies in the rectangle (clipped to VRAM).
    bool test(const VramRect& rect) const;
    // Sets the rectangle's bits (clipped to VRAM), its rows' summary bits and grows the box.
    // Inline: the plan marks a triangle one row at a time, which is its hottest loop.
    [[gnu::always_inline]] void mark(const VramRect& rect) {
        const VramRect r{std::max(rect.x0, 0), std::max(rect.y0, 0), std::min(rect.x1, kVramBoundX),
                         std::min(rect.y1, kVramBoundY)};
        if (r.empty()) return;
        // One row of one or two words: a triangle's span, the plan's commonest mark.
        const int word = r.x0 >> 6, last = (r.x1 - 1) >> 6;
        if (r.y1 - r.y0 != 1 || last - word > 1) {
            markRows(r);
            return;
        }
        const std::uint64_t head = ~std::uint64_t{0} << (r.x0 & 63);
        const std::uint64_t tail = ~std::uint64_t{0} >> (63 - ((r.x1 - 1) & 63));
        std::uint64_t* row = bits_.data() + r.y0 * kWordsPerRow;
        if (word == last) {
            row[word] |= head & tail;
        } else {
            row[word] |= head;
            row[last] |= tail;
        }
        summary_[r.y0 >> 6] |= std::uint64_t{1} << (r.y0 & 63);
        growBox(r);
    }
    // Zeroes only the rows whose summary bit is set, then the summary and the box.
    void clear();
    // Every bit and every summary bit set; the box the whole VRAM.
    void fill();

    bool isEmpty() const { return empty_; }
    const VramRect& box() const { return box_; }
    bool rowMarked(int y) const { return (summary_[y >> 6] >> (y & 63)) & 1; }
    // Whether row y has a set bit in columns [x0, x1), 0 <= x0 <= x1 <= 1024.
    bool rowAny(int y, int x0, int x1) const;

    std::array<std::uint64_t, kWordsPerRow * kRows>& bits() { return bits_; }
    const std::array<std::uint64_t, kWordsPerRow * kRows>& bits() const { return bits_; }
    std::array<std::uint64_t, kRows / 64>& summary() { return summary_; }
    const std::array<std::uint64_t, kRows / 64>& summary() const { return summary_; }
    // After bits and summary were written directly (a state load): recomputes box and empty flag.
    void recomputeBox();

private:
    // mark of a clipped, non-empty rectangle.
    void markRows(const VramRect& r);
    void growBox(const VramRect& r) {
        if (empty_) {
            box_ = r;
            empty_ = false;
            return;
        }
        box_ = VramRect{std::min(box_.x0, r.x0), std::min(box_.y0, r.y0), std::max(box_.x1, r.x1),
                        std::max(box_.y1, r.y1)};
    }

    std::array<std::uint64_t, kWordsPerRow * kRows> bits_{};
    std::array<std::uint64_t, kRows / 64> summary_{};
    VramRect box_{};
    bool empty_ = true;
};

}  // namespace psx::present
