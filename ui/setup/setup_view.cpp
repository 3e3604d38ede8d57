/*
 * Runs the setup screen: opens a window, an offscreen surface or a host's renderer, loads the
 * document into a context and keeps it in step with a SetupSession. open builds everything and
 * close takes it down, also after a failure halfway. Each frame handles input, copies the
 * session's state into the elements, draws, and then lets the session validate what is pending.
 * Clicks, keys and gamepad buttons do not act themselves: they queue actions, which the caller
 * collects with takeActions.
 */
#include "ui/setup/setup_view.hpp"

#include <SDL3/SDL_init.h>
#include <SDL3/SDL_log.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <utility>

#include "ui/render/sdl_rml_renderer.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/element_document.hpp"
#include "ui/rml/event.hpp"
#include "ui/rml/fonts.hpp"
#include "ui/setup/setup_files.hpp"
#include "ui/setup/setup_layout.hpp"
#include "ui/setup/setup_markup.hpp"

namespace setup_ui {

namespace {

using psx::rml::Element;

// The least size asked for; a display with less usable room still gets a smaller window.
constexpr std::int32_t kMinWidth = 320, kMinHeight = 240;

// In the order of the view's slots.
constexpr std::string_view kElementIds[] = {"title", "message", "hint",  "footer",  "browse",   "rows",
                                            "status", "start",  "again", "chooser", "progress", "progress-fill"};

// Reads SDL's last error, so it must run straight after the failing call, before another SDL call
// can replace the message.
std::string sdl_error(std::string_view text) { return std::string(text) + SDL_GetError(); }

// Up to six significant digits and no trailing zeros, as a percentage.
std::string percent(float progress) {
    char text[32];
    // to_chars ignores the locale, so the decimal mark is a point, as a style sheet needs. A
    // progress of 0.5 gives 50% and a third gives 33.3333%.
    auto [end, error] = std::to_chars(text, text + sizeof text, progress * 100.0f, std::chars_format::general, 6);
    return std::string(text, error == std::errc() ? end : text) + "%";
}

}  // namespace

// Turns a click on one button into its action. The view owns its listeners, so the pointer back to
// it stays valid for as long as they live.
class SetupView::ButtonListener final : public psx::rml::EventListener {
public:
    ButtonListener(SetupView& view, ViewAction action) : view_(&view), action_(action) {}
    void processEvent(psx::rml::Event& event) override {
        if (event.getId() == psx::rml::EventId::Click) view_->queue(action_);
    }

private:
    SetupView* view_;
    ViewAction action_;
};

SetupView::SetupView(SetupSession& session, ViewOptions options) : session_(&session), options_(std::move(options)) {}

SetupView::~SetupView() { close(); }

// The message is complete before close runs, so the SDL calls made in there cannot alter it. close
// leaves error_ alone, and the reason stays readable afterwards.
bool SetupView::fail(std::string text) {
    error_ = std::move(text);
    close();
    return false;
}

bool SetupView::open() {
    if (open_) return true;
    error_.clear();
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        error_ = sdl_error("SDL video is unavailable: ");
        return false;
    }
    videoInitialised_ = true;
    const int w = std::max(options_.width, kMinWidth), h = std::max(options_.height, kMinHeight);
    // Set before anything can fail, because close goes by it to decide whether the renderer and
    // the window are its own to destroy.
    borrowedRenderer_ = options_.renderer != nullptr;

    if (borrowedRenderer_) {
        renderer_ = options_.renderer;
        window_ = SDL_GetRenderWindow(renderer_);
        if (window_ == nullptr) return fail(sdl_error("the host renderer has no window: "));
    } else if (options_.offscreen) {
        // window_ stays null in this mode; the size then comes from the surface, and the pixel
        // density counts as 1.
        surface_ = SDL_CreateSurface(w, h, SDL_PIXELFORMAT_ARGB8888);
        if (surface_ == nullptr) return fail(sdl_error("the offscreen setup surface could not be created: "));
        renderer_ = SDL_CreateSoftwareRenderer(surface_);
        if (renderer_ == nullptr) return fail(sdl_error("the offscreen setup renderer could not be created: "));
    } else {
        int windowW = w, windowH = h;
        SDL_Rect usable{};
        // Shrinks the window to the display's usable area: a height of 800 with 768 usable becomes
        // 768. When the bounds cannot be had, the requested size stands.
        if (SDL_GetDisplayUsableBounds(SDL_GetPrimaryDisplay(), &usable)) {
            windowW = std::min(windowW, usable.w);
            windowH = std::min(windowH, usable.h);
        }
        // With high pixel density the window may have more pixels than its nominal size, so the
        // context is sized from the pixels in applyDimensions.
        SDL_WindowFlags flags = SDL_WINDOW_HIGH_PIXEL_DENSITY | (options_.resizable ? SDL_WINDOW_RESIZABLE : 0);
        window_ = SDL_CreateWindow(options_.title.c_str(), windowW, windowH, flags);
        if (window_ == nullptr) return fail(sdl_error("the setup window could not be created: "));
        if (options_.icon != nullptr && !SDL_SetWindowIcon(window_, options_.icon))
            SDL_Log("setup_ui: the window icon was not applied: %s", SDL_GetError());
        renderer_ = SDL_CreateRenderer(window_, nullptr);
        // The software renderer is the second try, for systems where no default one can be
        // created.
        if (renderer_ == nullptr) renderer_ = SDL_CreateRenderer(window_, "software");
        if (renderer_ == nullptr) return fail(sdl_error("the setup surface could not be created: "));
    }
    // Gamepads are optional: a failure only leaves the flag false, and the screen opens without
    // them. With a host's renderer the subsystem is left to the host.
    if (!borrowedRenderer_) gamepadsInitialised_ = SDL_InitSubSystem(SDL_INIT_GAMEPAD);

