#pragma once
// A fresh, powered MDEC record made current for each test, and the words that drive it.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "devices/mdec/mdec.hpp"
#include "devices/mdec/tables.hpp"

namespace mdec_test {

constexpr std::uint32_t kData = 0x1F801820;
constexpr std::uint32_t kControl = 0x1F801824;
constexpr std::uint16_t kEndOfBlock = 0xFE00;

constexpr std::uint32_t kDecode = 0x20000000;
constexpr std::uint32_t kSetQuant = 0x40000000;
constexpr std::uint32_t kSetScale = 0x60000000;
constexpr std::uint32_t kDepth4 = 0u << 27;
constexpr std::uint32_t kDepth8 = 1u << 27;
constexpr std::uint32_t kDepth24 = 2u << 27;
constexpr std::uint32_t kDepth15 = 3u << 27;
constexpr std::uint32_t kSigned = 1u << 26;
constexpr std::uint32_t kMaskBit = 1u << 25;

inline std::uint16_t dc(std::uint32_t scale, std::int32_t c) {
    return static_cast<std::uint16_t>(scale << 10 | (static_cast<std::uint32_t>(c) & 0x3FF));
}
inline std::uint16_t ac(std::uint32_t run, std::int32_t c) { return dc(run, c); }

// Two halfwords per word, the first in the low half; an odd count is padded with a filler.
inline std::vector<std::uint32_t> packHalfwords(const std::vector<std::uint16_t>& halves) {
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < halves.size(); i += 2) {
        const std::uint32_t high = i + 1 < halves.size() ? halves[i + 1] : kEndOfBlock;
        words.push_back(halves[i] | high << 16);
    }
    return words;
}

struct OutputWord {
    std::uint32_t word;
    std::uint32_t offset;
};

class MdecTest : public testing::Test {
protected:
    MdecTest() : record_(psx::mdec::allocState()) {
        psx::mdec::select(record_);
        psx::mdec::power();
    }
    ~MdecTest() override {
        psx::mdec::select(nullptr);
        psx::mdec::freeState(record_);
    }

    psx::mdec::Mdec& m() { return *record_; }
    void write(std::uint32_t word) { psx::mdec::writeRegister(kData, word); }
    void control(std::uint32_t value) { psx::mdec::writeRegister(kControl, value); }
    std::uint32_t status() { return psx::mdec::readRegister(kControl); }
    std::uint32_t readData() { return psx::mdec::readRegister(kData); }

    // Processor-driven upload: the command and its words through the data port, with cycles.
    void send(std::uint32_t command, const std::vector<std::uint32_t>& words) {
        write(command);
        psx::mdec::run(psx::mdec::kPumpCycles);
        for (std::uint32_t word : words) write(word);
    }

    // Both tables: T[0] = dc, every other entry ac.
    void setQuantTables(std::uint8_t dcEntry, std::uint8_t acEntry) {
        std::vector<std::uint32_t> words(32, acEntry * 0x01010101u);
        words[0] = (words[0] & ~0xFFu) | dcEntry;
        words[16] = (words[16] & ~0xFFu) | dcEntry;
        send(kSetQuant | 1, words);
    }

    // The standard DCT basis, as players upload it.
    void setStandardScale() {
        psx::mdec::DefaultTables tables;
        psx::mdec::buildTables(tables);
        std::vector<std::uint32_t> words;
        for (int i = 0; i < 64; i += 2)
            words.push_back(static_cast<std::uint16_t>(tables.scale[i]) |
                            std::uint32_t{static_cast<std::uint16_t>(tables.scale[i + 1])} << 16);
        send(kSetScale, words);
    }

    // A decode as the machine's pump drives it: the command through the data port, then input
    // in bursts of at most 16 words and output whenever a block of 32 is ready (or, once the
    // decode is over, what remains), running the decoder when neither side can move; what is left
    // at the end is read through the port.
    std::vector<OutputWord> decode(std::uint32_t command, const std::vector<std::uint16_t>& halves) {
        const std::vector<std::uint32_t> input = packHalfwords(halves);
        control(psx::mdec::kControlDmaIn | psx::mdec::kControlDmaOut);
        write(command | static_cast<std::uint32_t>(input.size()));
        std::vector<OutputWord> output;
        std::size_t next = 0;
        for (int guard = 0; guard < 100000; ++guard) {
            bool progress = false;
            while (next < input.size() && psx::mdec::dmaInReady()) {
                const auto n = static_cast<std::uint32_t>(std::min<std::size_t>(16, input.size() - next));
                const std::uint32_t taken = psx::pushMdecInput(&input[next], n);
                next += taken;
                progress |= taken > 0;
                if (taken < n) break;
            }
            while (psx::mdec::dmaOutReady(32)) {
                const std::uint32_t block = std::min<std::uint32_t>(32, m().OutFIFO.in_count);
                for (std::uint32_t i = 0; i < block; ++i) {
                    OutputWord out{};
                    out.word = psx::mdec::dmaRead(out.offset);
                    output.push_back(out);
                }
                progress = true;
            }
            if (next == input.size() && !m().InCommand) break;
            if (!progress) {
                psx::mdec::run(psx::mdec::kPumpCycles);
                if (!psx::mdec::dmaInReady() && !psx::mdec::dmaOutReady(32) && m().InCommand) break;
            }
        }
        while ((status() & psx::mdec::kStatusOutEmpty) == 0) output.push_back({readData(), 0});
        return output;
    }

private:
    psx::mdec::Mdec* record_;
};

}  // namespace mdec_test
