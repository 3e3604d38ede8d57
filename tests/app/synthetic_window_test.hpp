#pragma once
// A window test of the synthetic title's session: SDL's audio on its dummy driver, a rig of the
// title, and at the end what the test built on the rig released before it, logs captured. Needs a
// display server (tools/test starts Xvfb) and skips without one.

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/gpu_device_fixture.hpp"
#include "tests/host/input_test_support.hpp"
#include "tests/host/window_display.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/support_title/synthetic_session.hpp"

namespace synthetic {

class WindowRigTest : public window_test::WindowDisplayTest {
protected:
    // The display's set-up and a rig of `fields` fields; a test's SetUp goes on only if
    // neither skipped nor failed.
    void SetUpRig(std::uint64_t fields) {
        WindowDisplayTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        input_test::drainEvents();
        // Before the session starts SDL's audio. A hint, not the variable: SDL keeps its own copy
        // of the environment from the time it first started.
        ASSERT_TRUE(SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy")) << SDL_GetError();
        rig = std::make_unique<SessionRig>(fields);
        ASSERT_TRUE(rig->ready()) << rig->probed.reason;
    }
    void TearDown() override {
        window_test::keep_libraries_loaded_since({});
        machine_test::captureLog("", [&] {
            releaseBeforeRig();
            rig.reset();
        });
        SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
        WindowDisplayTest::TearDown();
    }
    // What the test holds that uses the rig's session or host.
    virtual void releaseBeforeRig() {}

    // Boots the rig's session, its log shown if it fails.
    void bootRig() {
        bool booted = false;
        const std::string log = machine_test::captureLog("", [&] { booted = rig->session->boot(); });
        ASSERT_TRUE(booted) << log;
    }

    std::unique_ptr<SessionRig> rig;
};

}  // namespace synthetic
