#pragma once
// The maximal runs of differing bytes between two equally long areas, found with one compare per
// equal 64-byte block so that areas that hardly differ cost little more than one pass.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace psx::debug {

inline constexpr std::size_t kEqualBlockBytes = 64;

// Calls found(begin, end) for each run, in order.
template <class Found>
void forEachDifferingRun(const std::uint8_t* a, const std::uint8_t* b, std::size_t size, Found&& found) {
    std::size_t at = 0;
    while (at < size) {
        if (size - at >= kEqualBlockBytes && std::memcmp(a + at, b + at, kEqualBlockBytes) == 0) {
            at += kEqualBlockBytes;
            continue;
        }
        if (a[at] == b[at]) {
            ++at;
            continue;
        }
        std::size_t end = at + 1;
        while (end < size && a[end] != b[end]) ++end;
        found(at, end);
        at = end;
    }
}

}  // namespace psx::debug
