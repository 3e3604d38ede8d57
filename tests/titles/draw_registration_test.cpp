// The titles' draw-native tables in their order, with the titles' entries and depth treatments;
// installing binds only the rows whose bodies are built, each hint once; the layouts the small
// natives share agree with the records that use them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/game.hpp"
#include "hle/override_registry.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/machine/log_capture.hpp"
#include "titles/orvik/draw_registration.hpp"
#include "titles/orvik/later_title_draw_natives.hpp"
#include "titles/orvik/render/hud_meter.hpp"
#include "titles/orvik1/draw/draw_facts.hpp"
#include "titles/orvik1/draw/draw_pass_registration.hpp"
#include "titles/orvik1/runtime.hpp"
#include "titles/orvik2/draw_facts.hpp"
#include "titles/orvik2/runtime.hpp"
#include "titles/orvik3/draw_facts.hpp"
#include "titles/orvik3/runtime.hpp"

namespace {

using Names = std::vector<std::string_view>;

// One expected table line. The mode doubles as the marker for an optional treatment: -1 means the
// row must have no depth treatment, and the bias beside it is then never compared.
struct Row {
    std::string_view name;
    std::uint32_t entry;
    int mode;  // -1: no hint
    float bias;
};

// Compares the table position by position, so a row that moves fails even when its content is
// right. The second half checks the same rows against the title's install steps.
TEST(Title1DrawPassTable, TheTwentyThreePassesInTheirOrder) {
    const Row expected[] = {
        {"orvik1-ordering-table", 0x80016784, -1, 0},     {"orvik1-cinematic-letterbox", 0x80018F30, -1, 0},
        {"orvik1-terrain-drawer", 0x800258F0, 0, 32},     {"orvik1-actor-list", 0x8001F158, -1, 0},
        {"orvik1-secondary-actor-list", 0x800208FC, -1, 0}, {"orvik1-actor-emitter", 0x8001F798, 1, 0},
        {"orvik1-lit-actor-emitter", 0x80020F34, 1, 0},   {"orvik1-sprite-queue", 0x80022A2C, 1, 0},
        {"orvik1-text-builder", 0x800181AC, -1, 0},       {"orvik1-digit-builder", 0x80017FE4, -1, 0},
        {"orvik1-cursor-builder", 0x80018534, -1, 0},     {"orvik1-paired-actor", 0x80023AC4, 1, 0},
        {"orvik1-sky", 0x8004EBA8, -1, 0},                {"orvik1-drop-shadow", 0x80059A48, -1, 0},
        {"orvik1-flame", 0x80058D64, -1, 0},              {"orvik1-rescue-star", 0x80058864, -1, 0},
        {"orvik1-moby-shadows", 0x80059F8C, -1, 0},       {"orvik1-portals", 0x80050BD0, 0, 32},
        {"orvik1-glow-emitters", 0x800580F4, -1, 0},      {"orvik1-sparkles", 0x800584C4, -1, 0},
        {"orvik1-particles", 0x800573C8, -1, 0},          {"orvik1-pause-backdrop-grey", 0x80017E98, -1, 0},
        {"orvik1-hud-quad", 0x8001919C, -1, 0},
    };
    const auto rows = orvik1::drawPassRows();
    // The sizes must agree before the loop runs, because the loop indexes expected by the position
    // in rows. ASSERT ends the test here instead of letting it read past the array.
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const orvik::DrawNativeRow& row = rows[i].row;
        EXPECT_EQ(row.native.name, expected[i].name) << i;
        EXPECT_EQ(row.native.entry, expected[i].entry) << expected[i].name;
        // A treatment must be present exactly when the expected mode is not negative. Mode 0 is
        // therefore a real treatment: the terrain drawer (0, 32) needs one, the sky (-1) must have
        // none.
        ASSERT_EQ(row.depth.has_value(), expected[i].mode >= 0) << expected[i].name;
        if (row.depth) {
            EXPECT_EQ(row.depth->mode, expected[i].mode) << expected[i].name;
            EXPECT_EQ(row.depth->bias, expected[i].bias) << expected[i].name;
        }
    }
    // Every registration of a row is one of the title's install steps, in the same order.
    std::vector<std::string_view> steps;
    for (const auto& step : orvik1::Runtime::installSteps()) steps.push_back(step.name);
    std::size_t at = 0;
    for (const orvik1::DrawPassRow& row : rows) {
        // The search starts at the last match, not one past it, so neighbouring rows that share a
        // registration may match the same step, and steps that belong to no row are passed over.
        // With steps A, B, C, rows registered under A, A, C match at 0, 0, 2. A row under A after
        // one under C fails, because its search starts at 2.
        const auto found = std::find(steps.begin() + static_cast<std::ptrdiff_t>(at), steps.end(), row.registration);
        ASSERT_NE(found, steps.end()) << row.registration;
        at = static_cast<std::size_t>(found - steps.begin());
    }
}

