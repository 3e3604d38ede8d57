// The overlay host over the real overlay runtime on the machine's GPU: bringing the menu up from
// the asset directory, the order in which it takes SDL events, what it tells the pads and the
// shortcut keys, and drawing only while there is something to show.

#include "ui/overlay_host.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <span>
#include <memory>
#include <string>
#include <vector>

#include "tests/config/knob_test_support.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/ui/golden_image.hpp"
#include "tests/ui/menu_fake_machine.hpp"
#include "tests/ui/menu_test_support.hpp"
#include "tests/ui/render/overlay_frame.hpp"
#include "ui/menu_document.hpp"
#include "ui/render/overlay_runtime.hpp"
#include "ui/rml/context.hpp"
#include "ui/rml/event.hpp"

namespace {

using psx::host::OverlayRuntime;
using psx::rml::EventId;
using psx::ui::OverlayHost;

// The menu from the source tree, copied into a scratch directory by a test that later removes the
// copy.
const std::filesystem::path kMenu = std::filesystem::path(TANDREL_SOURCE_DIR) / "assets/rml/menu.rml";

SDL_Event key(SDL_Scancode scancode, bool repeat = false, SDL_EventType type = SDL_EVENT_KEY_DOWN) {
    SDL_Event event{};
    event.type = type;
    event.key.scancode = scancode;
    // The keycode is looked up from the scancode, so the event is consistent whichever of the two
    // a handler reads.
    event.key.key = SDL_GetKeyFromScancode(scancode, SDL_KMOD_NONE, false);
    // Derived from the type, so that a release does not claim that the key is down.
    event.key.down = type == SDL_EVENT_KEY_DOWN;
    event.key.repeat = repeat;
    return event;
}

SDL_Event button(SDL_GamepadButton which) {
    SDL_Event event{};
    event.type = SDL_EVENT_GAMEPAD_BUTTON_DOWN;
    event.gbutton.button = static_cast<Uint8>(which);
    event.gbutton.down = true;
    return event;
}

// SDL_Event is a union, so the button and motion members share storage. The position is written
// through both, which makes it right for whichever member the type selects.
SDL_Event mouse(SDL_EventType type) {
    SDL_Event event{};
    event.type = type;
    event.button.button = SDL_BUTTON_LEFT;
    event.button.x = 20;
    event.button.y = 20;
    event.motion.x = 20;
    event.motion.y = 20;
    return event;
}

SDL_Event text(const char* characters) {
    SDL_Event event{};
    event.type = SDL_EVENT_TEXT_INPUT;
    // SDL keeps only the pointer, so the characters must live until the event has been handled.
    // Callers pass literals.
    event.text.text = characters;
    return event;
}

// What reaches the markup layer: every event the document's tree dispatches, seen in its capture
// phase at the root.
class Spy final : public psx::rml::EventListener {
public:
    // Appends to both lists together, which keeps them parallel. An event without a key, such as a
    // mouse press, is recorded with key -1.
    void processEvent(psx::rml::Event& event) override {
        // The menu moves its focus with Tab presses of its own; those came from no SDL event.
        const int key = event.getParameter("key_identifier", -1);
        if (key == psx::rml::KI_TAB) return;
        ids.push_back(event.getId());
        keys.push_back(key);
    }
    int count(EventId id) const { return static_cast<int>(std::ranges::count(ids, id)); }
    // Tests clear this list alone between steps, so after the first clear its positions no longer
    // match those in keys.
    std::vector<EventId> ids;
    std::vector<int> keys;
};

// A form that is shown or not for its whole life. True stands for a form that came up, false for
// one whose document failed to load.
class FakeForm final : public psx::ui::BugReportForm {
public:
    explicit FakeForm(bool shown) : shown_(shown) {}
    bool isShown() const override { return shown_; }

private:
    bool shown_;
};

// Owns one overlay runtime and the hosts made over it for each test. Hosts hold a raw pointer to
// the runtime, so they always go first, both at the end of a test and when the runtime is
// restarted. The creation helpers keep the log of the latest start in runtimeLog and initLog for
// the tests to search.
class OverlayHostTest : public overlay_test::OverlayFrameTest {
protected:
    void SetUp() override {
        OverlayFrameTest::SetUp();
        // A skip or fatal failure in the base returns only from the base's own SetUp. Without this
        // check the next line could use a renderer that was never made.
        if (IsSkipped() || HasFatalFailure()) return;
        window_test::render_log([&] { runtime = OverlayRuntime::create(*renderer); });
        ASSERT_TRUE(runtime->ready());
    }
    void TearDown() override {
        // The runtime is null when SetUp stopped early, and then there are no hosts to clear
        // either.
        if (runtime) {
            window_test::render_log([&] {
                // Hosts before the runtime they point to, and both before the base tears down what
                // the runtime was created on.
                hosts.clear();
                runtime.reset();
            });
        }
        OverlayFrameTest::TearDown();
    }

