/*
 * Binds native bodies over guest routines by entry address. registerDrawNatives() walks a title's
 * rows in order, installs each one it keeps and then adds the depth-plane hint if the row has one.
 */
#include "titles/orvik/draw_registration.hpp"

#include <string>

#include "machine/core.hpp"

namespace orvik {

void installOverrideEntry(psx::Core& core, const NativeEntry& native, psx::hle::NativeBody body) {
    psx::hle::installOverride(core, native.entry, std::string(native.name), std::move(body),
                              psx::hle::NativeReturn::Void);
}

void installOverrideEntryIfSet(psx::Core& core, const NativeEntry& native, psx::hle::NativeBody body) {
    // With entry 0 the body is dropped and nothing is bound.
    if (native.entry != 0) installOverrideEntry(core, native, std::move(body));
}

void addDepthPlaneHint(psx::Core& core, std::uint32_t entry, const DepthTreatment& depth) {
    core.preciseShadow.addDepthPlaneHint({.writerEntry = entry, .mode = depth.mode, .bias = depth.bias});
}

std::vector<std::string_view> registerDrawNatives(psx::Core& core, std::span<const DrawNativeRow> rows) {
    std::vector<std::string_view> bound;
    for (const DrawNativeRow& row : rows) {
        if (row.body == nullptr || row.native.entry == 0) continue;
        installOverrideEntry(core, row.native, row.body);
        if (row.depth) addDepthPlaneHint(core, row.native.entry, *row.depth);
        // These are views, so the text behind the rows' names must outlive the answer.
        bound.push_back(row.native.name);
    }
    return bound;
}

}  // namespace orvik