// A Game whose executable owns the titles' code.
struct Installed {
    template <class Runtime>
    explicit Installed(Runtime& runtime) : game(shell_test::makeGame(runtime)) {
        // The image is added before install runs, since an override is looked up by image and
        // entry together. bound() asks with this identity, so a binding made for another image
        // would not be found.
        executable = game->core.codeImages().add("executable", psx::packRange(0x10000, 0x80000), 0);
        log = machine_test::captureLog("", [&] { runtime.install(*game); });
    }
    // Null means that no override is bound at this entry in the executable image, and the tests
    // use it as a normal answer. The entry is the full address as the tables write it, such as
    // 0x80016784.
    const psx::hle::OverrideRecord* bound(std::uint32_t entry) const {
        return psx::hle::overrideRegistryOf(game->core)->find({executable, entry});
    }
    // Owns the core whose registry bound() reads, so a record pointer must not be used after this
    // object is gone.
    std::unique_ptr<psx::Game> game;
    psx::ImageIdentity executable;
    std::string log;
};

TEST(Title1DrawPassTable, TheInstallBindsTheBuiltPassesOnly) {
    orvik1::Runtime runtime;
    const Installed m(runtime);
    for (const orvik1::DrawPassRow& row : orvik1::drawPassRows()) {
        const psx::hle::OverrideRecord* record = m.bound(row.row.native.entry);
        // The comparison works in both directions: a row with a body must be bound, and a row
        // without one must leave its entry free.
        ASSERT_EQ(record != nullptr, row.row.body != nullptr) << row.row.native.name;
        // A null record has just been matched with a null body, so it is a valid outcome with
        // nothing more to compare.
        if (record == nullptr) continue;
        EXPECT_EQ(record->name, row.row.native.name);
        EXPECT_EQ(record->nativeReturn, psx::hle::NativeReturn::Void);
    }
}

// Serves as a non-null body, which is what makes a row count as built. The test below only binds
// it.
void doNothing(psx::Core&) {}

TEST(DrawRegistration, RowsWithoutBodyOrEntryAreSkippedAndAHintIsAddedOnce) {
    orvik1::Runtime runtime;
    const Installed m(runtime);
    psx::Core& core = m.game->core;
    // Counted after the title's own install, which may have added hints already, so the check
    // further down is relative to this number.
    const std::size_t before = core.preciseShadow.depthPlaneHints().size();
    // Each row isolates one condition: complete, no body, entry 0, and no depth treatment. Only
    // the first and the last may be bound, and the returned names keep the order of the rows.
    const orvik::DrawNativeRow rows[] = {
        {{0x80030000, "test-built"}, doNothing, orvik::DepthTreatment{.mode = 1, .bias = 2.5f}},
        {{0x80030100, "test-absent"}, nullptr, orvik::DepthTreatment{.mode = 0, .bias = 32}},
        {{0, "test-missing"}, doNothing, orvik::DepthTreatment{.mode = 0, .bias = 32}},
        {{0x80030200, "test-plain"}, doNothing, std::nullopt},
    };
    EXPECT_EQ(orvik::registerDrawNatives(core, rows), (Names{"test-built", "test-plain"}));
    EXPECT_EQ(m.bound(0x80030100), nullptr);
    // The entry already has a hint from the first row. This one differs in mode and bias, so the
    // check on the last hint shows which of the two survives: the first, with mode 1 and bias 2.5.
    orvik::addDepthPlaneHint(core, 0x80030000, {.mode = 0, .bias = 9});
    const auto hints = core.preciseShadow.depthPlaneHints();
    // Only one hint is new. The two skipped rows lose their treatments along with their bindings,
    // the plain row has none, and the repeated add changes nothing.
    ASSERT_EQ(hints.size(), before + 1);
    EXPECT_EQ(hints.back(), (psx::DepthPlaneHint{.writerEntry = 0x80030000, .mode = 1, .bias = 2.5f}));
}

