// Which renderer the host gets: the window and the device for a run that shows its window, the
// headless one for every other run.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/application.hpp"
#include "host/pacing/monotonic_clock.hpp"
#include "host/window/device_renderer.hpp"
#include "tests/app/test_title.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/window_display.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/patient_host.hpp"

namespace {

const psx::host::LaunchConfig kLaunch{.nopace = true, .repl = false, .package = std::nullopt};

TEST(WindowHost, ARunWithoutAShownWindowIsHeadless) {
    const knob_test::RuntimeKnob hidden("TANDREL_SHOW_WINDOW", "0");
    shell_test::TestCatalog catalog;
    std::unique_ptr<psx::host::Host> host;
    const std::string log = machine_test::captureLog("", [&] { host = psx::host::make_host(catalog, kLaunch); });
    EXPECT_NE(dynamic_cast<psx::host::HeadlessRenderer*>(&host->renderer()), nullptr);
    EXPECT_EQ(log.find("[render]"), std::string::npos) << log;
}

class WindowHostTest : public window_test::WindowDisplayTest {};

TEST_F(WindowHostTest, AShownWindowComesUpWithTheHostUnderTheFamilyName) {
    const knob_test::RuntimeKnob shown("TANDREL_SHOW_WINDOW", "1");
    shell_test::TestCatalog catalog;
    std::unique_ptr<psx::host::Host> host;
    const std::string log = machine_test::captureLog("", [&] { host = psx::host::make_host(catalog, kLaunch); });
    auto* renderer = dynamic_cast<psx::host::DeviceRenderer*>(&host->renderer());
    ASSERT_NE(renderer, nullptr);
    ASSERT_NE(renderer->device(), nullptr);
    EXPECT_TRUE(renderer->window().shown);
    EXPECT_TRUE(renderer->windowShown());
    EXPECT_STREQ(SDL_GetWindowTitle(renderer->window().window), "Testfamily");
    EXPECT_NE(log.find("[render] renderer up\n"), std::string::npos) << log;
    const std::string down = machine_test::captureLog("", [&] { host.reset(); });
    EXPECT_NE(down.find("[render] device and window released\n"), std::string::npos) << down;
}

// A program run counts a fence that has not signalled within the budget of the real clock as a
// lost device; only the host the test rigs make waits for its fences however long they take.
TEST_F(WindowHostTest, TheProgramsHostKeepsTheRealFenceBudgetAndOnlyTheRigsHostWaitsPatiently) {
    const knob_test::RuntimeKnob shown("TANDREL_SHOW_WINDOW", "1");
    shell_test::TestCatalog catalog;
    const auto clockOf = [&](auto makeHost) {
        std::unique_ptr<psx::host::Host> host;
        machine_test::captureLog("", [&] { host = makeHost(catalog, kLaunch); });
        auto* renderer = dynamic_cast<psx::host::DeviceRenderer*>(&host->renderer());
        EXPECT_NE(renderer, nullptr);
        psx::host::MonotonicClock* clock = renderer != nullptr ? renderer->submission().clock : nullptr;
        machine_test::captureLog("", [&] { host.reset(); });
        return clock;
    };
    EXPECT_EQ(clockOf(psx::host::make_host), &psx::host::steadyClock());
    psx::host::MonotonicClock* patient = clockOf(synthetic::make_patient_host);
    ASSERT_NE(patient, nullptr);
    EXPECT_NE(patient, &psx::host::steadyClock());
    const double before = patient->nowMs();
    patient->sleepNs(1'000'000);
    EXPECT_EQ(patient->nowMs(), before) << "the budget never runs out";
}

}  // namespace