    renderInterface_ = std::make_unique<SdlRmlRenderer>(renderer_);
    files_ = std::make_unique<SetupFileInterface>();
    fonts_ = std::make_unique<psx::rml::FontAtlas>();

    // A path given in the options is used as it is, without falling back to the search when it
    // turns out unusable.
    std::string fontPath = options_.font_path;
    if (fontPath.empty()) fontPath = find_ui_font(options_.font_candidates);
    if (fontPath.empty()) return fail("no usable UI font was found; name one in ViewOptions::font_path");
    {
        // Opened at its end, the stream's position is the file's size, so a missing and an empty
        // file are both turned away before the font loader sees them.
        std::ifstream font(fontPath, std::ios::binary | std::ios::ate);
        if (!font || font.tellg() < 1) return fail("the UI font could not be read: " + fontPath);
    }
    if (!fonts_->loadFontFace(fontPath)) return fail("the UI font could not be loaded: " + fontPath);

    context_ = std::make_unique<psx::rml::Context>("setup", psx::rml::Vector2i{w, h}, renderInterface_.get(),
                                                   fonts_.get());
    // The size given to the constructor is provisional; these two replace it with the real pixel
    // size and scale before the document is laid out.
    applyDensity();
    applyDimensions();

    std::string markup, style;
    if (files_->loadFile("setup.rml", markup) && files_->loadFile("setup.rcss", style))
        document_ = context_->loadDocumentFromMemory(markup, "setup.rml");
    // One check covers all three failures: either text not loading, or the document not coming out
    // of the markup.
    if (document_ == nullptr) return fail("the setup document could not be loaded");
    layout_ = std::make_unique<SetupLayout>(StyleSheet::parse(style));
    // The document gets a plain pointer, so layout_ must live until the context and its document
    // are gone.
    document_->setLayout(layout_.get());
    document_->show();

    // Guards the number of ids only; their order must match the slots by hand.
    static_assert(std::size(kElementIds) == kSlots);
    for (std::size_t slot = 0; slot < kSlots; ++slot) elements_[slot] = document_->getElementById(kElementIds[slot]);
    // Choosing files for the first time and choosing again are the same action to the caller.
    const std::pair<Slot, ViewAction> buttons[] = {
        {Browse, ViewAction::Choose}, {Start, ViewAction::Start}, {Again, ViewAction::Choose}};
    for (const auto& [slot, action] : buttons) {
        if (elements_[slot] == nullptr) continue;
        listeners_.push_back(std::make_unique<ButtonListener>(*this, action));
        // The element is given the listener's address. It stays the same when listeners_ grows,
        // because the vector holds pointers to the listeners.
        elements_[slot]->addEventListener(psx::rml::EventId::Click, listeners_.back().get());
    }

    // The model's texts are written once for each opening; a later change to them shows only after
    // closing and opening again. The session's state is written anew with each refresh.
    applyTexts();
    open_ = true;
    refresh();
    return true;
}

// A positive scale in the options wins over the display's. The result is never below 1: a scale of
// 0.5 becomes 1, and so does the 0 SDL returns when it cannot tell.
void SetupView::applyDensity() {
    if (!context_) return;
    float ratio = options_.scale;
    if (ratio <= 0) ratio = window_ != nullptr ? SDL_GetWindowDisplayScale(window_) : 1.0f;
    context_->setDensityIndependentPixelRatio(std::max(ratio, 1.0f));
}

// Sizes the context in pixels, the unit the renderer draws in and the one handleEvent converts
// pointer positions to.
void SetupView::applyDimensions() {
    if (!context_) return;
    psx::rml::Vector2i size{0, 0};
    if (window_ != nullptr)
        SDL_GetWindowSizeInPixels(window_, &size.x, &size.y);
    else if (surface_ != nullptr)
        size = {surface_->w, surface_->h};
    context_->setDimensions(size);
}

