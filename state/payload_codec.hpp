#pragma once
// The device sections' shared encoding beside the plain words of the section reader: an
// array[N] is a u32 byte count equal to N and the N bytes. A wrong count, or fewer bytes left,
// fails the reader and leaves the destination as it was.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "machine/section_reader.hpp"

namespace psx::state {

inline constexpr std::uint8_t kDeviceLayout = 8;

inline void putArray(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) { putBlob(out, bytes); }

// A blob as putBlob writes it whose bytes the caller appends to `out` in between, so that they are
// made where they lie rather than in a buffer of their own and copied: beginBlob gives where it
// begins, and endBlob writes its length there.
inline std::size_t beginBlob(std::vector<std::uint8_t>& out) {
    const std::size_t begun = out.size();
    putU32(out, 0);
    return begun;
}

inline void endBlob(std::vector<std::uint8_t>& out, std::size_t begun) {
    const auto length = static_cast<std::uint32_t>(out.size() - begun - 4);
    for (int i = 0; i < 4; ++i) out[begun + i] = static_cast<std::uint8_t>(length >> (8 * i));
}

inline void readArray(SectionReader& in, std::span<std::uint8_t> into) {
    const std::uint32_t count = in.readU32();
    if (!in.ok) return;
    if (count != into.size() || in.remaining() < into.size()) {
        in.ok = false;
        return;
    }
    std::memcpy(into.data(), in.data + in.position, into.size());
    in.position += into.size();
}

// N u32 as an array[4N].
template <std::size_t N>
void putWordArray(std::vector<std::uint8_t>& out, const std::array<std::uint32_t, N>& words) {
    std::array<std::uint8_t, N * 4> bytes{};
    for (std::size_t i = 0; i < N * 4; ++i) bytes[i] = static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
    putArray(out, bytes);
}

template <std::size_t N>
void readWordArray(SectionReader& in, std::array<std::uint32_t, N>& words) {
    std::array<std::uint8_t, N * 4> bytes{};
    readArray(in, bytes);
    if (!in.ok) return;
    SectionReader wordsIn(bytes);
    for (std::uint32_t& word : words) word = wordsIn.readU32();
}

}  // namespace psx::state
