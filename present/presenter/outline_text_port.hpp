#pragma once
// Where the presenter hands each committed frame's text: the machine's outline font atlas, asked
// with the prompt style of the moment. A presenter without it outlines nothing.

#include <cstdint>
#include <span>

#include "present/record/frame_record.hpp"
#include "titles/runtime/outline_font.hpp"

namespace psx::present {

class OutlineTextPort {
public:
    virtual ~OutlineTextPort() = default;
    // The title's fonts (not empty) and classifier (may be null) with the record's entries, whose
    // text the atlas marks, and the VRAM of 1024 × 512 halfwords their glyphs are read from.
    virtual void requestGlyphs(std::span<const game::OutlineFont> fonts, const game::OutlineGlyphs* classifier,
                               std::span<RecordEntry> entries, std::span<const std::uint16_t> vram) = 0;
};

}  // namespace psx::present
