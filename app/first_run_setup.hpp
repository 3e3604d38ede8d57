#pragma once
// The first-run setup: when a title's executable cannot be provisioned from any disc image the
// program can find, a small screen of its own asks the player for the title's disc image,
// checks the chosen image before anything is saved and remembers its path, so that provisioning
// can extract the executable from it. The image is used where it lies and never copied.

#include <SDL3/SDL_dialog.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "app/application_ports.hpp"
#include "provision/title_identity.hpp"

namespace setup_ui {
class SetupSession;
}

namespace psx::host {

class FirstRunSetup {
public:
    // The answer of one open-file dialog; the dialog's callback may run on a thread of its own.
    struct FileDialogAnswer {
        std::atomic<bool> done = false;
        std::mutex lock;
        std::optional<std::filesystem::path> chosen;  // none: cancelled
        std::string error;
    };
    // Shows the open-file dialog, which answers through the callback with the user data; the
    // default is SDL's dialog, and a test answers through the same callback.
    using ShowDialog = std::function<void(SDL_DialogFileCallback callback, void* userdata)>;

    explicit FirstRunSetup(const TitleIdentity& record, ShowDialog dialog = {});

    SetupResult run(bool showWindow) const;

    static void onFileChosen(void* answer, const char* const* fileList, int filter);

private:
    const TitleIdentity* record_;
    ShowDialog dialog_;
};

// Shows the dialog and waits for its answer, pumping events meanwhile: the chosen path, or none
// when the player cancelled or the dialog failed, which the session's status line then names.
std::optional<std::filesystem::path> ask_for_file(const FirstRunSetup::ShowDialog& dialog,
                                                  setup_ui::SetupSession& session);

// SDL's open-file dialog over disc images, starting in the user's home folder.
void show_disc_image_dialog(SDL_DialogFileCallback callback, void* userdata);

// The application's setup: a first-run setup for each title it is asked about.
class FirstRunSetupScreen final : public SetupScreen {
public:
    explicit FirstRunSetupScreen(FirstRunSetup::ShowDialog dialog = show_disc_image_dialog)
        : dialog_(std::move(dialog)) {}
    SetupResult run(const TitleIdentity& title, bool showWindow) override {
        return FirstRunSetup(title, dialog_).run(showWindow);
    }

private:
    FirstRunSetup::ShowDialog dialog_;
};

}  // namespace psx::host