// The facts are a template argument because laterTitleDrawRows takes them as one, which gives each
// title its own table. Taking expected as a reference to an array of 12 makes the compiler reject
// a list of any other length.
template <const orvik::LaterTitleDrawFacts& facts>
void expectLaterTitleTable(const Row (&expected)[12]) {
    const auto rows = orvik::laterTitleDrawRows<facts>();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].native.name, expected[i].name) << i;
        EXPECT_EQ(rows[i].native.entry, expected[i].entry) << expected[i].name;
        ASSERT_EQ(rows[i].depth.has_value(), expected[i].mode >= 0) << expected[i].name;
        if (rows[i].depth) {
            EXPECT_EQ(rows[i].depth->mode, expected[i].mode);
            EXPECT_EQ(rows[i].depth->bias, expected[i].bias);
        }
    }
}

// Both titles list the same twelve natives in the same order with the same treatments. The two
// lists differ only in the name prefix and the addresses, so a new native needs a row at the same
// place in both.
TEST(LaterTitleDrawTable, TheTwelveNativesOfEachTitleInTheirOrder) {
    const Row title2[] = {{"orvik2-terrain-drawer", 0x80023BB4, 0, 32}, {"orvik2-moby-visibility", 0x80043858, -1, 0},
                          {"orvik2-moby-drawer", 0x80044504, 2, 0},     {"orvik2-moby-shadows", 0x800499D4, -1, 0},
                          {"orvik2-moby-deferred", 0x80046FD8, -1, 0},  {"orvik2-sky-drawer", 0x80029170, -1, 0},
                          {"orvik2-depth-bins", 0x8001B2A8, -1, 0},     {"orvik2-field-letterbox", 0x8004D604, -1, 0},
                          {"orvik2-overlay-link", 0x8001B390, -1, 0},   {"orvik2-text", 0x8004A374, -1, 0},
                          {"orvik2-text-quads", 0x8004A59C, -1, 0},     {"orvik2-orvik-depth", 0x80041DBC, 0, 4}};
    const Row title3[] = {{"orvik3-terrain-drawer", 0x80022378, 0, 32}, {"orvik3-moby-visibility", 0x80030478, -1, 0},
                          {"orvik3-moby-drawer", 0x80031124, 2, 0},     {"orvik3-moby-shadows", 0x8002DDA8, -1, 0},
                          {"orvik3-moby-deferred", 0x80033C5C, -1, 0},  {"orvik3-sky-drawer", 0x8001C368, -1, 0},
                          {"orvik3-depth-bins", 0x8004E664, -1, 0},     {"orvik3-field-letterbox", 0x8001FF44, -1, 0},
                          {"orvik3-overlay-link", 0x8004E758, -1, 0},   {"orvik3-text", 0x8002E748, -1, 0},
                          {"orvik3-text-quads", 0x8002E970, -1, 0},     {"orvik3-orvik-depth", 0x8003CDA0, 0, 4}};
    expectLaterTitleTable<orvik2::facts::kDraw>(title2);
    expectLaterTitleTable<orvik3::facts::kDraw>(title3);
}

