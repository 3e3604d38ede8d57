// The host a process makes once: what it hands its sessions and what it tells the log.

#include "app/host.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/app/test_title.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support/saved_env.hpp"

namespace {

TEST(Host, TheContextReachesEveryServiceAndTheLogNamesTheLaunch) {
    const knob_test::RuntimeKnob frames("TANDREL_NATIVE_FRAMES", "7");
    shell_test::TestCatalog catalog;
    auto renderer = std::make_unique<psx::host::HeadlessRenderer>();
    auto controllers = std::make_unique<psx::host::HostInput>();
    psx::host::HeadlessRenderer* const shownRenderer = renderer.get();
    psx::host::HostInput* const input = controllers.get();
    std::unique_ptr<psx::host::Host> host;
    const psx::host::LaunchConfig launch{.nopace = true, .repl = false, .package = std::nullopt};
    const std::string log = machine_test::captureLog("", [&] {
        host = std::make_unique<psx::host::Host>(catalog, launch, psx::host::HostDevices{std::move(renderer), std::move(controllers)});
    });
    psx::host::HostContext& context = host->context();
    EXPECT_EQ(context.host, host.get());
    EXPECT_EQ(context.renderer, shownRenderer);
    EXPECT_EQ(context.controllers, input);
    EXPECT_EQ(*context.quitFlag, 0);
    input_test::drainEvents();
    input_test::pushQuit();
    input->pumpEvents();
    EXPECT_EQ(*context.quitFlag, 1);  // closing the window reaches the sessions
    EXPECT_EQ(context.runBudget->budget, 7u);
    EXPECT_EQ(context.shell.bound, nullptr);
    EXPECT_EQ(context.loadStatePending, 1);
    EXPECT_EQ(shownRenderer->windowTitle, "Testfamily");
    EXPECT_TRUE(host->launch().nopace);
    EXPECT_NE(log.find("[cfg] launch config: nopace=on repl=off package=none\n"), std::string::npos) << log;
}

// The start-up audit runs before any disc is looked for; the disc variables of the catalog's
// titles and the generic one are the titles' own from the start, and a stray one is still told.
TEST(HostDeathTest, TheStartUpAuditKnowsTheDiscVariables) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    SavedEnv env;
    env.set("TANDREL_DISC", "/discs/any.chd");
    env.set("TANDREL_TEST_TITLE_DISC", "/discs/test.chd");
    env.set("TANDREL_HOST_STRAY", "1");
    const auto audit = [](const std::string& log) {
        return log.find("UNKNOWN TANDREL_DISC ") == std::string::npos &&
               log.find("UNKNOWN TANDREL_TEST_TITLE_DISC ") == std::string::npos &&
               log.find("[cfg:warn] UNKNOWN TANDREL_HOST_STRAY is set and matched nothing") != std::string::npos;
    };
    EXPECT_EXIT(
        {
            shell_test::TestCatalog catalog;
            const psx::host::Host host(catalog, {.nopace = true, .repl = false, .package = std::nullopt},
                                       {std::make_unique<psx::host::HeadlessRenderer>(),
                                        std::make_unique<psx::host::HostInput>()});
            std::exit(0);
        },
        testing::ExitedWithCode(0), testing::Truly(audit));
}

}  // namespace
