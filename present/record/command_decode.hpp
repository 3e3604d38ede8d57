#pragma once
// The GPU's command decoders, which the record tap and the in-between frames share, under the
// presenter's own names.

#include "gpu/record/command_bits.hpp"
#include "gpu/record/command_decode.hpp"
#include "present/record/frame_record.hpp"

namespace psx::present {

using gpu::applyCompanion;
using gpu::applyStateCommand;
using gpu::CommandFlags;
using gpu::commandWordCount;
using gpu::decodeLineVertices;
using gpu::decodePolygonVertex;
using gpu::decodePolylineVertex;
using gpu::decodePrimitive;
using gpu::describeDrawState;
using gpu::fullCommandWordCount;
using gpu::isLine;
using gpu::isPolygon;
using gpu::isPolyline;
using gpu::isPolylineEnd;
using gpu::isRectangle;
using gpu::kGouraud;
using gpu::kQuadOrPolyline;
using gpu::kRawTexture;
using gpu::kSemiTransparent;
using gpu::kTextured;
using gpu::makeCopyEntry;
using gpu::makeFillEntry;
using gpu::makeLineEntry;
using gpu::opcodeOf;
using gpu::shiftPacketX;
using gpu::texpageAndClut;
using gpu::WordCompanion;
using gpu::wordCompanionOf;

}  // namespace psx::present
