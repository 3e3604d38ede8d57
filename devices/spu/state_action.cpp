#include <cstddef>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devices/spu/hooks.hpp"
#include "devices/spu/spu.hpp"
#include "devices/spu/state_fields.hpp"
#include "support/log.hpp"

namespace psx::spu {

namespace {

// A field of the list as its place in a record, so that the 896 keys are made once rather than
// on every save and load.
struct PlacedField {
    std::size_t offset;
    std::uint32_t size;
    StateFieldKind kind;
    std::string key;
};

const std::vector<PlacedField>& placedFields() {
    static const std::vector<PlacedField> placed = [] {
        const auto scratch = std::make_unique<Spu>();
        const auto* base = reinterpret_cast<const std::uint8_t*>(scratch.get());
        std::vector<PlacedField> fields;
        for (StateFieldEntry& entry : stateFields(*scratch)) {
            const auto* data = static_cast<const std::uint8_t*>(entry.data);
            if (data < base || data + entry.size > base + sizeof(Spu)) {
                vantor::log::logf(vantor::log::kError, "spu", "state field {} lies outside the record", entry.key);
                std::abort();
            }
            fields.push_back({static_cast<std::size_t>(data - base), entry.size, entry.kind, std::move(entry.key)});
        }
        return fields;
    }();
    return placed;
}

int runSection(state::FieldListStream& stream, state::StreamDirection direction, Spu& record) {
    const std::vector<PlacedField>& placed = placedFields();
    auto* base = reinterpret_cast<std::uint8_t*>(&record);
    std::vector<state::StateField> fields;
    fields.reserve(placed.size());
    for (const PlacedField& field : placed) fields.push_back({base + field.offset, field.size, field.kind, field.key});
    return stream.section(direction, fields, "SPU");
}

}  // namespace

bool saveRecord(state::FieldListStream& stream, Spu& record) {
    return runSection(stream, state::StreamDirection::Save, record) != 0;
}

bool loadScratchRecord(state::FieldListStream& stream, Spu& scratch) {
    if (runSection(stream, state::StreamDirection::Load, scratch) == 0) return false;
    boundLoadedState(scratch);
    return true;
}

bool loadRecord(state::FieldListStream& stream, Spu& record) {
    // The section goes into a copy, which is bounded and only then replaces the record. The copy
    // is kept from one load to the next, so that a load does not allocate (and map) the sound RAM
    // afresh.
    thread_local const auto staged = std::make_unique<Spu>();
    *staged = record;
    if (!loadScratchRecord(stream, *staged)) return false;
    record = *staged;
    return true;
}

bool SPU_StateAction(state::FieldListStream& stream, bool load) {
    if (!load) return saveRecord(stream, *spu_cur);
    // A refused load leaves the record and the interrupt line as they were.
    if (!loadRecord(stream, *spu_cur)) return false;
    setIrqLevel(spu_cur->IRQAsserted ? 1 : 0);
    return true;
}

}  // namespace psx::spu
