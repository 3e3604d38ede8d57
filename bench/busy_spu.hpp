#pragma once
// The busy SPU the benchmarks measure, set up through its registers alone: a 4-block looping
// ADPCM sample with every filter, all 24 voices keyed on at their own pitches with envelopes,
// a sweeping volume, pitch modulation on every other voice, and reverb on for all of them with
// its writes to a work area at the top of sound RAM.

#include <cstdint>

namespace busy_spu {

inline constexpr std::uint32_t kVoices = 24;

// `write(offset, value)` writes one SPU register (offsets from 0x1F801C00).
template <typename Write>
void keyOnEveryVoice(Write&& write) {
    write(0x1A6, 0x1000 >> 2);  // transfer address: halfword 0x1000
    for (std::uint32_t block = 0; block < 4; ++block) {
        const std::uint16_t flags = block == 0 ? 0x0400 : (block == 3 ? 0x0300 : 0);
        write(0x1A8, static_cast<std::uint16_t>(flags | (block + 1) << 4 | 4));
        for (std::uint32_t i = 1; i < 8; ++i) write(0x1A8, static_cast<std::uint16_t>(0x1F3C * (i + block)));
    }
    write(0x1AA, 0xC080 | 0x3000);  // on, unmuted, reverb writes, noise clock
    write(0x180, 0x3FFF);
    write(0x182, 0x3FFF);
    write(0x184, 0x2000);
    write(0x186, 0x2000);
    write(0x1A2, 0xE000);  // reverb work area
    for (std::uint32_t n = 0; n < 32; ++n) write(0x1C0 + 2 * n, static_cast<std::uint16_t>(0x0100 + n * 0x40));
    for (std::uint32_t v = 0; v < kVoices; ++v) {
        const std::uint32_t r = v << 4;
        write(r + 0x0, 0x3000);
        write(r + 0x2, 0x8000 | 0x40);  // a sweeping right volume
        write(r + 0x4, static_cast<std::uint16_t>(0x0800 + v * 0x0111));
        write(r + 0x6, 0x1000 >> 2);
        write(r + 0x8, 0x3F0F);
        write(r + 0xA, 0x0000);
    }
    write(0x190, 0xAAAA);  // every other voice modulated
    write(0x198, 0xFFFF);
    write(0x19A, 0x00FF);
    write(0x188, 0xFFFF);
    write(0x18A, 0x00FF);
}

}  // namespace busy_spu