template <class Runtime>
void expectLaterTitleInstall(const orvik::LaterTitleDrawFacts& facts) {
    // Declared before the machine it is installed on, so it is destroyed after it.
    Runtime runtime;
    const Installed m(runtime);
    // The name endings of the natives that have a body in both titles. Giving another native a
    // body means adding its ending here, and a body with a depth treatment also changes the hint
    // count below.
    const Names built{"depth-bins", "field-letterbox", "overlay-link", "text", "text-quads", "orvik-depth"};
    for (std::size_t i = 0; i < orvik::kLaterTitleDrawRows; ++i) {
        const orvik::NativeEntry& native = facts.natives[i];
        // Drops the seven characters of the title prefix, so "orvik2-depth-bins" becomes
        // "depth-bins" and one list serves both titles. A prefix of another length would break the
        // match.
        const std::string_view suffix = native.name.substr(7);
        const bool isBuilt = std::ranges::find(built, suffix) != built.end();
        const psx::hle::OverrideRecord* record = m.bound(native.entry);
        ASSERT_EQ(record != nullptr, isBuilt) << native.name;
        if (record != nullptr) EXPECT_EQ(record->name, native.name);
    }
    // Without the terrain and moby drawers only the hero's hint, and no probe of the drawer's load.
    const auto hints = m.game->core.preciseShadow.depthPlaneHints();
    // ASSERT guards the access to hints[0] below.
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_EQ(hints[0], (psx::DepthPlaneHint{.writerEntry = facts.heroDepth.native.entry, .mode = 0, .bias = 4}));
    EXPECT_EQ(m.game->core.preciseShadow.probeFilter(), 0u);
}

TEST(LaterTitleDrawTable, TheInstallBindsTheBuiltNativesAndTheHerosHint) {
    expectLaterTitleInstall<orvik2::Runtime>(orvik2::facts::kDraw);
    expectLaterTitleInstall<orvik3::Runtime>(orvik3::facts::kDraw);
}

// Bit 2 is the sign of the three-bit value. 3 gives 3 * 4 = 12, 4 reads as -4 and gives -16, and 7
// reads as -1 and gives -4. The last case shows that higher bits are ignored: 0xFFFFFFF9 ends in
// 001, so it gives 4.
TEST(LaterTitleDrawTable, TheMobyDrawersDepthSlotIsTheLowThreeBitsSignedTimesFour) {
    const std::pair<std::uint32_t, std::int32_t> cases[] = {{0, 0}, {3, 12}, {4, -16}, {7, -4}, {0xFFFFFFF9, 4}};
    for (const auto& [loaded, shift] : cases) EXPECT_EQ(orvik::mobyDepthSlotShift(loaded), shift) << loaded;
}

// One value under one name: each field the small natives read is the layout's, and the first
// title's front chain block is the list its list-link routine links into.
TEST(DrawLayouts, TheRecordsUseTheLayoutsCells) {
    const auto check = [](const orvik::LaterTitleDrawFacts& draw, const orvik::TitleDrawLayout& layout) {
        EXPECT_EQ(draw.overlayLink.cursorCell, layout.cursorCell);
        // The overlay link's list and the depth bins' extra bin are the same cell. If the two
        // records drifted apart, packets would be linked into a list other than the one the depth
        // bins' record names.
        EXPECT_EQ(draw.overlayLink.listCell, layout.extraBinCell);
        EXPECT_EQ(draw.depthBins.cells.extraBin, layout.extraBinCell);
        EXPECT_EQ(draw.depthBins.cells.binsBase, layout.binsBaseCell);
        EXPECT_EQ(draw.depthBins.cells.binsEnd, layout.binsEndCell);
        EXPECT_EQ(draw.depthBins.routine, draw.natives[orvik::kDepthBinsRow].entry);
        EXPECT_EQ(draw.overlayLink.native.entry, draw.natives[orvik::kOverlayLinkRow].entry);
        EXPECT_EQ(draw.heroDepth.native.entry, draw.natives[orvik::kHeroDepthRow].entry);
    };
    check(orvik2::facts::kDraw, orvik2::facts::kDrawLayout);
    check(orvik3::facts::kDraw, orvik3::facts::kDrawLayout);
    EXPECT_EQ(orvik2::facts::kDrawLayout.saveArea, 0x8006A9ECu);
    EXPECT_EQ(orvik3::facts::kDrawLayout.sectorFlags, 0x80072330u);
    // A listed caller makes the hero native run its routine with a zero depth pair. Title 2 lists
    // none, so there the return address does not select that case.
    EXPECT_EQ(orvik3::facts::kDraw.heroDepth.flatCallers.size(), 1u);
    EXPECT_TRUE(orvik2::facts::kDraw.heroDepth.flatCallers.empty());
    EXPECT_EQ(orvik1::facts::kFrontChainBlock, 0x8007581Cu) << "the ordering-table pass's front bins and dllink's list";
}