// The texts are escaped, so a bracket or an ampersand in a title shows as itself. Only the hint
// keeps its line breaks.
void SetupView::applyTexts() {
    const SetupModel& model = session_->model();
    const std::pair<Slot, const std::string*> plain[] = {{Title, &model.title},
                                                         {Message, &model.message},
                                                         {Footer, &model.footer},
                                                         {Browse, &model.browse_label},
                                                         {Again, &model.again_label}};
    for (const auto& [slot, text] : plain)
        if (elements_[slot] != nullptr) elements_[slot]->setInnerRML(escapeRml(*text));
    if (elements_[Hint] != nullptr) elements_[Hint]->setInnerRML(escapeRmlLines(model.hint));
}

void SetupView::refresh() {
    const SetupState state = session_->state();
    const bool accepted = state == SetupState::Accepted;
    // Start works in the Ready and the Accepted state and looks disabled in the others. The class
    // changes the look only; a click still queues the action.
    if (Element* start = elements_[Start])
        start->setClass("disabled", state != SetupState::Ready && !accepted);
    // Visibility is used instead of display so that the hidden buttons keep their room and the
    // rest does not jump.
    if (Element* again = elements_[Again])
        again->setProperty("visibility", state == SetupState::Incomplete ? "hidden" : "visible");
    if (Element* chooser = elements_[Chooser]) chooser->setProperty("visibility", accepted ? "hidden" : "visible");
    if (Element* status = elements_[Status]) {
        status->setClass("rejected", session_->refused());
        status->setClass("accepted", accepted);
        status->setInnerRML(escapeRmlLines(session_->message()));
    }
    if (Element* fill = elements_[ProgressFill]) fill->setProperty("width", percent(session_->progress()));
    if (Element* progress = elements_[Progress]) {
        // A progress of exactly 0 means nothing is running, and the bar is hidden.
        const bool running = session_->progress() > 0;
        progress->setProperty("visibility", running ? "visible" : "hidden");
        progress->setClass("running", running);
    }
    rebuildRows();
}

// Throws the rows away and builds them anew at each refresh, hence in each frame. Pointers to row
// elements must not be kept beyond that.
void SetupView::rebuildRows() {
    Element* rows = elements_[Rows];
    if (rows == nullptr || document_ == nullptr) return;
    rows->setInnerRML("");
    for (const RowStatus& status : session_->rows()) {
        Element* row = rows->appendChild(std::make_unique<Element>("div"));
        if (row == nullptr) continue;
        row->setClass("row", true);
        if (status.provided) row->setClass("provided", true);
        Element* mark = row->appendChild(std::make_unique<Element>("span"));
        mark->setClass("mark", true);
        Element* label = row->appendChild(std::make_unique<Element>("span"));
        label->setClass("label", true);
        label->setInnerRML(escapeRml(status.label));
    }
}

// Does nothing until open has succeeded. With a host's renderer the event queue is left alone, and
// input reaches the view only through handleEvent.
void SetupView::frame() {
    if (!open_) return;
    if (!borrowedRenderer_) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) handleEvent(event);
    }
    // Comes after the events, so what they changed is already visible in this frame.
    refresh();
    context_->update();
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    context_->render();
    SDL_RenderPresent(renderer_);
    // Runs after the present, so the state just drawn is on the screen while the validation works.
    session_->validatePending();
}

float SetupView::pixelDensity() const { return window_ != nullptr ? SDL_GetWindowPixelDensity(window_) : 1.0f; }

