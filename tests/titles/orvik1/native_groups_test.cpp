// The first title's install binds each native of its registration groups at the game routine's
// address under the routine's name, all to the executable that owns them.

#include <gtest/gtest.h>

#include <cstdint>
#include <format>
#include <memory>
#include <string_view>

#include "app/game.hpp"
#include "hle/override_registry.hpp"
#include "tests/app/headless_game.hpp"
#include "tests/machine/log_capture.hpp"
#include "titles/orvik1/runtime.hpp"

namespace {

// Installs the runtime on a headless game, then looks up each expected native by executable and
// address and compares its name and return kind. The closing size check makes the table
// exhaustive.
TEST(Orvik1NativeGroups, EachNativeIsBoundAtItsRoutineUnderItsName) {
    orvik1::Runtime runtime;
    std::unique_ptr<psx::Game> game = shell_test::makeGame(runtime);
    // Registered before the install, since the natives are bound to this image and its identity is
    // half of the lookup key below. The range covers each table address without its segment bits,
    // for example 0x16500 for 0x80016500.
    const psx::ImageIdentity executable =
        game->core.codeImages().add("executable", psx::packRange(0x10000, 0x80000), 0);
    machine_test::captureLog("", [&] { runtime.install(*game); });

    const struct {
        std::uint32_t address;
        std::string_view name;
        // Rows that leave this out expect a native that returns a value; those without a result
        // have to say Void.
        psx::hle::NativeReturn nativeReturn = psx::hle::NativeReturn::Value;
    } natives[] = {
        {0x80016500, "cd_loader"},
        {0x80016698, "cd_stream_read"},
        {0x800163E4, "cd_retry_step"},
        {0x8002DF9C, "level_transition_update"},
        {0x8006272C, "rand"},
        {0x8004AC24, "orvik1-orvik-reset-cut"},
        {0x80016784, "orvik1-ordering-table", psx::hle::NativeReturn::Void},
        {0x80018F30, "orvik1-cinematic-letterbox", psx::hle::NativeReturn::Void},
        {0x800258F0, "orvik1-terrain-drawer", psx::hle::NativeReturn::Void},
        {0x800181AC, "orvik1-text-builder", psx::hle::NativeReturn::Void},
        {0x80017FE4, "orvik1-digit-builder", psx::hle::NativeReturn::Void},
        {0x80018534, "orvik1-cursor-builder", psx::hle::NativeReturn::Void},
    };
    const psx::hle::OverrideRegistry* registry = psx::hle::overrideRegistryOf(game->core);
    ASSERT_NE(registry, nullptr);
    for (const auto& native : natives) {
        const psx::hle::OverrideRecord* record = registry->find({executable, native.address});
        // Stops the test at a missing binding, because the next lines dereference the record; the
        // message gives the address.
        ASSERT_NE(record, nullptr) << std::format("0x{:08X}", native.address);
        EXPECT_EQ(record->name, native.name);
        EXPECT_EQ(record->nativeReturn, native.nativeReturn);
    }
    // The rows have distinct addresses and were all found, so equal counts mean nothing else is
    // bound. A native added to the install needs a row here too.
    EXPECT_EQ(registry->size(), std::size(natives));
}

}  // namespace