// The larger natives' records name the same routines as the registration table, and the words
// the boot prefix, the packet layers, the HUD meter and the teleports name.
TEST(DrawLayouts, ThePassRecordsAgreeWithTheTablesThatNameTheSameWords) {
    // Holds references, so each entry must name facts that outlive the loop, as the
    // namespace-level constants do.
    struct Title {
        const char* name;
        const orvik::LaterTitleDrawFacts& draw;
        const orvik::DrawPassRecords& records;
        const orvik::TitleDrawLayout& layout;
        const orvik::BootPrefixDescription& bootPrefix;
    };
    for (const Title& t : {Title{"title 2", orvik2::facts::kDraw, orvik2::facts::kDrawPassRecords,
                                 orvik2::facts::kDrawLayout, orvik2::facts::kBootPrefix},
                           Title{"title 3", orvik3::facts::kDraw, orvik3::facts::kDrawPassRecords,
                                 orvik3::facts::kDrawLayout, orvik3::facts::kBootPrefix}}) {
        // Both titles run the same expectations, so this adds the title's name to a failure
        // message.
        SCOPED_TRACE(t.name);
        const auto& rows = t.draw.natives;
        const orvik::DrawPassRecords& r = t.records;
        EXPECT_EQ(r.terrain.native.entry, rows[orvik::kTerrainDrawerRow].entry);
        EXPECT_EQ(r.terrain.native.name, rows[orvik::kTerrainDrawerRow].name);
        EXPECT_EQ(r.mobyVisibility.entry, rows[orvik::kMobyVisibilityRow].entry);
        EXPECT_EQ(r.mobyDrawer.entry, rows[orvik::kMobyDrawerRow].entry);
        EXPECT_EQ(r.mobyShadows.entry, rows[orvik::kMobyShadowsRow].entry);
        EXPECT_EQ(r.deferred.entry, rows[orvik::kMobyDeferredRow].entry);
        EXPECT_EQ(r.sky.entry, rows[orvik::kSkyDrawerRow].entry);
        // The same value is recorded for two routines, so a change to one record has to be made in
        // the other as well.
        EXPECT_EQ(r.mobyShadows.textureBlock, r.mobyVisibility.resultValue);
        EXPECT_EQ(r.mobyDrawer.margin.stateWord, t.bootPrefix.scene.gameStateWord);
        EXPECT_EQ(t.layout.cameraPosition, t.bootPrefix.scene.shotPosition);
    }
    // From here on the checks concern a single title, because the records they compare are not
    // part of the struct above.
    EXPECT_EQ(orvik2::facts::kDrawPassRecords.mobyDrawer.margin.stateWord, orvik2::facts::kDepthBins.fullScreenUi.word);
    // The teleport words are found by position: index 1 must be the moby list cell and index 2 the
    // hero record. Reordering that array breaks these checks even if its values stay the same.
    EXPECT_EQ(orvik3::facts::kMobyTeleportWords[1], orvik3::facts::kDrawPassRecords.mobyVisibility.mobyListCell);
    EXPECT_EQ(orvik3::facts::kMobyTeleportWords[2], orvik3::facts::kDraw.heroDepth.heroRecord);
    // The HUD meter's constants carry no title in their name, but it is title 2's layout that they
    // must match.
    EXPECT_EQ(orvik::kHudPacketCursor, orvik2::facts::kDrawLayout.cursorCell);
    EXPECT_EQ(orvik::kHudPacketList, orvik2::facts::kDrawLayout.extraBinCell);
}

}  // namespace