// Pointer positions must reach the context in pixels, and SDL gives them in two ways. The mouse
// comes in window units, so 400 at a density of 2 becomes 800; a finger comes as a fraction of the
// window, so 0.5 across 1920 pixels becomes 960.
void SetupView::handleEvent(const SDL_Event& event) {
    if (!context_) return;
    auto moveTo = [&](float x, float y) {
        const float density = pixelDensity();
        context_->processMouseMove(static_cast<int>(x * density), static_cast<int>(y * density), 0);
    };
    auto touchAt = [&](float x, float y) {
        int width = 0, height = 0;
        if (window_ != nullptr) SDL_GetWindowSizeInPixels(window_, &width, &height);
        context_->processMouseMove(static_cast<int>(x * static_cast<float>(width)),
                                   static_cast<int>(y * static_cast<float>(height)), 0);
    };
    switch (event.type) {
        case SDL_EVENT_QUIT:
        // Closing is only requested; the window stays until close is called.
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED: queue(ViewAction::Close); break;
        case SDL_EVENT_WINDOW_RESIZED:
        case SDL_EVENT_WINDOW_PIXEL_SIZE_CHANGED:
        case SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED:
            // Moving to another display can change both scale and pixel size, so both are read
            // again.
            applyDensity();
            applyDimensions();
            break;
        case SDL_EVENT_KEY_DOWN:
            // A held key acts once; its repeats would queue the action over and over.
            if (event.key.repeat) break;
            if (event.key.key == SDLK_RETURN || event.key.key == SDLK_SPACE || event.key.key == SDLK_KP_ENTER)
                activate();
            else if (event.key.key == SDLK_ESCAPE)
                queue(ViewAction::Close);
            break;
        case SDL_EVENT_MOUSE_MOTION: moveTo(event.motion.x, event.motion.y); break;
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
            // The position is updated first, so the press lands on what is under the pointer even
            // when no motion event came before it.
            moveTo(event.button.x, event.button.y);
            context_->processMouseButtonDown(0, 0);
            break;
        case SDL_EVENT_MOUSE_BUTTON_UP: context_->processMouseButtonUp(0, 0); break;
        case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
            if (event.gbutton.button == SDL_GAMEPAD_BUTTON_SOUTH || event.gbutton.button == SDL_GAMEPAD_BUTTON_START)
                activate();
            else if (event.gbutton.button == SDL_GAMEPAD_BUTTON_EAST)
                queue(ViewAction::Close);
            break;
        case SDL_EVENT_GAMEPAD_ADDED:
            // SDL reports a gamepad's buttons only once it has been opened. The handle is kept so
            // that close can give it back.
            if (gamepadsInitialised_)
                if (SDL_Gamepad* pad = SDL_OpenGamepad(event.gdevice.which)) gamepads_.push_back(pad);
            break;
        case SDL_EVENT_FINGER_DOWN:
        case SDL_EVENT_FINGER_UP:
        case SDL_EVENT_FINGER_MOTION:
            // A touch is played as a mouse: the pointer jumps to the finger before the press or
            // the release.
            touchAt(event.tfinger.x, event.tfinger.y);
            if (event.type == SDL_EVENT_FINGER_DOWN) context_->processMouseButtonDown(0, 0);
            if (event.type == SDL_EVENT_FINGER_UP) context_->processMouseButtonUp(0, 0);
            break;
        case SDL_EVENT_DROP_FILE:
            // A file dropped on the window is taken as if it had been chosen.
            if (event.drop.data != nullptr)
                session_->choose(
                    {std::filesystem::path(std::u8string_view(reinterpret_cast<const char8_t*>(event.drop.data)))});
            break;
        default: break;
    }
}

// Lets one key or button carry the user through the whole screen: it chooses files until the
// session is ready and starts from then on.
void SetupView::activate() {
    const SetupState state = session_->state();
    queue(state == SetupState::Ready || state == SetupState::Accepted ? ViewAction::Start : ViewAction::Choose);
}

// Hands over the queued actions and leaves the queue empty, so an action is delivered once.
std::vector<ViewAction> SetupView::takeActions() { return std::exchange(actions_, {}); }

// May be called at any stage of opening and more than once: each part is released only if it
// exists and is then marked as gone. The destructor and fail both rely on this.
void SetupView::close() {
    // The document goes with its context; the listeners outlive neither.
    document_ = nullptr;
    // The elements belong to the document, so these pointers would dangle once the context is
    // destroyed.
    std::ranges::fill(elements_, nullptr);
    // The context goes first, since it and its document hold plain pointers to the layout, the
    // listeners, the fonts and the render interface released after it.
    context_.reset();
    layout_.reset();
    listeners_.clear();
    fonts_.reset();
    renderInterface_.reset();
    files_.reset();
    // The gamepads must be closed while their subsystem is still running.
    for (SDL_Gamepad* pad : gamepads_) SDL_CloseGamepad(pad);
    gamepads_.clear();
    if (gamepadsInitialised_) SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    gamepadsInitialised_ = false;
    // A host's renderer and window are only forgotten, never destroyed.
    if (borrowedRenderer_) {
        renderer_ = nullptr;
        window_ = nullptr;
    } else {
        // The renderer goes before the window it draws to, and before the surface freed further
        // down in the offscreen case.
        if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
        if (window_ != nullptr) SDL_DestroyWindow(window_);
        renderer_ = nullptr;
        window_ = nullptr;
    }
    borrowedRenderer_ = false;
    if (surface_ != nullptr) SDL_DestroySurface(surface_);
    surface_ = nullptr;
    // SDL counts the starts of a subsystem, so this undoes only the view's own and leaves video
    // running for a host that started it too.
    if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoInitialised_ = false;
    open_ = false;
}

}  // namespace setup_ui