    // A runtime of its own over the asset directory the environment names now, its log kept;
    // the hosts of the one before go with it.
    void restartRuntime() {
        runtimeLog = window_test::render_log([&] {
            // Every host reference a test still holds dangles after this, so tests call
            // restartRuntime before they make the hosts they use.
            hosts.clear();
            runtime.reset();
            runtime = OverlayRuntime::create(*renderer);
        });
    }
    // Hosts are held through unique_ptr, so a reference stays valid when the vector grows. Some
    // tests use the first host after making a second.
    OverlayHost& makeHost() { return *hosts.emplace_back(std::make_unique<OverlayHost>()); }
    // A host brought up at the size, its log kept.
    OverlayHost& upHost(std::int32_t width = 640, std::int32_t height = 480) {
        return machineHost(nullptr, width, height);
    }
    OverlayHost& machineHost(psx::ui::MenuMachine* machine, std::int32_t width, std::int32_t height) {
        OverlayHost& host = makeHost();
        // Set before init, because init is what loads the menu, and the rows it offers depend on
        // the machine. Null is accepted and still gives a menu.
        host.setMachine(machine);
        // Replaces the log of the host made before, so a test must read initLog before it brings
        // up another one.
        initLog = window_test::render_log([&] { host.init(runtime.get(), {width, height}); });
        return host;
    }
    // Throws the log away. Tests that check a message call handleEvent inside their own capture
    // instead.
    void send(OverlayHost& host, const SDL_Event& event) {
        window_test::render_log([&] { host.handleEvent(&event); });
    }
    // Returns void because the ASSERT macros leave the function with a plain return. A caller
    // continues after such a failure unless it checks for it.
    void watch(OverlayHost& host) {
        ASSERT_NE(host.context(), nullptr);
        ASSERT_GT(host.context()->getNumDocuments(), 0u);
        // The final true asks for the capture phase, so the spy at the root sees an event before
        // an element further down can stop it. Hosts are cleared in TearDown, before the spy is
        // destroyed with the fixture.
        host.context()->getDocument(0)->addEventListener(EventId::Keydown, &spy, true);
        host.context()->getDocument(0)->addEventListener(EventId::Keyup, &spy, true);
        host.context()->getDocument(0)->addEventListener(EventId::Mousedown, &spy, true);
        host.context()->getDocument(0)->addEventListener(EventId::Click, &spy, true);
    }

    // One pass over a target cleared to the colour, with only the host drawing into it.
    overlay_test::Picture drawn(OverlayHost& host, psx::host::TextureSize size, overlay_test::Rgba background) {
        // No picture is passed, so the target starts as the plain background, and any pixel that
        // differs was drawn by the host.
        return frameWith(size, background, [&](SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass) {
            host.render(commands, pass, static_cast<std::int32_t>(size.width), static_cast<std::int32_t>(size.height));
            EXPECT_FALSE(runtime->renderInterface()->active()) << "nothing may draw into the pass after the host";
        });
    }

    // Keys reach the markup layer's elements through the focused one.
    static void focusFirstRow(OverlayHost& host) {
        // The first match in document order. It depends on the shipped menu having at least one
        // such row.
        psx::rml::Element* row = host.context()->getDocument(0)->querySelector("select-button");
        ASSERT_NE(row, nullptr);
        host.context()->setFocusElement(row);
    }

