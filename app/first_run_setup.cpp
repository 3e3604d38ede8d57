/*
 * Runs the screen that asks for a title's disc image until one is accepted, the window is closed
 * or the screen cannot run. The run method builds a session and a view over it, then loops: a view
 * action may open the file dialog, the chosen path goes to the session, and the validation
 * callback checks the image. The dialog may answer on another thread, so its answer travels in a
 * record with a lock and a done flag. An accepted path is then saved for the title.
 */
#include "app/first_run_setup.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_events.h>
#include <SDL3/SDL_filesystem.h>
#include <SDL3/SDL_timer.h>

#include <string_view>
#include <utility>
#include <vector>

#include "app/watchdog.hpp"
#include "provision/saved_disc.hpp"
#include "provision/setup/chosen_disc.hpp"
#include "provision/setup/setup_session.hpp"
#include "support/log.hpp"
#include "ui/setup/setup_view.hpp"

namespace psx::host {

namespace {

using vantor::log::kError;
using vantor::log::kInfo;
using vantor::log::kWarn;
using vantor::log::logf;

constexpr const char* kChannel = "setup";

setup_ui::SetupModel disc_model(const TitleIdentity& record) {
    const std::string title(record.displayTitle);
    setup_ui::SetupModel model;
    model.title = title + " setup";
    model.message = title + " needs your " + std::string(record.serial) + " disc image.";
    model.hint = "A .chd image of the original disc. It is checked before anything is saved.";
    model.footer = "The original game is not included.";
    model.required = {{.key = "disc", .file_name = "", .label = "Game disc"}};
    model.accept_archive = false;
    model.use_in_place = true;
    model.browse_label = "Choose disc image";
    model.accepted_message = "Disc accepted.";
    return model;
}

}  // namespace

// An empty function is replaced by SDL's dialog here, so dialog_ can be called later without a
// test.
FirstRunSetup::FirstRunSetup(const TitleIdentity& record, ShowDialog dialog)
    : record_(&record), dialog_(dialog ? std::move(dialog) : ShowDialog(show_disc_image_dialog)) {}

void show_disc_image_dialog(SDL_DialogFileCallback callback, void* userdata) {
    static constexpr SDL_DialogFileFilter kFilters[] = {{"Disc image (CHD)", "chd"}, {"All files", "*"}};
    SDL_ShowOpenFileDialog(callback, userdata, nullptr, kFilters, 2, SDL_GetUserFolder(SDL_FOLDER_HOME), false);
}

void FirstRunSetup::onFileChosen(void* userdata, const char* const* fileList, int) {
    auto& answer = *static_cast<FileDialogAnswer*>(userdata);
    {
        const std::lock_guard guard(answer.lock);
        // SDL reports a failure as a null list and a cancel as a list whose first entry is null. A
        // cancel therefore leaves both fields empty. SDL keeps its error text per thread, so it
        // has to be read here in the callback.
        if (fileList == nullptr)
            answer.error = SDL_GetError();
        else if (fileList[0] != nullptr)
            answer.chosen = std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(fileList[0])));
    }
    // This must be the last touch of the answer: once the waiting thread sees true it may return
    // and destroy the record, which lives on its stack.
    answer.done.store(true, std::memory_order_release);
}

std::optional<std::filesystem::path> ask_for_file(const FirstRunSetup::ShowDialog& dialog,
                                                  setup_ui::SetupSession& session) {
    FirstRunSetup::FileDialogAnswer answer;
    dialog(&FirstRunSetup::onFileChosen, &answer);
    // There is no timeout, because the callback holds a pointer to the local answer and leaving
    // early would let it write to a dead object. Events are pumped since a dialog may need them to
    // finish, and the 10 ms delay keeps the wait from spinning.
    while (!answer.done.load(std::memory_order_acquire)) {
        SDL_PumpEvents();
        SDL_Delay(10);
    }
    const std::lock_guard guard(answer.lock);
    if (!answer.error.empty()) {
        logf(kWarn, kChannel, "the file picker failed: {}", answer.error);
        session.refuse("the file picker failed: " + answer.error);
    }
    return answer.chosen;
}

SetupResult FirstRunSetup::run(bool showWindow) const {
    // On the selector's path the game window's watchdog is armed already; reading the screen
    // and the file dialog take as long as the player does.
    const WatchdogPause waiting;
    const TitleIdentity& record = *record_;
    std::filesystem::path accepted;
    const auto validate = [this, &accepted](const std::vector<setup_ui::StagedFile>& staged) -> std::string {
        // Clearing first keeps a path accepted earlier from surviving a later refusal. An empty
        // text means the image passed, and the path is kept only then.
        accepted.clear();
        if (staged.size() != 1) return "choose one disc image";
        std::string text = check_chosen_disc(*record_, staged.front().path);
        if (text.empty()) accepted = staged.front().path;
        return text;
    };
    // The callback refers to the local accepted path, which is declared before the session and so
    // outlives it.
    const setup_ui::SessionOwner session =
        setup_ui::SetupSession::create(disc_model(record), {.staging_root = {}, .max_copy_bytes = 67'108'864}, validate);

    setup_ui::ViewOptions options;
    options.title = session->model().title;
    options.width = 960;
    options.height = 540;
    options.resizable = true;
    options.offscreen = !showWindow;
    setup_ui::SetupView view(*session, std::move(options));
    if (!view.open()) {
        logf(kError, kChannel, "the {} setup screen could not open: {}", record.displayTitle, view.error());
        return SetupResult::CouldNotRun;
    }
    // With the window hidden nobody can choose a file, so one frame is drawn offscreen and the log
    // names the settings to use instead.
    if (!showWindow) {
        view.frame();
        view.close();
        const char* variable = record.discEnvVar != nullptr ? record.discEnvVar : "TANDREL_DISC";
        logf(kError, kChannel, "{} has no disc: set {} or TANDREL_DISC, or set TANDREL_SHOW_WINDOW=1 to choose one",
             record.displayTitle, variable);
        return SetupResult::CouldNotRun;
    }
    for (;;) {
        if (!view.isOpen()) {
            view.close();
            logf(kInfo, kChannel, "{} setup was closed without a disc", record.displayTitle);
            return SetupResult::ClosedByUser;
        }
        for (const setup_ui::ViewAction action : view.takeActions()) {
            switch (action) {
                case setup_ui::ViewAction::Close: view.requestClose(); break;
                case setup_ui::ViewAction::Choose:
                    // A cancelled or failed dialog yields no path, so the session is left without
                    // a new choice and the loop goes on.
                    if (std::optional<std::filesystem::path> chosen = ask_for_file(dialog_, *session))
                        session->choose({*chosen});
                    break;
                // Nothing to do here, as an accepted disc ends the loop by itself below.
                case setup_ui::ViewAction::Start: break;
            }
        }
        session->validatePending();
        if (session->state() == setup_ui::SetupState::Accepted) {
            view.frame();
            view.close();
            // A disc that passed the check still gives CouldNotRun when its path cannot be saved.
            return SavedDisc(record).save(accepted) ? SetupResult::Accepted : SetupResult::CouldNotRun;
        }
        view.frame();
    }
}

}  // namespace psx::host
