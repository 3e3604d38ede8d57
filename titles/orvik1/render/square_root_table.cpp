/*
 * Takes a root by letting the GTE count leading bits, turning that count into a table offset and a
 * shift, and shifting the table's halfword.
 */
#include "titles/orvik1/render/square_root_table.hpp"

#include "devices/gte/gte.hpp"
#include "titles/orvik/render/guest_writer.hpp"

namespace orvik1 {

namespace {

constexpr std::uint32_t kLzcs = 30;
constexpr std::uint32_t kLzcr = 31;

}  // namespace

SquareRootResult squareRootViaTable(psx::Gte& gte, const orvik::GuestWriter& writer, std::uint32_t table,
                                    std::uint32_t value) {
    gte.writeData(kLzcs, value);
    if (value == 0) return {};
    SquareRootResult result;
    result.steps = normalizeForSquareRoot(value, static_cast<std::int32_t>(gte.readData(kLzcr)));
    // Only two bytes are read into it, so the upper half has to start as 0.
    std::uint32_t entry = 0;
    writer.readGuest(table + static_cast<std::uint32_t>(result.steps.tableOffset), entry, 2);
    result.raw = shiftHalfword(static_cast<std::int32_t>(entry), static_cast<std::uint32_t>(result.steps.rootShift));
    return result;
}

}  // namespace orvik1