    // One pass over a target holding the picture (RGBA rows; a clear to the background colour
    // when empty), with only the body drawing into it.
    overlay_test::Picture frameWith(psx::host::TextureSize size, overlay_test::Rgba background,
                                    const std::function<void(SDL_GPUCommandBuffer*, SDL_GPURenderPass*)>& body,
                                    std::span<const std::uint8_t> picture = {}) {
        // Uses the swapchain format so that the host draws into the same kind of target as on
        // screen.
        SDL_GPUTexture* target = renderer->createTexture(
            size, renderer->swapchainFormat(), SDL_GPU_TEXTUREUSAGE_COLOR_TARGET | SDL_GPU_TEXTUREUSAGE_SAMPLER);
        SDL_GPUCommandBuffer* commands = renderer->acquireCommandBuffer();
        // Stays null when the target is only cleared, and the release below depends on that.
        SDL_GPUTransferBuffer* upload = nullptr;
        // The upload is recorded before the render pass begins, because SDL allows no copy pass
        // inside a render pass.
        if (!picture.empty()) {
            upload = renderer->createTransferBuffer(psx::host::TransferUsage::Upload,
                                                    static_cast<std::uint32_t>(picture.size()));
            renderer->uploadPixels(commands, upload, picture, target, size);
        }
        SDL_GPUColorTargetInfo info{};
        info.texture = target;
        // SDL takes the clear colour as floats from 0 to 1, so a channel of 10 becomes about 0.039
        // and 255 becomes 1.
        info.clear_color = {background[0] / 255.0f, background[1] / 255.0f, background[2] / 255.0f,
                            background[3] / 255.0f};
        // Clearing would wipe the picture just uploaded, so a given picture is loaded and the
        // background colour then has no effect.
        info.load_op = picture.empty() ? SDL_GPU_LOADOP_CLEAR : SDL_GPU_LOADOP_LOAD;
        info.store_op = SDL_GPU_STOREOP_STORE;
        SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &info, 1, nullptr);
        body(commands, pass);
        SDL_EndGPURenderPass(pass);
        // The commands must be submitted before the download, which reads what they drew.
        EXPECT_TRUE(renderer->submit(commands, "overlay host test"));
        std::vector<std::uint8_t> pixels = downloaded(target, size);
        renderer->releaseTexture(target);
        // Released only after the submit, since the recorded copy reads from this buffer.
        if (upload != nullptr) renderer->releaseTransferBuffer(upload);
        // Tells the picture whether the bytes are in BGRA order, so that tests can compare colours
        // as RGBA on either format.
        return overlay_test::Picture(std::move(pixels), size.width,
                                     renderer->swapchainFormat() == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM);
    }

    // Outlives the hosts, which TearDown ends.
    menu_test::FakeMachine machine;
    std::unique_ptr<OverlayRuntime> runtime;
    std::vector<std::unique_ptr<OverlayHost>> hosts;
    std::string runtimeLog;
    std::string initLog;
    Spy spy;
    // As a member this is set when the fixture is constructed, before SetUp creates the runtime
    // that looks for the assets. Tests that need another directory put a local one over it and
    // restart the runtime.
    const knob_test::RuntimeKnob assets_{"TANDREL_ASSET_DIR", TANDREL_SOURCE_DIR};
};

// Counts the pixels that are not close to the background. Zero means that nothing visible was
// drawn.
std::uint32_t differing(const overlay_test::Picture& picture, overlay_test::Rgba background) {
    std::uint32_t changed = 0;
    for (std::uint32_t y = 0; y < picture.height(); ++y)
        for (std::uint32_t x = 0; x < picture.width(); ++x)
            changed += !overlay_test::near(picture.at(x, y), background);
    return changed;
}

TEST_F(OverlayHostTest, ComesUpWithTheMenuClosedAndASecondInitChangesNothing) {
    OverlayHost& host = upHost();
    ASSERT_TRUE(host.up());
    ASSERT_NE(host.document(), nullptr) << initLog;
    EXPECT_FALSE(host.isOpen());
    EXPECT_EQ(host.context()->getName(), "tandrel_menu#1");
    // The message is matched in two pieces around the row count, so adding a row to the menu does
    // not break the test.
    EXPECT_NE(initLog.find("[rmlui] overlay up (sink 640x480, 3/4 fonts, 4 tabs / "), std::string::npos) << initLog;
    EXPECT_NE(initLog.find(" rows, ESC to toggle)"), std::string::npos) << initLog;

    psx::rml::Context* context = host.context();
    psx::ui::MenuDocument* document = host.document();
    // Opened before the second init, so that a menu rebuilt by it would show up as closed again.
    host.setOpen(true);
    // A different size on purpose: the width checked below must still be 640 and not 320.
    window_test::render_log([&] { host.init(runtime.get(), {320, 200}); });
    EXPECT_EQ(host.context(), context);
    EXPECT_EQ(host.document(), document);
    EXPECT_TRUE(host.isOpen());
    EXPECT_EQ(context->getDimensions().x, 640);
    // Context names are numbered as they are given out. Had the second init taken a number, this
    // new host would be the third.
    EXPECT_EQ(upHost().context()->getName(), "tandrel_menu#2") << "the second init named no context";
}

