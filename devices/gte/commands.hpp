#pragma once
// The command bodies, one per command number; execute picks them from a table.

#include "devices/gte/arith.hpp"

namespace psx::gte::command {

using Body = void (*)(Step& step, std::uint32_t word);

// Geometry: projection, clipping, depth averages, vector products.
void rtps(Step& step, std::uint32_t word);
void rtpt(Step& step, std::uint32_t word);
void nclip(Step& step, std::uint32_t word);
void op(Step& step, std::uint32_t word);
void mvmva(Step& step, std::uint32_t word);
void sqr(Step& step, std::uint32_t word);
void avsz3(Step& step, std::uint32_t word);
void avsz4(Step& step, std::uint32_t word);

// Lighting and colour.
void dpcs(Step& step, std::uint32_t word);
void intpl(Step& step, std::uint32_t word);
void ncds(Step& step, std::uint32_t word);
void cdp(Step& step, std::uint32_t word);
void ncdt(Step& step, std::uint32_t word);
void dcpl(Step& step, std::uint32_t word);
void nccs(Step& step, std::uint32_t word);
void cc(Step& step, std::uint32_t word);
void ncs(Step& step, std::uint32_t word);
void nct(Step& step, std::uint32_t word);
void dpct(Step& step, std::uint32_t word);
void gpf(Step& step, std::uint32_t word);
void gpl(Step& step, std::uint32_t word);
void ncct(Step& step, std::uint32_t word);

}  // namespace psx::gte::command
