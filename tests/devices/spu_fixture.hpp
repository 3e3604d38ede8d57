#pragma once
// A freshly powered SPU record selected for one test, with the interrupt line and the CD input
// captured.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "devices/spu/spu.hpp"
#include "devices/spu/hooks.hpp"

namespace psx::spu::test {

inline std::vector<int> irqLevels;
inline std::int32_t xaLeft = 0, xaRight = 0;

class SpuTest : public ::testing::Test {
protected:
    void SetUp() override {
        irqLevels.clear();
        xaLeft = xaRight = 0;
        setIrqLine([](int level) { irqLevels.push_back(level); });
        setXaSource([](std::int32_t& l, std::int32_t& r) {
            l = xaLeft;
            r = xaRight;
        });
        record_ = allocState();
        select(record_);
        power();
    }
    void TearDown() override {
        freeState(record_);
        setIrqLine(nullptr);
        setXaSource(nullptr);
    }

    Spu& spu() { return *spu_cur; }
    void reg(std::uint32_t address, std::uint16_t value) { writeRegister(address, value); }
    void samples(int n) {
        for (int i = 0; i < n; ++i) update(spu().clock_divider);
    }
    // Writes halfwords into sound RAM at a halfword address.
    void poke(std::uint32_t address, std::initializer_list<std::uint16_t> words) {
        for (std::uint16_t w : words) spu().SPURAM[address++ & kRamMask] = w;
    }

    Spu* record_ = nullptr;
};

}  // namespace psx::spu::test
