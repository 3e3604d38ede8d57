// The setup screen in a real window (Xvfb in CI) or offscreen: its size rules, its font, what it
// shows of the session's state, and the actions its keys, clicks and drops queue.
#include "ui/setup/setup_view.hpp"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/config/knob_test_support.hpp"
#include "tests/host/window_display.hpp"
#include "tests/ui/golden_image.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/element_document.hpp"

namespace {

namespace fs = std::filesystem;
using setup_ui::SetupModel;
using setup_ui::SetupSession;
using setup_ui::SetupState;
using setup_ui::SetupView;
using setup_ui::ViewAction;
using setup_ui::ViewOptions;

// The message holds angle brackets and an ampersand, the label holds quotes and the hint holds a
// newline, so a test that reads them back notices wording that was taken as markup. The single
// required entry means that one file makes the set complete.
SetupModel disc_model() {
    SetupModel model;
    model.title = "Test setup";
    model.message = "Test needs <your> disc & more.";
    model.hint = "first line\nsecond line";
    model.footer = "Footer";
    model.required = {{.key = "disc", .file_name = "", .label = "Game \"disc\""}};
    model.use_in_place = true;
    model.browse_label = "Choose disc image";
    model.accepted_message = "Disc accepted.";
    return model;
}

// Gives each test a session over the one-disc model, a scratch directory with one readable file,
// and control of the verdict through answer_. A test sets answer_ before the frame that validates:
// a non-empty text refuses the files and becomes the status line, an empty one accepts them. The
// tests build their own views on the session, since the options differ.
class SetupViewTest : public window_test::WindowDisplayTest {
protected:
    void SetUp() override {
        WindowDisplayTest::SetUp();
        // Any readable file will do: the fixture's validator ignores the files it is handed and
        // returns answer_.
        ScratchDir::put(dir_ / "image.chd", "bytes");
    }

    ViewOptions offscreen() {
        ViewOptions options;
        options.title = "Test setup";
        options.offscreen = true;
        return options;
    }
    psx::rml::Element* by(SetupView& view, std::string_view id) { return view.document()->getElementById(id); }
    // Calls handleEvent directly instead of going through SDL's event queue, so the view has dealt
    // with the key by the time this returns. With repeat set, the event is the one SDL sends while
    // a key is held down.
    void key(SetupView& view, SDL_Keycode code, bool repeat = false) {
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.key = code;
        event.key.repeat = repeat;
        view.handleEvent(event);
    }