TEST_F(OverlayHostTest, TheSecondHostOfTheProcessNamesItsContextTwo) {
    // The returned reference is dropped, but the fixture keeps the first host alive, so both
    // contexts exist at once.
    upHost();
    OverlayHost& second = upHost();
    EXPECT_EQ(second.context()->getName(), "tandrel_menu#2");
}

TEST_F(OverlayHostTest, ARuntimeThatIsNotReadyLeavesTheHostDown) {
    OverlayHost& host = makeHost();
    // Shut down but not destroyed, so init receives a valid pointer to a runtime that reports it
    // is not ready.
    runtime->shutdown();
    window_test::render_log([&] { host.init(runtime.get(), {640, 480}); });
    EXPECT_FALSE(host.up());
    EXPECT_EQ(host.context(), nullptr);
    // On a host that never came up, the calls from here on must do nothing and answer no or null.
    host.setOpen(true);
    EXPECT_FALSE(host.isOpen());
    EXPECT_FALSE(host.wantsInput());
    EXPECT_EQ(host.showBugReportForm({}), nullptr);
}

TEST_F(OverlayHostTest, ADegenerateSinkIsWarnedOfAndLaidOutAtLeastOnePixel) {
    OverlayHost& host = upHost(0, 720);
    EXPECT_NE(initLog.find("[rmlui:warn] init got a degenerate sink 0x720; the menu will be laid out for it as given"),
              std::string::npos)
        << initLog;
    ASSERT_TRUE(host.up());
    // Each side is raised to at least one pixel separately: the width of 0 becomes 1, while the
    // height of 720 is kept. The warning still quotes the size as given.
    EXPECT_EQ(host.context()->getDimensions().x, 1);
    EXPECT_EQ(host.context()->getDimensions().y, 720);
}

struct AssetCase {
    const char* name;
    const char* menu;  // null: no menu.rml at all
    // The part of the error message that tells one cause from the other.
    const char* reason;
};

// The two ways to end up without a menu: the file is absent, or it is found but its tags are never
// closed.
const AssetCase kAssetCases[] = {
    {"no menu file", nullptr, "menu.rml was not found"},
    {"a menu file that does not parse", "<body><pane>", "FAILED to parse"},
};

TEST_F(OverlayHostTest, WithoutAMenuTheHostIsUpWithNothingToShow) {
    for (const AssetCase& c : kAssetCases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch("overlay-host");
        const std::filesystem::path root = scratch / "assets" / "rml";
        std::filesystem::create_directories(root);
        if (c.menu != nullptr) ScratchDir::put(root / "menu.rml", c.menu);
        // A named local, so that the setting holds until the end of this pass of the loop.
        const knob_test::RuntimeKnob dir("TANDREL_ASSET_DIR", scratch.path().string());
        // A running runtime keeps the asset root it started with, so the new directory counts only
        // after a restart.
        restartRuntime();
        OverlayHost& host = upHost();
        EXPECT_TRUE(host.up());
        EXPECT_EQ(host.document(), nullptr);
        EXPECT_NE(initLog.find("[rmlui:error] MENU UNAVAILABLE — the overlay is up but has NOTHING TO SHOW. "),
                  std::string::npos)
            << initLog;
        EXPECT_NE(initLog.find(c.reason), std::string::npos) << initLog;
        // The scratch directory holds no fonts, hence 0 of 4. The path shows that the root is the
        // assets/rml folder inside the configured directory.
        EXPECT_NE(initLog.find("(fonts loaded: 0/4; assets dir " + root.string() + ")"), std::string::npos) << initLog;

        const SDL_Event escape = key(SDL_SCANCODE_ESCAPE);
        // Called directly and not through send, which would discard the warning checked below.
        const std::string log = window_test::render_log([&] { host.handleEvent(&escape); });
        EXPECT_NE(log.find("[rmlui:warn] ESC ignored: no menu document loaded (see the LoadDocument error above)"),
                  std::string::npos)
            << log;
        // The guide button is the other way to toggle the menu and must be refused in the same
        // way.
        send(host, button(SDL_GAMEPAD_BUTTON_GUIDE));
        EXPECT_FALSE(host.isOpen());
        EXPECT_FALSE(host.wantsInput());
    }
}

