/*
 * Turns one raw XA audio sector into packed stereo frames, working through its sound groups, the
 * units in each group and the 28 samples of each unit. Every sample is predicted from the two
 * before it on the same channel. That state passes from unit to unit and, through `history`, from
 * call to call, so the sectors of one stream must be decoded in order.
 */
#include "devices/cd/cd_xa_decode.hpp"

#include <algorithm>

namespace psx::cd {

namespace {

constexpr int kGroups = 18;
constexpr int kGroupBytes = 128;
// The groups start after sync, header and subheader and end at 24 + 18 * 128 = 2,328, inside the
// raw sector.
constexpr int kFirstGroup = 24;
constexpr int kSamplesPerUnit = 28;

struct Filter {
    int f0, f1;
};

// Weights for the last two samples in units of 1/64. The table has 16 entries so that any 4-bit
// index is in range; those past the fifth are zero and predict nothing.
constexpr Filter kFilters[16] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

constexpr std::uint8_t kCodingStereo = 0x01;
constexpr std::uint8_t kCodingLowRate = 0x04;
constexpr std::uint8_t kCodingEightBit = 0x10;

}  // namespace

XaDecoded decodeXaAdpcm(const std::uint8_t* sector, std::span<std::uint32_t, kMaxXaFrames> frames,
                        std::array<std::uint32_t, 2>& history) {
    const std::uint8_t coding = sector[19];
    const bool stereo = (coding & kCodingStereo) != 0;
    const bool eightBit = (coding & kCodingEightBit) != 0;
    const int units = eightBit ? 4 : 8;
    const int channels = stereo ? 2 : 1;
    const int unitsPerChannel = units / channels;

    for (int g = 0; g < kGroups; ++g) {
        const std::uint8_t* group = sector + kFirstGroup + g * kGroupBytes;
        for (int u = 0; u < units; ++u) {
            // Parameters for units 0-3 sit at bytes 0-3 and for units 4-7 at bytes 8-11, each with
            // a copy four bytes later. Unit 5 uses byte 9 and its copy at 13.
            const int paramAt = (u & 3) + (u & 4) * 2;
            const std::uint8_t param = group[paramAt];
            const bool intact = param == group[paramAt + 4];
            const int shift = param & 15;
            const Filter filter = kFilters[param >> 4];
            const int channel = stereo ? (u & 1) : 0;
            int p1 = static_cast<std::int16_t>(history[channel] >> 16);
            int p2 = static_cast<std::int16_t>(history[channel] & 0xFFFF);
            // In 4-bit stereo, group 1 and unit 3 give (1 * 4 + 1) * 28 = 140. Unit 2 gives the
            // same, as it is the left half of those frames.
            const std::uint32_t first = static_cast<std::uint32_t>((g * unitsPerChannel + u / channels) * kSamplesPerUnit);
            for (int k = 0; k < kSamplesPerUnit; ++k) {
                int raw = 0;
                if (eightBit) {
                    raw = static_cast<std::int16_t>(group[16 + 4 * k + u] << 8);
                } else {
                    const std::uint8_t byte = group[16 + 4 * k + (u >> 1)];
                    // Two units share each byte, the even one in the low nibble. Shifting into the
                    // top four bits of a 16-bit value gives the sign.
                    raw = static_cast<std::int16_t>(((u & 1) != 0 ? byte >> 4 : byte & 15) << 12);
                }
                // With filter 1, `p1` = 640, a raw value of 0x1000 and a shift of 4, this is 256 +
                // (640 * 60 >> 6) = 856. The clamped result feeds the next prediction.
                const int sample = std::clamp((raw >> shift) + ((p1 * filter.f0 + p2 * filter.f1) >> 6), -32768, 32767);
                p2 = p1;
                p1 = sample;
                // A unit whose parameter disagrees with its copy is heard as silence; its
                // decoded values still carry the prediction on.
                const std::uint32_t out = intact ? static_cast<std::uint16_t>(sample) : 0u;
                // A left unit comes before the right unit of the same frames, so it starts
                // each frame afresh: nothing of the caller's buffer is ever read.
                std::uint32_t& frame = frames[first + static_cast<std::uint32_t>(k)];
                if (!stereo)
                    frame = out | out << 16;
                else if (channel == 0)
                    frame = out;
                else
                    frame |= out << 16;
            }
            history[channel] = static_cast<std::uint32_t>(static_cast<std::uint16_t>(p1)) << 16 |
                               static_cast<std::uint16_t>(p2);
        }
    }
    // Mono 4-bit gives 18 * 8 * 28 = 4,032 frames, which fills the buffer; stereo 4-bit gives
    // 2,016 and stereo 8-bit 1,008.
    const auto count = static_cast<std::uint32_t>(kGroups * unitsPerChannel * kSamplesPerUnit);
    return {(coding & kCodingLowRate) != 0 ? kXaRateLow : kXaRateHigh, count};
}

}  // namespace psx::cd
