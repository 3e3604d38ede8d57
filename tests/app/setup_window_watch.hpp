#pragma once
// Plays the player at the first-run setup's windows: the first time each window titled
// "<title> setup" shows (X reports a window shown more than once), the event the test's answer
// gives for it goes in as the player's.

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace setup_test {

class SetupWindowWatch {
public:
    using Answer = std::function<SDL_Event(const std::string& title, SDL_WindowID window)>;

    explicit SetupWindowWatch(Answer answer) : answer_(std::move(answer)) {
        EXPECT_TRUE(SDL_AddEventWatch(&SetupWindowWatch::seen, this)) << SDL_GetError();
    }
    ~SetupWindowWatch() { SDL_RemoveEventWatch(&SetupWindowWatch::seen, this); }
    SetupWindowWatch(const SetupWindowWatch&) = delete;
    SetupWindowWatch& operator=(const SetupWindowWatch&) = delete;

    // The setup windows shown, in order.
    const std::vector<std::string>& titles() const { return titles_; }

    static SDL_Event closeRequest(SDL_WindowID window) {
        SDL_Event event{};
        event.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        event.window.windowID = window;
        return event;
    }
    static SDL_Event keyDown(SDL_WindowID window, SDL_Keycode key) {
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.windowID = window;
        event.key.key = key;
        return event;
    }

private:
    static bool seen(void* watch, SDL_Event* event) {
        if (event->type != SDL_EVENT_WINDOW_SHOWN) return true;
        auto& self = *static_cast<SetupWindowWatch*>(watch);
        const SDL_WindowID id = event->window.windowID;
        SDL_Window* window = SDL_GetWindowFromID(id);
        const std::string title = window != nullptr ? SDL_GetWindowTitle(window) : "";
        if (!title.ends_with(" setup") || std::ranges::find(self.ids_, id) != self.ids_.end()) return true;
        self.ids_.push_back(id);
        self.titles_.push_back(title);
        SDL_Event answer = self.answer_(title, id);
        SDL_PushEvent(&answer);
        return true;
    }

    Answer answer_;
    std::vector<SDL_WindowID> ids_;
    std::vector<std::string> titles_;
};

}  // namespace setup_test