TEST_F(OverlayHostTest, TheMenuIsLookedUpUnderTheRuntimesRootWhoseAbsenceIsSaidOnce) {
    {
        ScratchDir nothing("overlay-host");
        const knob_test::RuntimeKnob dir("TANDREL_ASSET_DIR", nothing.path().string());
        restartRuntime();
        OverlayHost& host = upHost();
        EXPECT_EQ(host.document(), nullptr);
        EXPECT_NE(initLog.find("menu.rml was not found"), std::string::npos) << initLog;
        // Either the runtime's start or the host's init could print the message, so the two logs
        // are joined before counting.
        const std::string log = runtimeLog + initLog;
        const std::string notFound = "ASSET DIRECTORY NOT FOUND: ";
        const std::size_t first = log.find(notFound);
        EXPECT_NE(first, std::string::npos) << log;
        // Searching again from one past the first hit finds a second occurrence if there is one.
        EXPECT_EQ(log.find(notFound, first + 1), std::string::npos) << log;
        EXPECT_EQ(initLog.find("assets: "), std::string::npos) << "the runtime's summary is the only one: " << initLog;
    }
    // The environment names the real asset directory again; the runtime keeps the root it had.
    EXPECT_EQ(upHost().document(), nullptr) << initLog;
}

// Only a fresh press toggles. If repeats toggled too, holding the key would make the menu flicker
// open and shut.
TEST_F(OverlayHostTest, EscapeHeldDownTogglesOnceAndItsRepeatsFollowTheMenu) {
    OverlayHost& host = upHost();
    watch(host);
    send(host, key(SDL_SCANCODE_ESCAPE));
    ASSERT_TRUE(host.isOpen());
    // Without a focused element the repeats would have nowhere to arrive, and the count below
    // would be zero.
    focusFirstRow(host);
    for (int i = 0; i < 3; ++i) send(host, key(SDL_SCANCODE_ESCAPE, true));
    EXPECT_TRUE(host.isOpen());
    EXPECT_EQ(spy.count(EventId::Keydown), 3) << "the repeats of the opening press reach the markup layer";
    // Checks the keys as well as the count, so three events of some other key would not pass.
    EXPECT_EQ(spy.keys, std::vector<int>(3, psx::rml::KI_ESCAPE));

    send(host, key(SDL_SCANCODE_ESCAPE));
    ASSERT_FALSE(host.isOpen());
    // Drops the three recorded repeats, so that whatever is found afterwards came from the closing
    // press.
    spy.ids.clear();
    for (int i = 0; i < 3; ++i) send(host, key(SDL_SCANCODE_ESCAPE, true));
    EXPECT_FALSE(host.isOpen());
    EXPECT_TRUE(spy.ids.empty()) << "the repeats of the closing press are dropped";

    send(host, button(SDL_GAMEPAD_BUTTON_GUIDE));
    EXPECT_TRUE(host.isOpen()) << "the guide button toggles as ESC does";
    send(host, button(SDL_GAMEPAD_BUTTON_GUIDE));
    EXPECT_FALSE(host.isOpen());
}

TEST_F(OverlayHostTest, F1TogglesTheDebuggerWithTheMenuClosedAndWithoutADocument) {
    // Both hosts in one runtime: the second finds no menu where the first found one.
    ScratchDir scratch("overlay-host");
    const std::filesystem::path root = scratch / "assets" / "rml";
    std::filesystem::create_directories(root);
    // A copy, because the test deletes it while the runtime keeps running over the same directory.
    std::filesystem::copy_file(kMenu, root / "menu.rml");
    const knob_test::RuntimeKnob dir("TANDREL_ASSET_DIR", scratch.path().string());
    restartRuntime();
    OverlayHost& withMenu = upHost();
    ASSERT_NE(withMenu.document(), nullptr) << initLog;
    send(withMenu, key(SDL_SCANCODE_F1));
    EXPECT_FALSE(withMenu.isOpen());
    EXPECT_TRUE(withMenu.context()->isDebuggerVisible());
    send(withMenu, key(SDL_SCANCODE_F1));
    EXPECT_FALSE(withMenu.context()->isDebuggerVisible());

    // Removed between the two hosts without a restart. Each host looks for the file in its own
    // init, so only the second one is left without a menu.
    std::filesystem::remove(root / "menu.rml");
    OverlayHost& bare = upHost();
    ASSERT_EQ(bare.document(), nullptr);
    // The debugger belongs to the context and not to the menu document, so F1 has to work here
    // too.
    send(bare, key(SDL_SCANCODE_F1));
    EXPECT_TRUE(bare.context()->isDebuggerVisible());
    EXPECT_FALSE(withMenu.context()->isDebuggerVisible()) << "one debugger, moved to the context toggled on";
}

