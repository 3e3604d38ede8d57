#pragma once
// The CD side of a machine as state sections: "cdc" (the CD-ROM controller with its FIFOs,
// sequencer, response ring and owed stock reads) and "cd" (what the stock CD library model
// keeps between the game's calls). Reading decodes into a copy of the live record and checks
// every cursor, count and length the controller indexes with, so a refused payload leaves the
// machine's controller and library as they were; applying cannot fail.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/cd/cd_controller.hpp"
#include "hle/cd/stock_cd_state.hpp"
#include "machine/section_reader.hpp"

namespace psx::state {

struct CdcSection {
    // The bytes of each response entry the section keeps, and so the longest response it holds.
    static constexpr std::int32_t kResponseBytesSaved = 16;
    cd::Cdc controller;  // the saved fields; the rest as the live controller held them when read

    static CdcSection capture(const cd::Cdc& live);
    void write(std::vector<std::uint8_t>& out) const;
    // `live` gives the fields the section does not carry (its sources, clock, disc and stream).
    static std::optional<CdcSection> read(SectionReader& in, const cd::Cdc& live, std::string& error);
    // The saved fields; the live controller keeps its sources, clock, disc, stream and the flags
    // that survive a reset.
    void applyTo(cd::Cdc& live) const;
};

struct CdSection {
    std::array<std::uint8_t, 8> answer{};
    std::uint8_t answerPresent = 0;
    std::int32_t targetLba = -1;
    std::uint32_t readContinues = 0;
    std::uint32_t readInProgress = 0;

    static CdSection capture(const cd::StockCdState& stock);
    void write(std::vector<std::uint8_t>& out) const;
    static std::optional<CdSection> read(SectionReader& in, std::string& error);
    void applyTo(cd::StockCdState& stock) const;
};

}  // namespace psx::state
