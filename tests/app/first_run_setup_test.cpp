// The first-run setup over the synthetic title's disc, in a real window (Xvfb in CI): the
// player's keys go in as SDL events and the chosen path through the dialog's own callback; what
// comes out is the result, the saved disc path and a title that provisions from it.
#include "app/first_run_setup.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.hpp"
#include "app/orvik_catalog.hpp"
#include "app/program_entry.hpp"
#include "app/title_catalog.hpp"
#include "provision/provisioning.hpp"
#include "provision/setup/setup_session.hpp"
#include "tests/app/setup_window_watch.hpp"
#include "tests/support_title/patient_host.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/window_display.hpp"
#include "tests/support_title/synthetic_program.hpp"

namespace {

namespace fs = std::filesystem;
using psx::host::FirstRunSetup;
using psx::host::SetupResult;

void push_key(SDL_Keycode code) {
    SDL_Event event{};
    event.type = SDL_EVENT_KEY_DOWN;
    event.key.key = code;
    ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
}

// Answers each dialog with the next scripted path (none: cancelled), from a thread of its own
// as SDL's dialog may; while answers remain it presses Return again so the screen asks for the
// next, and after the last it presses Escape unless the last is to be accepted.
struct ScriptedDialog {
    std::deque<std::optional<fs::path>> answers;
    bool lastAccepted = false;
    int shown = 0;

    FirstRunSetup::ShowDialog show() {
        return [this](SDL_DialogFileCallback callback, void* userdata) {
            ++shown;
            std::optional<fs::path> answer;
            if (!answers.empty()) answer = answers.front(), answers.pop_front();
            if (!answers.empty())
                push_key(SDLK_RETURN);
            else if (!lastAccepted)
                push_key(SDLK_ESCAPE);
            std::thread([=] {
                const std::string text = answer ? answer->string() : std::string();
                const char* list[] = {answer ? text.c_str() : nullptr, nullptr};
                callback(userdata, list, 0);
            }).join();
        };
    }
};

class FirstRunSetupTest : public window_test::WindowDisplayTest {
protected:
    static void SetUpTestSuite() {
        disc_ = std::make_unique<psx::testing::DiscFixture>(psx::testing::makeDiscFixture(title().discSpec()));
    }
    static void TearDownTestSuite() { disc_.reset(); }
    static synthetic::Title& title() {
        static synthetic::Title title;
        return title;
    }

    void SetUp() override {
        WindowDisplayTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(disc_ && disc_->ok);
        ::unsetenv(synthetic::Title::kDiscVariable);
        ::unsetenv("TANDREL_DISC");
        ScratchDir::put(scratch_ / "notes.txt", "not a disc");
        SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST);
    }
    const psx::host::TitleIdentity& record() { return title().identity; }
    fs::path savedPathFile() { return configDir() / "synthetic" / "disc-path"; }
    SetupResult run(ScriptedDialog& dialog, bool showWindow, std::string& log) {
        SetupResult result{};
        log = machine_test::captureLog("", [&] { result = FirstRunSetup(record(), dialog.show()).run(showWindow); });
        return result;
    }

    static inline std::unique_ptr<psx::testing::DiscFixture> disc_;
    SavedEnv env_{synthetic::Title::kDiscVariable, "TANDREL_DISC"};
    ScratchDir scratch_{"first-run"};
    knob_test::RuntimeKnob assets_{"TANDREL_ASSET_DIR", TANDREL_SOURCE_DIR};
};

TEST_F(FirstRunSetupTest, AnAcceptedDiscIsSavedAsChosenAndTheTitleProvisionsFromIt) {
    ScriptedDialog dialog{.answers = {scratch_ / "notes.txt", std::nullopt, disc_->chd}, .lastAccepted = true};
    push_key(SDLK_RETURN);
    std::string log;
    EXPECT_EQ(run(dialog, true, log), SetupResult::Accepted) << log;
    EXPECT_EQ(dialog.shown, 3) << "a refused file and a cancelled dialog leave the screen asking";
    EXPECT_EQ(ScratchDir::contents(savedPathFile()), disc_->chd.string() + "\n");

    const fs::path target = psx::host::title_executable_path(record(), scratch_ / "assets");
    log = machine_test::captureLog("", [&] {
        EXPECT_EQ(psx::host::provision_executable(record(), target), psx::host::ProvisionResult::Extracted);
    });
    EXPECT_EQ(ScratchDir::contents(target), std::string(title().executable.begin(), title().executable.end())) << log;
}

TEST_F(FirstRunSetupTest, AnAcceptedDiscWhosePathCannotBeSavedFails) {
    ScratchDir::put(configDir() / "synthetic", "a file where the title's directory would be");
    ScriptedDialog dialog{.answers = {disc_->chd}, .lastAccepted = true};
    push_key(SDLK_RETURN);
    std::string log;
    EXPECT_EQ(run(dialog, true, log), SetupResult::CouldNotRun) << log;
    EXPECT_NE(log.find("[disc:error] Synthetic Title cannot remember its disc: "), std::string::npos) << log;
}