TEST_F(OverlayHostTest, WithTheMenuClosedNothingReachesTheMarkupLayer) {
    OverlayHost& host = upHost();
    watch(host);
    psx::rml::Element* row = host.context()->getDocument(0)->querySelector("select-button");
    ASSERT_NE(row, nullptr);
    // Focus is set by hand so that a key that slipped through would have an element to land on.
    // Otherwise an empty spy would prove little.
    host.context()->setFocusElement(row);
    for (const SDL_Event& event : {mouse(SDL_EVENT_MOUSE_MOTION), mouse(SDL_EVENT_MOUSE_BUTTON_DOWN),
                                   mouse(SDL_EVENT_MOUSE_BUTTON_UP), text("a"), key(SDL_SCANCODE_K),
                                   key(SDL_SCANCODE_DOWN)})
        send(host, event);
    EXPECT_TRUE(spy.ids.empty());
    // An arrow key that reached navigation would have moved the focus away from this row.
    EXPECT_EQ(host.context()->getFocusElement(), row);
    EXPECT_FALSE(host.wantsInput());
}

// One event sent to an open menu, and whether the markup layer should see it. Events that
// navigation consumes must not arrive there a second time.
struct OpenKeyCase {
    const char* name;
    SDL_Event event;
    bool reachesMarkup;
};

TEST_F(OverlayHostTest, WithTheMenuOpenOnlyWhatNavigationLeavesReachesTheMarkupLayer) {
    const OpenKeyCase cases[] = {
        {"a key of no pad bit and no navigation", key(SDL_SCANCODE_Z), true},
        {"a key event of scancode 0", key(SDL_SCANCODE_UNKNOWN), true},
        {"a pad key the menu does not use (Q is L1)", key(SDL_SCANCODE_Q), true},
        {"the arrow key down", key(SDL_SCANCODE_DOWN), false},
        {"S, the second key of pad down", key(SDL_SCANCODE_S), false},
        {"the controller's D-pad down", button(SDL_GAMEPAD_BUTTON_DPAD_DOWN), false},
        {"a controller button above the D-pad", button(SDL_GAMEPAD_BUTTON_MISC1), false},
        {"a key release", key(SDL_SCANCODE_DOWN, false, SDL_EVENT_KEY_UP), true},
    };
    OverlayHost& host = upHost();
    watch(host);
    for (const OpenKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Opened and focused again for every case, because the navigation cases may move the focus
        // away from the first row.
        host.setOpen(true);
        focusFirstRow(host);
        // Cleared after the setup, so that only the event under test is counted.
        spy.ids.clear();
        send(host, c.event);
        // The spy skips Tab, so the focus moves that navigation makes with it do not count as the
        // key getting through.
        const bool reached = !spy.ids.empty();
        EXPECT_EQ(reached, c.reachesMarkup);
        // None of these keys may close the menu, and an open menu must claim the input.
        EXPECT_TRUE(host.isOpen());
        EXPECT_TRUE(host.wantsInput());
    }
}

