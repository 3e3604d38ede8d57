#pragma once
// How the titles bind their draw natives: rows of {entry, name, body, depth treatment} in the
// titles' fixed order. A row whose body is not built yet, or whose entry the title lacks (0), is
// skipped; a native whose primitives need host depth adds its depth-plane hint after it is bound.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "hle/override_registry.hpp"
#include "machine/precise_shadow.hpp"

namespace psx {
class Core;
}

namespace orvik {

struct NativeEntry {
    std::uint32_t entry = 0;
    std::string_view name;
};

// A refusal ends the process: a title never draws with half its natives.
void installOverrideEntry(psx::Core& core, const NativeEntry& native, psx::hle::NativeBody body);
void installOverrideEntryIfSet(psx::Core& core, const NativeEntry& native, psx::hle::NativeBody body);

struct DepthTreatment {
    std::uint8_t mode = 0;
    float bias = 0;
};

struct DrawNativeRow {
    NativeEntry native;
    void (*body)(psx::Core& core) = nullptr;  // null: not built yet
    std::optional<DepthTreatment> depth;
};

// Unless the Core's list already has a hint for the entry.
void addDepthPlaneHint(psx::Core& core, std::uint32_t entry, const DepthTreatment& depth);

// Binds the rows that have a body and an entry, in order, each followed by its hint; answers the
// names bound.
std::vector<std::string_view> registerDrawNatives(psx::Core& core, std::span<const DrawNativeRow> rows);

}  // namespace orvik
