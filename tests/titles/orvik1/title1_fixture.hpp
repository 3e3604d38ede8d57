#pragma once
// The first title's synthetic executable on a headless Game, booted through its real runtime,
// with a pad that presses one button at one display field.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/input/pad_service.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/orvik_machine.hpp"
#include "titles/orvik1/frame_driver.hpp"

namespace title1_test {

using synthetic::orvik::LogEntry;

// Presses its button at the pad service of one field (counted from 1), and at no other.
class OnePressPad final : public psx::host::PadService {
public:
    void serviceFrame() override {
        ++fields;
        edges = fields == pressAt ? buttons : 0;
    }
    std::uint16_t pressedEdges() const override { return edges; }
    void clearButtons() override {}
    void withholdInput(bool) override {}
    void restoreButtons(std::uint16_t) override {}

    std::uint32_t fields = 0;
    std::uint32_t pressAt = 0;  // 0: never
    std::uint16_t buttons = kStart;
    std::uint16_t edges = 0;
};

struct Title1 {
    Title1() : machine(catalog, 0) {
        auto scripted = std::make_unique<OnePressPad>();
        pad = scripted.get();
        machine.game->pad = std::move(scripted);
    }

    void boot() {
        ASSERT_FALSE(catalog.program(0).executable.empty());
        std::string why;
        bool booted = false;
        bootLog = machine_test::captureLog("", [&] { booted = machine.boot(why); });
        ASSERT_TRUE(booted) << why << bootLog;
    }
    std::string step(std::uint32_t count = 1, std::string_view channels = "") {
        return machine_test::captureLog(channels, [&] { machine.step(count); });
    }
    // Steps until the boot has finished; the number of steps it took.
    std::uint32_t stepThroughBoot() {
        std::uint32_t steps = 0;
        machine_test::captureLog("", [&] {
            while (!driver().bootFinished() && steps < 2000) {
                machine.step();
                ++steps;
            }
        });
        return steps;
    }
    orvik1::FrameDriver& driver() { return dynamic_cast<orvik1::FrameDriver&>(machine.game->frameDriver()); }
    psx::Core& core() { return machine.game->core; }
    std::uint32_t word(std::uint32_t address) { return core().read32(address); }
    void poke(std::uint32_t address, std::uint32_t value) { core().poke32(address, value); }
    std::uint64_t fields() { return driver().fieldClock().fieldCount(); }

    synthetic::orvik::Catalog catalog;
    synthetic::orvik::Machine machine;
    OnePressPad* pad = nullptr;
    std::string bootLog;
};

}  // namespace title1_test