TEST_F(FirstRunSetupTest, ClosingBeforeAnAcceptedDiscSavesNothing) {
    struct Case {
        const char* what;
        std::deque<std::optional<fs::path>> answers;
        SDL_Keycode first;
        int shown;
    };
    const Case cases[] = {
        {"escape at once", {}, SDLK_ESCAPE, 0},
        {"a wrong file, then escape", {scratch_ / "notes.txt"}, SDLK_RETURN, 1},
        {"a cancelled dialog, then escape", {std::nullopt}, SDLK_RETURN, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedDialog dialog{.answers = c.answers};
        push_key(c.first);
        std::string log;
        EXPECT_EQ(run(dialog, true, log), SetupResult::ClosedByUser);
        EXPECT_EQ(dialog.shown, c.shown);
        EXPECT_NE(log.find("[setup] Synthetic Title setup was closed without a disc"), std::string::npos) << log;
        EXPECT_FALSE(fs::exists(savedPathFile()));
    }
}

TEST_F(FirstRunSetupTest, WithoutTheWindowNothingIsAskedAndTheDiscVariableIsNamed) {
    psx::host::TitleIdentity bare = record();
    bare.discEnvVar = nullptr;
    struct Case {
        const psx::host::TitleIdentity* record;
        const char* line;
    };
    const Case cases[] = {
        {&record(), "[setup:error] Synthetic Title has no disc: set TANDREL_SYNTHETIC_DISC or TANDREL_DISC, or set "
                    "TANDREL_SHOW_WINDOW=1 to choose one"},
        {&bare, "[setup:error] Synthetic Title has no disc: set TANDREL_DISC or TANDREL_DISC, or set "
                "TANDREL_SHOW_WINDOW=1 to choose one"},
    };
    for (const Case& c : cases) {
        ScriptedDialog dialog;
        SetupResult result{};
        const std::string log =
            machine_test::captureLog("", [&] { result = FirstRunSetup(*c.record, dialog.show()).run(false); });
        EXPECT_EQ(result, SetupResult::CouldNotRun);
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(dialog.shown, 0);
        EXPECT_FALSE(fs::exists(savedPathFile()));
    }
}

// What the player is told on the screen when the dialog fails (no dialog provider, say) and when
// the chosen path is refused before any check; a cancel says nothing.
TEST(FirstRunSetupStatus, AFailedDialogAndARefusedPathAreNamedInTheStatusLine) {
    struct Case {
        const char* what;
        const char* error;  // null: the dialog answers with the path
        std::optional<fs::path> answer;
        const char* status;
        bool refused;
    };
    const Case cases[] = {
        {"no dialog provider", "no dialog provider", std::nullopt, "the file picker failed: no dialog provider", true},
        {"a path that is not there", nullptr, fs::path("/nonexistent/where.chd"),
         "the selected location could not be read", true},
        {"cancelled", nullptr, std::nullopt, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setup_ui::SetupModel model;
        model.required = {{.key = "disc", .file_name = "", .label = "Game disc"}};
        model.use_in_place = true;
        const setup_ui::SessionOwner session = setup_ui::SetupSession::create(model, {}, {});
        const FirstRunSetup::ShowDialog dialog = [&](SDL_DialogFileCallback callback, void* userdata) {
            std::thread([&] {
                if (c.error != nullptr) {
                    SDL_SetError("%s", c.error);
                    callback(userdata, nullptr, 0);
                    SDL_CleanupTLS();  // SDL keeps the error text per thread; this one is not SDL's
                    return;
                }
                const std::string text = c.answer ? c.answer->string() : std::string();
                const char* list[] = {c.answer ? text.c_str() : nullptr, nullptr};
                callback(userdata, list, 0);
            }).join();
        };
        std::optional<fs::path> chosen;
        const std::string log = machine_test::captureLog("", [&] { chosen = psx::host::ask_for_file(dialog, *session); });
        EXPECT_EQ(chosen, c.answer);
        if (chosen) session->choose({*chosen});
        EXPECT_EQ(session->message(), c.status) << log;
        EXPECT_EQ(session->refused(), c.refused);
    }
}

// A player's first start: no argument, no disc anywhere, the window allowed. Every title's setup
// opens in turn; each is closed (as its window's close would) as soon as it shows, and the
// program ends normally.
TEST_F(FirstRunSetupTest, WithNoArgumentAndNoDiscTheProgramOpensTheSetupAndEndsNormallyWhenItIsClosed) {
    SavedEnv discs{"TANDREL_ORVIK_DISC", "TANDREL_ORVIK2_DISC", "TANDREL_ORVIK3_DISC"};
    for (const char* name : {"TANDREL_ORVIK_DISC", "TANDREL_ORVIK2_DISC", "TANDREL_ORVIK3_DISC"}) ::unsetenv(name);
    const knob_test::RuntimeKnob window("TANDREL_SHOW_WINDOW", "1");
    const knob_test::RuntimeKnob assets("TANDREL_ASSET_DIR", scratch_.path().string());
    setup_test::SetupWindowWatch closer(
        [](const std::string&, SDL_WindowID window) { return setup_test::SetupWindowWatch::closeRequest(window); });

    // As the program's entry runs it: its own catalog and services, the game window included
    // (patient with its device's fences, as every test's is).
    int code = -1;
    const std::string log = machine_test::captureLog("", [&] {
        const char* argv[] = {"tandrel"};
        psx::host::ApplicationServices services;
        services.makeHost = synthetic::make_patient_host;
        code = psx::host::run_program(psx::host::make_orvik_catalog(), 1, argv, std::move(services));
    });

    EXPECT_EQ(code, psx::host::kExitNormal) << log;
    const std::unique_ptr<psx::host::TitleCatalog> catalog = psx::host::make_orvik_catalog();
    std::vector<std::string> expected;
    for (const psx::host::TitleIdentity& record : catalog->entries()) {
        expected.push_back(std::string(record.displayTitle) + " setup");
        EXPECT_NE(log.find("[setup] " + std::string(record.displayTitle) + " setup was closed without a disc"),
                  std::string::npos)
            << log;
    }
    EXPECT_EQ(closer.titles(), expected);
}

}  // namespace