TEST_F(OverlayHostTest, WhileTheFormIsShownEveryEventGoesToItAndTheMenuStaysClosed) {
    OverlayHost& host = upHost();
    int made = 0;
    // The host does not build the form itself but calls this maker, so the test can check the
    // options it passes and return a form that claims to be shown.
    host.setBugReportFormMaker([&](psx::rml::Context&, std::span<const std::string>,
                                   const psx::ui::BugReportFormOptions& o) {
        ++made;
        EXPECT_EQ(o.fontFamily, "Fira Sans");
        EXPECT_EQ(o.title, "Report a bug");
        return std::make_unique<FakeForm>(true);
    });
    watch(host);
    host.setOpen(true);
    ASSERT_NE(host.showBugReportForm({}), nullptr);
    EXPECT_EQ(made, 1);
    EXPECT_FALSE(host.isOpen()) << "showing the form closes the menu";
    EXPECT_TRUE(host.wantsInput());
    // A shown form counts as text entry even though no input element has the focus here, which
    // keeps the shortcut keys quiet while somebody types.
    EXPECT_TRUE(host.isTextEntryFocused());

    // Puts the focus on a menu element, so that keys sent to the context dispatch through the
    // document the spy watches.
    host.context()->setFocusElement(host.context()->getDocument(0)->querySelector("select-button"));
    send(host, key(SDL_SCANCODE_ESCAPE));
    send(host, button(SDL_GAMEPAD_BUTTON_GUIDE));
    send(host, key(SDL_SCANCODE_DOWN));
    EXPECT_FALSE(host.isOpen());
    // Three events were sent but only two are keys; the guide button produces no key event and
    // must not open the menu.
    EXPECT_EQ(spy.count(EventId::Keydown), 2) << "ESC and the arrow go to the form's context";

    host.closeBugReportForm();
    EXPECT_FALSE(host.wantsInput());
    // With the form gone, the same key toggles the menu again.
    send(host, key(SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(host.isOpen());
}

TEST_F(OverlayHostTest, AFormWhoseDocumentDidNotLoadIsReportedAndKept) {
    OverlayHost& host = upHost();
    // No maker has been set yet, so there is nothing to build and the host reports it and returns
    // null.
    std::string log = window_test::render_log([&] { EXPECT_EQ(host.showBugReportForm({}), nullptr); });
    EXPECT_NE(log.find("[rmlui:error] the bug report form is not available in this build"), std::string::npos) << log;

    host.setBugReportFormMaker(
        [](psx::rml::Context&, std::span<const std::string>, const psx::ui::BugReportFormOptions&) {
            // This form is made but says it is not shown, which the host takes as a failed load.
            // It still returns the form, unlike the case above.
            return std::make_unique<FakeForm>(false);
        });
    psx::ui::BugReportForm* form = nullptr;
    log = window_test::render_log([&] { form = host.showBugReportForm({}); });
    EXPECT_NE(form, nullptr);
    EXPECT_NE(log.find("[rmlui:error] the bug report form did not load"), std::string::npos) << log;
}

TEST_F(OverlayHostTest, AFocusedTextEntryTakesTheKeyboardFromTheShortcuts) {
    OverlayHost& host = upHost();
    psx::rml::Element* root = host.context()->getDocument(0);
    struct EntryCase {
        const char* markup;
        bool entry;
    };
    // The tag alone does not decide: a checkbox is an input too, but takes no text, so its type
    // has to be looked at.
    const EntryCase cases[] = {
        {"<input id=\"e\"/>", true},
        {"<input id=\"e\" type=\"password\"/>", true},
        {"<input id=\"e\" type=\"checkbox\"/>", false},
        {"<textarea id=\"e\"></textarea>", true},
        {"<div id=\"e\"></div>", false},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.markup);
        // An element of the shipped menu, borrowed as a place to put the test markup.
        psx::rml::Element* holder = root->getElementById("about");
        ASSERT_NE(holder, nullptr);
        // Replaces the markup of the case before, so there is one element with the id e at a time.
        holder->setInnerRML(c.markup);
        host.context()->setFocusElement(root->getElementById("e"));
        EXPECT_EQ(host.isTextEntryFocused(), c.entry);
        EXPECT_EQ(host.wantsInput(), c.entry) << "the menu is closed: only a text entry wants input";
    }
}

TEST_F(OverlayHostTest, DrawsOnlyWhileTheMenuIsOpen) {
    OverlayHost& host = upHost(320, 240);
    const overlay_test::Rgba background{10, 20, 30, 255};
    // Updated even while closed, so that the empty picture is not merely the result of a menu that
    // was never laid out.
    window_test::render_log([&] { host.update(); });
    EXPECT_EQ(differing(drawn(host, {320, 240}, background), background), 0u);

    host.setOpen(true);
    window_test::render_log([&] { host.update(); });
    EXPECT_GT(differing(drawn(host, {320, 240}, background), background), 0u);

    host.setOpen(false);
    // There is no update after closing: render itself has to notice that the menu is shut.
    EXPECT_EQ(differing(drawn(host, {320, 240}, background), background), 0u);
}

// Without a menu the debugger key still works: the debugger it shows is drawn.
TEST_F(OverlayHostTest, WithoutAMenuTheDebuggerItShowsIsDrawn) {
    // Left empty, so the host comes up without a menu document or fonts of its own.
    ScratchDir scratch("overlay-host");
    const knob_test::RuntimeKnob dir("TANDREL_ASSET_DIR", scratch.path().string());
    restartRuntime();
    OverlayHost& bare = upHost(320, 240);
    ASSERT_EQ(bare.document(), nullptr);
    send(bare, key(SDL_SCANCODE_F1));
    ASSERT_TRUE(bare.context()->isDebuggerVisible());
    window_test::render_log([&] { bare.update(); });
    const overlay_test::Rgba background{10, 20, 30, 255};
    drawn(bare, {320, 240}, background);  // a new window is measured before it is drawn
    EXPECT_GT(differing(drawn(bare, {320, 240}, background), background), 0u);
}

// The menu drawn over a fixed picture at a fixed size, against the picture this build made of it
// on lavapipe, checked in as tests/ui/golden/overlay_menu.png.
const std::filesystem::path kGolden = golden_image::path_of("overlay_menu.png");
// Kept small so that the stored image stays small. Both the picture and the comparison depend on
// it, so changing it calls for a new golden image.
constexpr psx::host::TextureSize kGoldenSize{.width = 320, .height = 240};

// A diagonal gradient: every pixel the menu leaves alone says so.
std::vector<std::uint8_t> fixedPicture() {
    // Red grows with x and green with y, while blue stays at 96 and alpha at 255. At x = 160 red
    // is 160 * 255 / 320 = 127, and at y = 120 green is 127 as well.
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < kGoldenSize.height; ++y)
        for (std::uint32_t x = 0; x < kGoldenSize.width; ++x)
            for (const std::uint32_t channel : {x * 255 / kGoldenSize.width, y * 255 / kGoldenSize.height, 96u, 255u})
                rgba.push_back(static_cast<std::uint8_t>(channel));
    return rgba;
}

