#pragma once
// The GPU's frame record, which the record tap fills and the presenter draws from, under the
// presenter's own names.

#include "gpu/record/draw_state.hpp"
#include "gpu/record/frame_record.hpp"

namespace psx::present {

using psx::BucketRef;
using gpu::ChainRun;
using gpu::DrawFlags;
using gpu::drawFlagsOf;
using gpu::DrawState;
using gpu::EntryKind;
using gpu::FrameRecord;
using gpu::kMaxPoolHalfwords;
using gpu::kMaxRecordEntries;
using gpu::kShapeLine;
using gpu::kShapePolygon;
using gpu::kShapeRectangle;
using gpu::RecordBackdrop;
using gpu::RecordCopy;
using gpu::RecordEntry;
using gpu::RecordFill;
using gpu::RecordPrimitive;
using gpu::RecordUpload;
using gpu::RecordVertex;
using gpu::SlotStart;
using gpu::SubPixel;
using gpu::TableExit;

}  // namespace psx::present
