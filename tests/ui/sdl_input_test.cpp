/*
 * Feeds hand-built SDL events through the input handler and checks what the UI context does with
 * them, drawing into a recording renderer. Two small builders make key and left-button events; one
 * test checks the plain key and modifier mapping, the other loads a document of thirty buttons and
 * runs focus, click and wheel input against that single context. The steps of that second test
 * build on each other, since focus and scroll position carry over from one event to the next.
 */
#include "ui/rml/sdl_input.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recording_render_interface.hpp"
#include "ui/component.hpp"

namespace psx::rml {
namespace {

SDL_Event key(SDL_EventType type, SDL_Keycode code, SDL_Keymod mod = SDL_KMOD_NONE) {
    SDL_Event event{};
    event.type = type;
    event.key.key = code;
    event.key.mod = mod;
    return event;
}

SDL_Event button(SDL_EventType type, float x, float y) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = x;
    event.button.y = y;
    return event;
}

TEST(SdlInput, TranslatesKeysAndModifiers) {
    struct Case {
        SDL_Keycode key;
        KeyIdentifier expected;
    } cases[] = {{SDLK_TAB, KI_TAB},       {SDLK_RETURN, KI_RETURN}, {SDLK_KP_ENTER, KI_RETURN},
                 {SDLK_SPACE, KI_SPACE},   {SDLK_UP, KI_UP},         {SDLK_PAGEDOWN, KI_NEXT},
                 {SDLK_F1, KI_F1},         {SDLK_A, KI_UNKNOWN}};
    for (const Case& c : cases) EXPECT_EQ(keyFromSdl(c.key), c.expected) << c.key;
    EXPECT_EQ(modifiersFromSdl(SDL_KMOD_LSHIFT), KM_SHIFT);
    // Left and right keys fold into one flag, and modifiers held together combine: right Ctrl with
    // left Alt gives KM_CTRL | KM_ALT.
    EXPECT_EQ(modifiersFromSdl(SDL_Keymod(SDL_KMOD_RCTRL | SDL_KMOD_LALT)), KM_CTRL | KM_ALT);
    EXPECT_EQ(modifiersFromSdl(SDL_KMOD_NONE), 0);
}

TEST(SdlInput, DrivesFocusClicksAndScrolling) {
    testing::RecordingRenderInterface renderer;
    Context context("sdl", {640, 480}, &renderer, nullptr);
    std::string rows;
    // Thirty rows overflow the 480-high context, which the wheel steps need: with nothing to
    // scroll the offset would stay at 0.
    for (int i = 0; i < 30; ++i) rows += "<select-button id=\"r" + std::to_string(i) + "\"/>";
    ElementDocument* document = context.loadDocumentFromMemory(rows);
    ASSERT_NE(document, nullptr);
    document->show();
    context.render();

    inputEventHandler(context, nullptr, key(SDL_EVENT_KEY_DOWN, SDLK_TAB));
    inputEventHandler(context, nullptr, key(SDL_EVENT_KEY_UP, SDLK_TAB));
    EXPECT_EQ(context.getFocusElement()->getId(), "r0");
    // Tab order wraps: one step back from the first row, r0, lands on the last, r29.
    inputEventHandler(context, nullptr, key(SDL_EVENT_KEY_DOWN, SDLK_TAB, SDL_KMOD_LSHIFT));
    EXPECT_EQ(context.getFocusElement()->getId(), "r29");

    int clicks = 0;
    Element* row = document->getElementById("r1");
    ui::ScopedEventListener listener(row, EventId::Click, [&](Event&) { ++clicks; }, false);
    const Box& box = row->getBox();
    // The centre of the box; press and release share this point, so the pair counts as one click
    // on the row.
    float x = box.position.x + box.size.x / 2, y = box.position.y + box.size.y / 2;
    EXPECT_TRUE(inputEventHandler(context, nullptr, button(SDL_EVENT_MOUSE_BUTTON_DOWN, x, y)));
    EXPECT_TRUE(inputEventHandler(context, nullptr, button(SDL_EVENT_MOUSE_BUTTON_UP, x, y)));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(context.getFocusElement(), row);

    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = -1;  // towards the user: later content
    EXPECT_TRUE(inputEventHandler(context, nullptr, wheel));
    const float down = document->scrollTop();
    EXPECT_GT(down, 0);
    // The flipped event keeps y at -1, so a smaller offset afterwards shows that the direction
    // flag reverses the sign.
    wheel.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    inputEventHandler(context, nullptr, wheel);
    EXPECT_LT(document->scrollTop(), down);
}

}  // namespace
}  // namespace psx::rml