// Flattens the picture into tightly packed RGBA rows, the same layout as fixedPicture, so that the
// two can be compared directly.
std::vector<std::uint8_t> rgbaOf(const overlay_test::Picture& picture) {
    std::vector<std::uint8_t> rgba;
    for (std::uint32_t y = 0; y < picture.height(); ++y)
        for (std::uint32_t x = 0; x < picture.width(); ++x)
            for (const std::uint8_t channel : picture.at(x, y)) rgba.push_back(channel);
    return rgba;
}

TEST_F(OverlayHostTest, TheMenuOverAFixedPictureMatchesItsGoldenImage) {
    // The machine's video settings offer the display rows; the fullscreen row reads a settings
    // file of the test's own.
    const menu_test::SettingsFile settings;
    OverlayHost& host = machineHost(&machine, static_cast<std::int32_t>(kGoldenSize.width),
                                    static_cast<std::int32_t>(kGoldenSize.height));
    ASSERT_NE(host.document(), nullptr) << initLog;
    host.setOpen(true);
    // The menu is laid out here, after it was opened and before it is drawn.
    window_test::render_log([&] { host.update(); });
    const std::vector<std::uint8_t> picture = fixedPicture();
    // This local hides the fixture's method of the same name, so frameWith is called directly with
    // the picture. The black background is not used, because a given picture is loaded and not
    // cleared.
    std::vector<std::uint8_t> drawn = rgbaOf(frameWith(
        kGoldenSize, {0, 0, 0, 255},
        [&](SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass) {
            host.render(commands, pass, static_cast<std::int32_t>(kGoldenSize.width),
                        static_cast<std::int32_t>(kGoldenSize.height));
        },
        picture));
    // An exact match with the input means that no pixel was touched. Stopping here gives a clearer
    // message than a failed comparison with the golden image.
    ASSERT_NE(drawn, picture) << "the menu drew nothing";

    golden_image::expect_matches(kGolden, drawn, static_cast<int>(kGoldenSize.width),
                                 static_cast<int>(kGoldenSize.height));
}

}  // namespace
