// The card's directory as the BIOS file services use it: new entries, and the search that
// firstfile starts and nextfile continues.

#include <algorithm>

#include "host/card/card_image.hpp"
#include "machine/core.hpp"
#include "support/log.hpp"

namespace psx::host {

namespace {

using vantor::log::kDebug;
using vantor::log::logf;

constexpr InvalidationSource kStore = InvalidationSource::MappedStore;

// The directory entry record firstfile and nextfile fill in guest memory.
constexpr std::uint32_t kEntryRecordBytes = 40;
// Bytes 0 to 18 take the name. The record is zeroed before it is filled, so byte 19 stays zero and
// ends even a name cut to this length.
constexpr std::size_t kEntryNameLength = 19;
constexpr std::uint32_t kEntrySizeOffset = 24;
constexpr std::uint32_t kEntryBlockOffset = 32;

// The view points into the card's own array and stays right only until the next search is named.
// An array without a zero would give its whole length.
std::string_view patternOf(const CardImage& card) {
    return {card.pattern.begin(), std::ranges::find(card.pattern, '\0')};
}

}  // namespace

// Greedy match that goes back only to the latest '*'. With "A*C" against "ABCC", the star first
// takes nothing, then 'B'; "C" fits the first 'C', but one character is left over, so the star
// takes "BC" and the last 'C' completes the match.
bool card_name_matches(std::string_view pattern, std::string_view name) {
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;  // the pattern just after the last '*'
    std::size_t starName = 0;                     // where in the name that '*' began
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = ++p;
            starName = n;
        } else if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt;
            n = ++starName;
        } else {
            return false;
        }
    }
    // The name is used up, so what is left of the pattern must match nothing: "AB*" accepts "AB",
    // "AB?" does not.
    return std::all_of(pattern.begin() + static_cast<std::ptrdiff_t>(p), pattern.end(), [](char c) { return c == '*'; });
}

void name_guest_file(CardImage& card, std::string_view pattern, std::int32_t cursor) {
    // Clearing first and copying at most 63 characters keeps a zero at the end, which patternOf
    // relies on.
    card.pattern.fill(0);
    std::copy_n(pattern.begin(), std::min(pattern.size(), card.pattern.size() - 1), card.pattern.begin());
    card.cursor = cursor;
}

int CardImage::createEntry(std::string_view name, std::uint32_t size) {
    for (std::uint32_t k = 1; k <= card::kDirectoryFrames; ++k) {
        card::Frame frame;
        if (!readFrame(k, frame) || frame[0] != card::kEntryFree) continue;
        const card::Frame entry = card::fileDirectoryFrame(name, size);
        // A failed flush puts the free frame back, so -1 leaves no half-made entry on the card.
        return writeFrame(k, entry) && flush() ? static_cast<int>(k) : -1;
    }
    return -1;
}

bool CardImage::scanDirectory(Core& core, std::uint32_t entry) {
    if (entry == 0) return false;
    const std::string_view searched = patternOf(*this);
    // Nothing before the first directory frame can match.
    cursor = std::max(cursor, std::int32_t{1});
    while (cursor <= static_cast<std::int32_t>(card::kDirectoryFrames)) {
        // The cursor moves on before the frame is judged, so after a match in block 3 the next
        // call starts at 4 instead of finding the same file again.
        const std::int32_t block = cursor++;
        card::Frame frame;
        if (!readFrame(static_cast<std::uint32_t>(block), frame) || !card::inUse(frame)) continue;
        const std::string name = card::storedName(frame);
        if (!card_name_matches(searched, name)) continue;
        const std::uint32_t size = card::storedSize(frame);
        for (std::uint32_t offset = 0; offset < kEntryRecordBytes; offset += 4) core.write32(entry + offset, 0, kStore);
        const std::size_t length = std::min(name.size(), kEntryNameLength);
        for (std::size_t i = 0; i < length; ++i)
            core.write8(entry + static_cast<std::uint32_t>(i), static_cast<std::uint8_t>(name[i]), kStore);
        core.write32(entry + kEntrySizeOffset, size, kStore);
        core.write32(entry + kEntryBlockOffset, static_cast<std::uint32_t>(block), kStore);
        logf(kDebug, "card", "dir scan '{}' -> '{}' (block {}, {} bytes)", searched, name, block, size);
        return true;
    }
    logf(kDebug, "card", "dir scan '{}' -> no (further) match; {} directory block(s) examined", searched,
         card::kDirectoryFrames);
    return false;
}

}  // namespace psx::host
