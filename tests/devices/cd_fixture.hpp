#pragma once
// A CD controller on a clock that the test sets, driven through its four ports the way a game
// drives it, and a small test disc with data files and CD-XA runs for the reading tests, made
// once per suite.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "devices/cd/cd_controller.hpp"
#include "devices/cd/cd_xa_stream.hpp"
#include "devices/cd/disc.hpp"
#include "tests/support_disc/disc_fixture.hpp"

namespace cdtest {

using psx::cd::Cdc;

inline std::uint64_t readClock(const void* context) { return *static_cast<const std::uint64_t*>(context); }

struct CdcBench {
    std::uint64_t clock = 0;
    Cdc cdc;

    CdcBench() {
        cdc.reset();
        cdc.setClock(&clock, &readClock);
    }

    // Moves the clock to `cycle` and polls once; answers what poll answered.
    bool at(std::uint64_t cycle) {
        clock = cycle;
        return cdc.poll();
    }
    bool after(std::uint64_t cycles) { return at(clock + cycles); }

    void bank(std::uint8_t index) { cdc.writeRegister(0, index); }

    // Parameters into the FIFO, then the command byte, as a game writes them.
    void command(std::uint8_t commandByte, std::initializer_list<std::uint8_t> params = {}) {
        bank(0);
        for (std::uint8_t p : params) cdc.writeRegister(2, p);
        cdc.writeRegister(1, commandByte);
    }

    // The interrupt type of the head response (0 when none).
    std::uint8_t interrupt() {
        bank(1);
        return cdc.readRegister(3) & 7;
    }

    // The unread bytes of the current response, through port 1.
    std::vector<std::uint8_t> response() {
        std::vector<std::uint8_t> bytes;
        while ((cdc.readRegister(0) & 0x20) != 0) bytes.push_back(cdc.readRegister(1));
        return bytes;
    }

    void acknowledge(std::uint8_t value = 0x07) {
        bank(1);
        cdc.writeRegister(3, value);
    }

    // Runs the sequencer until the command has answered: its first response is the head.
    void runCommand(std::uint8_t commandByte, std::initializer_list<std::uint8_t> params = {}) {
        command(commandByte, params);
        at(clock + 12'315 + 1'815 * params.size() + 8'500);
    }

    // Reads and acknowledges the head response.
    std::vector<std::uint8_t> take() {
        std::vector<std::uint8_t> bytes = response();
        acknowledge();
        return bytes;
    }

    void request(std::uint8_t value) {
        bank(0);
        cdc.writeRegister(3, value);
    }
};

// A test disc: DATA.BIN (each 2,048-byte sector filled with its index + 1) and four CD-XA runs
// after the file system: channel 3 (two sectors), one data sector, channel 2 (two sectors,
// end of file on the last), and a channel 1 run of three sectors.
struct TestDisc {
    psx::testing::DiscFixture fixture;
    std::unique_ptr<psx::cd::Disc> disc = std::make_unique<psx::cd::Disc>();
    std::uint32_t dataLba = 0;  // DATA.BIN's first sector
    std::uint32_t channel3Lba = 0, dataSectorLba = 0, channel2Lba = 0, channel1Lba = 0;

    static constexpr std::uint32_t kDataSectors = 64;  // a stream read tries 64 sectors

    static std::vector<std::uint8_t> xaArea(std::uint8_t fill, std::uint32_t sectors) {
        return std::vector<std::uint8_t>(2'324 * sectors, fill);
    }

    bool make() {
        psx::testing::DiscSpec spec;
        std::vector<std::uint8_t> data(2'048 * kDataSectors);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i / 2'048 + 1);
        spec.files.push_back({"DATA.BIN", data});
        spec.xa.push_back({.data = xaArea(0x11, 2), .count = 2, .file = 1, .channel = 3});
        spec.xa.push_back({.data = {}, .count = 1, .file = 0, .channel = 0, .submode = 0x08});
        spec.xa.push_back({.data = xaArea(0x22, 2), .count = 2, .file = 1, .channel = 2, .eofOnLast = true});
        spec.xa.push_back({.data = xaArea(0x33, 3), .count = 3, .file = 1, .channel = 1});
        fixture = psx::testing::makeDiscFixture(spec);
        if (!fixture.ok || fixture.xa.size() != 4 || !disc->openPath(fixture.chd.string())) return false;
        const std::optional<psx::cd::FileExtent> extent = disc->findFile("DATA.BIN");
        if (!extent) return false;
        dataLba = extent->lba;
        channel3Lba = fixture.xa[0].lba;
        dataSectorLba = fixture.xa[1].lba;
        channel2Lba = fixture.xa[2].lba;
        channel1Lba = fixture.xa[3].lba;
        return true;
    }
};

// The test disc, made once for all the tests of the suite `Suite` (the fixture deriving from this).
template <class Suite>
class TestDiscSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        disc_ = std::make_unique<TestDisc>();
        if (!disc_->make()) disc_.reset();
    }
    static void TearDownTestSuite() { disc_.reset(); }

    static inline std::unique_ptr<TestDisc> disc_;
};

}  // namespace cdtest
