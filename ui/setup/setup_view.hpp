#pragma once
// The setup screen: draws a setup session in a window of its own (or an offscreen surface, or a
// host's renderer) through SDL's 2D renderer, and turns clicks, keys, pad buttons and touches
// into actions its owner takes. The markup layer and the SDL video and gamepad subsystems are
// held from open to close.

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gamepad.h>
#include <SDL3/SDL_render.h>
#include <SDL3/SDL_surface.h>
#include <SDL3/SDL_video.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "provision/setup/setup_session.hpp"
#include "ui/setup/setup_fonts.hpp"

namespace psx::rml {
class Context;
class Element;
class ElementDocument;
class FontAtlas;
}  // namespace psx::rml

namespace setup_ui {

class SdlRmlRenderer;
class SetupFileInterface;
class SetupLayout;

struct ViewOptions {
    std::string title;
    std::int32_t width = 960, height = 540;  // raised to at least 320 x 240
    bool resizable = true;
    std::string font_path;  // empty: the asset font, then the system candidates
    std::span<const std::string_view> font_candidates = kSystemFontCandidates;
    float scale = 0;  // density-independent pixel ratio; 0 or less: the window's display scale
    SDL_Surface* icon = nullptr;
    bool offscreen = false;          // draw into a surface in memory
    SDL_Renderer* renderer = nullptr;  // a host's renderer to draw with instead of an own window
};

enum class ViewAction : std::uint8_t {
    Choose = 0,
    Start = 1,
    Close = 2,
};

class SetupView {
public:
    SetupView(SetupSession& session, ViewOptions options);
    ~SetupView();
    SetupView(const SetupView&) = delete;
    SetupView& operator=(const SetupView&) = delete;

    // False leaves nothing behind, with the reason in error().
    bool open();
    // One frame: the pending events, the session's state into the document, one picture.
    void frame();
    void close();
    bool isOpen() const { return open_; }
    // Not open any more; releases nothing until close.
    void requestClose() { open_ = false; }
    std::vector<ViewAction> takeActions();
    const std::string& error() const { return error_; }

    // What the screen shows, for its owner's checks.
    psx::rml::ElementDocument* document() const { return document_; }
    SDL_Window* window() const { return window_; }
    SDL_Renderer* renderer() const { return renderer_; }
    psx::rml::Context* context() const { return context_.get(); }

    void handleEvent(const SDL_Event& event);

private:
    class ButtonListener;
    enum Slot : std::uint8_t { Title, Message, Hint, Footer, Browse, Rows, Status, Start, Again, Chooser, Progress,
                               ProgressFill, kSlots };

    bool fail(std::string text);
    void applyDensity();
    void applyDimensions();
    void applyTexts();
    void refresh();
    void rebuildRows();
    void activate();
    void queue(ViewAction action) { actions_.push_back(action); }
    float pixelDensity() const;

    SetupSession* session_;
    ViewOptions options_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SdlRmlRenderer> renderInterface_;
    std::unique_ptr<SetupFileInterface> files_;
    std::unique_ptr<psx::rml::FontAtlas> fonts_;
    std::unique_ptr<psx::rml::Context> context_;
    std::unique_ptr<SetupLayout> layout_;  // the style sheet the document is drawn by
    psx::rml::ElementDocument* document_ = nullptr;
    psx::rml::Element* elements_[kSlots] = {};
    std::vector<ViewAction> actions_;
    std::vector<std::unique_ptr<ButtonListener>> listeners_;
    std::string error_;
    std::vector<SDL_Gamepad*> gamepads_;
    bool videoInitialised_ = false;
    bool gamepadsInitialised_ = false;
    bool borrowedRenderer_ = false;
    bool open_ = false;
};

}  // namespace setup_ui