    // The overlay's fonts from the source tree, as a packaged program finds them.
    knob_test::RuntimeKnob assets_{"TANDREL_ASSET_DIR", TANDREL_SOURCE_DIR};
    ScratchDir dir_{"setup-view"};
    std::string answer_;
    // The callback captures the fixture and reads answer_ when it is called, not when the session
    // is made, so a test can change the verdict between two intakes. Being declared last, the
    // session is destroyed before the directory and the answer it uses.
    setup_ui::SessionOwner session_ = SetupSession::create(
        disc_model(), {}, [this](const std::vector<setup_ui::StagedFile>&) { return answer_; });
};

TEST_F(SetupViewTest, TheWindowIsAtLeast320By240AndTheContextFollowsItsPixels) {
    struct Case {
        int width, height, expectWidth, expectHeight;
    };
    // 200x100 is below the minimum in both directions and is raised to 320x240; 960x540 is above
    // it and stays as asked.
    for (const Case c : {Case{200, 100, 320, 240}, Case{960, 540, 960, 540}}) {
        SCOPED_TRACE(c.width);
        ViewOptions options;
        options.title = "Test setup";
        options.width = c.width;
        options.height = c.height;
        SetupView view(*session_, options);
        ASSERT_TRUE(view.open()) << view.error();
        int w = 0, h = 0;
        SDL_GetWindowSize(view.window(), &w, &h);
        EXPECT_EQ(w, c.expectWidth);
        EXPECT_EQ(h, c.expectHeight);
        EXPECT_STREQ(SDL_GetWindowTitle(view.window()), "Test setup");
        // Window units and pixels can differ on a high-density display, so the size is read again
        // in pixels before it is compared with the context.
        SDL_GetWindowSizeInPixels(view.window(), &w, &h);
        EXPECT_EQ(view.context()->getDimensions().x, w);
        EXPECT_EQ(view.context()->getDimensions().y, h);
        view.frame();
        view.close();
        EXPECT_EQ(view.window(), nullptr);
    }
}

TEST_F(SetupViewTest, WithoutAnySystemFontTheScreenOpensWithTheShippedFont) {
    ViewOptions options = offscreen();
    // With no system candidates left, the font has to come from the asset directory that the
    // fixture's knob names.
    options.font_candidates = {};
    SetupView view(*session_, options);
    EXPECT_TRUE(view.open()) << view.error();
}

TEST_F(SetupViewTest, WithoutAnyFontTheScreenDoesNotOpenAndLeavesNothingBehind) {
    // Points the asset directory at the scratch directory, which holds no font, so the shipped
    // font is out of reach as well as the system ones.
    const knob_test::RuntimeKnob noAssets("TANDREL_ASSET_DIR", dir_.path().string());
    ViewOptions options;
    options.font_candidates = {};
    SetupView view(*session_, options);
    EXPECT_FALSE(view.open());
    EXPECT_EQ(view.error(), "no usable UI font was found; name one in ViewOptions::font_path");
    EXPECT_FALSE(view.isOpen());
    EXPECT_EQ(view.window(), nullptr);
    EXPECT_EQ(view.renderer(), nullptr);

    // A font named explicitly has its own errors, which tell two cases apart: image.chd can be
    // read but is no font, while absent.ttf cannot be read at all. Both messages end with the
    // path.
    options.font_path = (dir_ / "image.chd").string();
    SetupView named(*session_, options);
    EXPECT_FALSE(named.open());
    EXPECT_EQ(named.error(), "the UI font could not be loaded: " + options.font_path);
    options.font_path = (dir_ / "absent.ttf").string();
    SetupView absent(*session_, options);
    EXPECT_FALSE(absent.open());
    EXPECT_EQ(absent.error(), "the UI font could not be read: " + options.font_path);
}

TEST_F(SetupViewTest, TheScreenShowsTheModelsWordingLiterally) {
    SetupView view(*session_, offscreen());
    ASSERT_TRUE(view.open()) << view.error();
    view.frame();
    EXPECT_EQ(by(view, "title")->getInnerText(), "Test setup");
    EXPECT_EQ(by(view, "message")->getInnerText(), "Test needs <your> disc & more.");
    EXPECT_EQ(by(view, "browse")->getInnerText(), "Choose disc image");
    EXPECT_EQ(by(view, "again")->getInnerText(), "Choose different files");
    EXPECT_EQ(by(view, "footer")->getInnerText(), "Footer");
    // Read as markup, because the inner text would not show the break element that replaces the
    // newline.
    EXPECT_EQ(by(view, "hint")->getInnerRML(), "first line<br/>second line");
    const psx::rml::Element* rows = by(view, "rows");
    // One required entry gives one row, made of a mark followed by a label. The row gets its
    // "provided" class only once a file is staged for it.
    ASSERT_EQ(rows->getNumChildren(), 1u);
    const psx::rml::Element* row = rows->getChild(0);
    EXPECT_TRUE(row->isClassSet("row"));
    EXPECT_FALSE(row->isClassSet("provided"));
    ASSERT_EQ(row->getNumChildren(), 2u);
    EXPECT_TRUE(row->getChild(0)->isClassSet("mark"));
    EXPECT_TRUE(row->getChild(1)->isClassSet("label"));
    EXPECT_EQ(row->getChild(1)->getInnerText(), "Game \"disc\"");
}

TEST_F(SetupViewTest, TheButtonsFollowTheSessionsState) {
    SetupView view(*session_, offscreen());
    ASSERT_TRUE(view.open()) << view.error();
    struct Seen {
        bool startDisabled, againHidden, chooserHidden, rejected, accepted, provided;
        std::string status;
    };
    // Copies the values out of the document, so a snapshot keeps what it saw while later frames
    // change the elements. It has to be taken again after each frame that matters.
    const auto seen = [&] {
        return Seen{by(view, "start")->isClassSet("disabled"),
                    by(view, "again")->getProperty("visibility") == "hidden",
                    by(view, "chooser")->getProperty("visibility") == "hidden",
                    by(view, "status")->isClassSet("rejected"),
                    by(view, "status")->isClassSet("accepted"),
                    by(view, "rows")->getChild(0)->isClassSet("provided"),
                    by(view, "status")->getInnerText()};
    };
    view.frame();
    Seen s = seen();
    EXPECT_TRUE(s.startDisabled && s.againHidden && !s.chooserHidden && !s.rejected && !s.accepted && !s.provided);
    EXPECT_TRUE(by(view, "again")->getBox().empty()) << "a hidden button cannot be clicked";
    EXPECT_EQ(by(view, "progress")->getProperty("visibility"), "hidden");
    EXPECT_EQ(by(view, "progress-fill")->getProperty("width"), "0%");

    std::string refusal;
    answer_ = "image.chd is not <that> disc\nchoose again";
    // The return value is the number of files taken; the single file fills the only required
    // entry.
    ASSERT_EQ(session_->intake({dir_ / "image.chd"}, refusal), 1u);
    view.frame();  // shows the ready set, then validates it
    view.frame();
    s = seen();
    // A refusal keeps the row marked as provided, but disables "Start" and offers both the chooser
    // and "again" as ways out.
    EXPECT_TRUE(s.startDisabled && !s.againHidden && !s.chooserHidden && s.rejected && !s.accepted && s.provided);
    // The inner text drops the break without putting a space in its place, so "disc" and "choose"
    // run together. The markup check below proves that the break is there.
    EXPECT_EQ(s.status, "image.chd is not <that> discchoose again");
    EXPECT_EQ(by(view, "status")->getInnerRML(), "image.chd is not &lt;that&gt; disc<br/>choose again");

    // Cleared before the next frame, since that frame calls the validator and would otherwise get
    // the old refusal again.
    answer_.clear();
    ASSERT_EQ(session_->intake({dir_ / "image.chd"}, refusal), 1u);
    // This frame draws the ready state and then validates, so "Start" is enabled here while the
    // accepted text appears only with the following frame.
    view.frame();
    s = seen();
    EXPECT_FALSE(s.startDisabled) << "ready";
    view.frame();
    s = seen();
    // Once accepted, the chooser is hidden, but "again" stays so that the player can still change
    // the files.
    EXPECT_TRUE(!s.startDisabled && !s.againHidden && s.chooserHidden && !s.rejected && s.accepted && s.provided);
    EXPECT_EQ(s.status, "Disc accepted.");
}

TEST_F(SetupViewTest, KeysAndPadButtonsQueueTheirActions) {
    SetupView view(*session_, offscreen());
    ASSERT_TRUE(view.open()) << view.error();
    key(view, SDLK_RETURN);
    key(view, SDLK_RETURN, true);  // held: no repeat
    key(view, SDLK_SPACE);
    key(view, SDLK_KP_ENTER);
    key(view, SDLK_A);
    key(view, SDLK_ESCAPE);
    SDL_Event pad{};
    pad.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    pad.gbutton.button = SDL_GAMEPAD_BUTTON_SOUTH;
    view.handleEvent(pad);
    pad.gbutton.button = SDL_GAMEPAD_BUTTON_EAST;
    view.handleEvent(pad);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    view.handleEvent(quit);
    // Nine events went in and seven actions come out, in the order sent: the held Return and the
    // letter A queue nothing. With no file staged, the confirming keys and the south button mean
    // Choose; Escape, the east button and the quit event mean Close.
    EXPECT_EQ(view.takeActions(),
              (std::vector<ViewAction>{ViewAction::Choose, ViewAction::Choose, ViewAction::Choose, ViewAction::Close,
                                       ViewAction::Choose, ViewAction::Close, ViewAction::Close}));
    // Taking the actions empties the queue, so each is handed out once.
    EXPECT_TRUE(view.takeActions().empty());

    std::string refusal;
    // No frame runs between the intake and the key press, so the action follows the session's
    // state at the moment of the event, not what was last drawn.
    session_->intake({dir_ / "image.chd"}, refusal);  // ready: the same keys start
    key(view, SDLK_RETURN);
    EXPECT_EQ(view.takeActions(), std::vector<ViewAction>{ViewAction::Start});

    view.requestClose();
    EXPECT_FALSE(view.isOpen());
    EXPECT_NE(view.renderer(), nullptr) << "a requested close releases nothing";
}

TEST_F(SetupViewTest, AClickOnTheChooserQueuesChoose) {
    SetupView view(*session_, offscreen());
    ASSERT_TRUE(view.open()) << view.error();
    view.frame();
    const psx::rml::Box& box = by(view, "browse")->getBox();
    // An empty box has no usable centre, so the test stops here instead of clicking at a
    // meaningless point.
    ASSERT_FALSE(box.empty());
    SDL_Event event{};
    event.type = SDL_EVENT_MOUSE_BUTTON_DOWN;
    event.button.x = box.position.x + box.size.x / 2;
    event.button.y = box.position.y + box.size.y / 2;
    view.handleEvent(event);
    // Only the type changes, so the release falls on the same point as the press.
    event.type = SDL_EVENT_MOUSE_BUTTON_UP;
    view.handleEvent(event);
    EXPECT_EQ(view.takeActions(), std::vector<ViewAction>{ViewAction::Choose});
}

TEST_F(SetupViewTest, AFileDroppedOnTheWindowIsTakenAsChosen) {
    SetupView view(*session_, offscreen());
    ASSERT_TRUE(view.open()) << view.error();
    const std::string path = (dir_ / "image.chd").string();
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    // The event holds a bare pointer into path, which therefore has to outlive the handleEvent
    // call.
    drop.drop.data = path.c_str();
    view.handleEvent(drop);
    // The file is staged inside handleEvent itself, before any frame runs and without a Choose
    // action being taken.
    ASSERT_EQ(session_->staged().size(), 1u);
    EXPECT_EQ(session_->staged().front().path, dir_ / "image.chd");
    // One frame is enough for the state, because it validates after drawing; answer_ was never
    // set, so the verdict is acceptance.
    view.frame();
    EXPECT_EQ(session_->state(), SetupState::Accepted);
}

TEST_F(SetupViewTest, ADroppedPathThatCannotBeReadIsNamedInTheStatusLineAsARefusal) {
    SetupView view(*session_, offscreen());
    ASSERT_TRUE(view.open()) << view.error();
    // Nothing creates this file, so the path cannot be read.
    const std::string path = (dir_ / "gone.chd").string();
    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    drop.drop.data = path.c_str();
    view.handleEvent(drop);
    view.frame();
    EXPECT_EQ(by(view, "status")->getInnerText(), "the selected location could not be read");
    EXPECT_TRUE(by(view, "status")->isClassSet("rejected"));
    // An unreadable path looks like a refusal on screen but leaves the session Incomplete, as
    // nothing was staged. Rejected is the state after the validator has turned down a complete
    // set.
    EXPECT_EQ(session_->state(), SetupState::Incomplete);
}

// The screen as a player sees it after a refused disc, drawn offscreen at the first-run setup's
// size, against tests/ui/golden/setup_rejected.png: the panel and its border, the row's filled
// mark, the chooser and "again" buttons, the disabled "Start" and the refusal in red.
TEST_F(SetupViewTest, ARefusedDiscMatchesItsGoldenImage) {
    constexpr int kWidth = 960, kHeight = 540;
    ViewOptions options = offscreen();
    options.width = kWidth;
    options.height = kHeight;
    // Fixed, as the golden image holds one exact rendering and another scale would change the
    // drawn sizes.
    options.scale = 1;
    SetupView view(*session_, options);
    ASSERT_TRUE(view.open()) << view.error();
    answer_ = "bad disc.chd is not a CHD disc image";
    std::string refusal;
    ASSERT_EQ(session_->intake({dir_ / "image.chd"}, refusal), 1u);
    view.frame();  // validates
    // The frame before validated only after drawing, so the refusal reaches the pixels with this
    // one.
    view.frame();
    ASSERT_EQ(session_->state(), SetupState::Rejected);

    // A null rectangle reads the whole target. The returned surface belongs to the caller, hence
    // the destroy calls on it and on the converted copy.
    SDL_Surface* read = SDL_RenderReadPixels(view.renderer(), nullptr);
    ASSERT_NE(read, nullptr) << SDL_GetError();
    // On a little-endian machine this packed format lies in memory as R, G, B, A, one byte each.
    SDL_Surface* rgba = SDL_ConvertSurface(read, SDL_PIXELFORMAT_ABGR8888);
    SDL_DestroySurface(read);
    ASSERT_NE(rgba, nullptr) << SDL_GetError();
    ASSERT_EQ(rgba->w, kWidth);
    ASSERT_EQ(rgba->h, kHeight);
    std::vector<std::uint8_t> drawn;
    for (int y = 0; y < kHeight; ++y) {
        // Rows are found by pitch, which may be larger than the visible row. Copying just 960 * 4
        // = 3840 bytes of each leaves out padding and gives 3840 * 540 = 2073600 tightly packed
        // bytes.
        const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + std::size_t(y) * rgba->pitch;
        drawn.insert(drawn.end(), row, row + kWidth * 4);
    }
    SDL_DestroySurface(rgba);
    golden_image::expect_matches(golden_image::path_of("setup_rejected.png"), drawn, kWidth, kHeight);
}

}  // namespace
