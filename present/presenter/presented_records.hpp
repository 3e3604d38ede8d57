#pragma once
// The records the picture being built shows, as the frame presenter sets them before each
// present: the current record and, for an in-between picture, the record drawn over it.

#include "present/record/frame_record.hpp"

namespace psx::present {

struct PresentedRecords {
    const FrameRecord* current = nullptr;
    // None means the current record's own picture.
    const FrameRecord* inBetween = nullptr;
    // The in-between is the last picture of its commit.
    bool finalInBetween = false;
};

}  // namespace psx::present
