/*
 * Runs the overlay runtime on a live renderer and checks which fonts it loads, the log lines it
 * writes, how it names contexts, its shutdown, its text drawing and its single debugger. The font
 * and drawing tests fill a scratch directory first and point TANDREL_ASSET_DIR at it before they
 * call create(), because the fonts are looked up during that call. Contexts are built on the
 * runtime's render interface and fonts, so they have to go before the runtime shuts down. The
 * runtime in turn has to go before the base fixture tears the renderer down.
 */
#include "ui/render/overlay_runtime.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/config/knob_test_support.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/ui/render/overlay_frame.hpp"

namespace {

using psx::host::OverlayRuntime;

// The overlay's fonts as the bootstrap places them in the asset directory.
const std::filesystem::path kFonts = std::filesystem::path(TANDREL_SOURCE_DIR) / "assets/rml/fonts";

// Real copies the font from the source tree, Garbage writes a file that exists but holds no font,
// and Absent writes nothing. Garbage tells the two checks apart: the file is found, yet the engine
// refuses it.
enum class Face : std::uint8_t { Absent, Real, Garbage };

// The value of loaded counts the fonts the engine accepted, not the files found. With one garbage
// file among three present ones it is 2, while the log still says 3 of 4 found.
struct FontCase {
    const char* name;
    Face faces[4];  // in the runtime's order
    std::uint32_t loaded;
    std::vector<std::string> lines;  // "{root}" stands for the asset root
};

// Errors about single fonts come first, in lookup order, then the summary, then the list of
// missing files once more. A rejected font gets its own line but is not repeated in that last
// list.
const FontCase kFontCases[] = {
    {"the three text fonts, no prompt font",
     {Face::Real, Face::Real, Face::Real, Face::Absent},
     3,
     {"[rmlui:error] asset MISSING: {root}/fonts/promptfont.ttf",
      "[rmlui:error] assets: 3 of 4 found in {root} — 1 MISSING",
      "[rmlui:error]   missing: {root}/fonts/promptfont.ttf"}},
    {"a font the engine rejects",
     {Face::Real, Face::Garbage, Face::Real, Face::Absent},
     2,
     {"[rmlui:error] font present but rejected by the font engine: {root}/fonts/FiraSans-Bold.ttf",
      "[rmlui:error] asset MISSING: {root}/fonts/promptfont.ttf",
      "[rmlui:error] assets: 3 of 4 found in {root} — 1 MISSING",
      "[rmlui:error]   missing: {root}/fonts/promptfont.ttf"}},
    {"no fonts at all, looked up in order",
     {Face::Absent, Face::Absent, Face::Absent, Face::Absent},
     0,
     {"[rmlui:error] asset MISSING: {root}/fonts/FiraSans-Regular.ttf",
      "[rmlui:error] asset MISSING: {root}/fonts/FiraSans-Bold.ttf",
      "[rmlui:error] asset MISSING: {root}/fonts/FiraSansCondensed-Bold.ttf",
      "[rmlui:error] asset MISSING: {root}/fonts/promptfont.ttf",
      "[rmlui:error] assets: 0 of 4 found in {root} — 4 MISSING",
      "[rmlui:error]   missing: {root}/fonts/FiraSans-Regular.ttf",
      "[rmlui:error]   missing: {root}/fonts/FiraSans-Bold.ttf",
      "[rmlui:error]   missing: {root}/fonts/FiraSansCondensed-Bold.ttf",
      "[rmlui:error]   missing: {root}/fonts/promptfont.ttf"}},
};

// Fills in the scratch path, which differs from run to run and so cannot stand in the table.
std::string with_root(std::string line, const std::string& root) {
    // The search resumes behind the inserted text, so a root that itself held the placeholder
    // could not loop forever. The 6 is the length of "{root}".
    for (std::size_t at = line.find("{root}"); at != std::string::npos; at = line.find("{root}", at + root.size()))
        line.replace(at, 6, root);
    return line;
}

class OverlayRuntimeTest : public overlay_test::OverlayFrameTest {};

TEST_F(OverlayRuntimeTest, LoadsTheFontsTheAssetCheckFinds) {
    for (const FontCase& c : kFontCases) {
        SCOPED_TRACE(c.name);
        ScratchDir scratch("overlay-runtime");
        const std::filesystem::path root = scratch / "assets" / "rml";
        std::filesystem::create_directories(root / "fonts");
        for (std::size_t i = 0; i < 4; ++i) {
            const std::string file(OverlayRuntime::kFontFiles[i]);
            // copy_file throws when its source does not exist, so a font gone from the source tree
            // stops the test instead of passing as Absent.
            if (c.faces[i] == Face::Real) std::filesystem::copy_file(kFonts / file, root / "fonts" / file);
            if (c.faces[i] == Face::Garbage) ScratchDir::put(root / "fonts" / file, "not a font");
        }
        // The knob names the directory above "assets", while the log lines name assets/rml below
        // it; the runtime adds that part itself.
        const knob_test::RuntimeKnob dir("TANDREL_ASSET_DIR", scratch.path().string());
        std::unique_ptr<OverlayRuntime> runtime;
        const std::string log = window_test::render_log([&] { runtime = OverlayRuntime::create(*renderer); });
        ASSERT_NE(runtime, nullptr);
        EXPECT_TRUE(runtime->ready());
        EXPECT_EQ(runtime->fontCount(), c.loaded);
        // The font engine's own count is compared as well, so a rejected font may not leave a face
        // behind.
        EXPECT_EQ(runtime->fonts()->faceCount(), int(c.loaded));
        EXPECT_EQ(runtime->window(), renderer->window().window);
        EXPECT_NE(runtime->renderInterface(), nullptr);
        std::vector<std::string> expected;
        for (const std::string& line : c.lines) expected.push_back(with_root(line, root.string()));
        // Comparing the whole list also catches an extra, repeated or reordered line.
        EXPECT_EQ(knob_test::logged_lines(log), expected);
    }
}

TEST_F(OverlayRuntimeTest, NamesContextsWithACounterAndShutsDownOnce) {
    std::unique_ptr<OverlayRuntime> runtime;
    window_test::render_log([&] { runtime = OverlayRuntime::create(*renderer); });
    // One counter serves all names, which is why "form" gets 3 and not 1. No two contexts of a
    // runtime can then share a name, even when they ask for the same one.
    EXPECT_EQ(runtime->contextName("tandrel_menu"), "tandrel_menu#1");
    EXPECT_EQ(runtime->contextName("tandrel_menu"), "tandrel_menu#2");
    EXPECT_EQ(runtime->contextName("form"), "form#3");

    runtime->shutdown();
    EXPECT_FALSE(runtime->ready());
    EXPECT_EQ(runtime->renderInterface(), nullptr);
    EXPECT_EQ(runtime->fonts(), nullptr);
    // A second shutdown, and then the destructor after it, must find nothing left to release.
    runtime->shutdown();
    runtime.reset();
}

TEST_F(OverlayRuntimeTest, ContextDrawsItsTextWithTheSharedFontsOverThePicture) {
    ScratchDir scratch("overlay-runtime");
    std::filesystem::create_directories(scratch / "assets" / "rml" / "fonts");
    const std::string regular(OverlayRuntime::kFontFiles[0]);
    std::filesystem::copy_file(kFonts / regular, scratch / "assets" / "rml" / "fonts" / regular);
    const knob_test::RuntimeKnob dir("TANDREL_ASSET_DIR", scratch.path().string());
    std::unique_ptr<OverlayRuntime> runtime;
    window_test::render_log([&] { runtime = OverlayRuntime::create(*renderer); });
    // Only the first font file was placed, so the text below has to come from that one face.
    ASSERT_EQ(runtime->fontCount(), 1u);
    {
        // The inner block ends the context's life before shutdown() takes away the interface and
        // fonts it was given.
        psx::rml::Context context(runtime->contextName("tandrel_menu"), {96, 48}, runtime->renderInterface(),
                                  runtime->fonts());
        psx::rml::ElementDocument* document = context.loadDocumentFromMemory("<div>Hello</div>");
        ASSERT_NE(document, nullptr);
        document->show();
        const overlay_test::Rgba background{0, 0, 0, 255};
        const overlay_test::Picture picture =
            frame(*runtime->renderInterface(), {96, 48}, background, [&] { context.render(); });
        // Counts the pixels that differ from the background. Glyph shapes depend on the font
        // engine, so the test asks only for some changed pixels but not all 4608 (96 × 48).
        std::uint32_t changed = 0;
        for (std::uint32_t y = 0; y < picture.height(); ++y)
            for (std::uint32_t x = 0; x < picture.width(); ++x)
                changed += !overlay_test::near(picture.at(x, y), background);
        EXPECT_GT(changed, 0u) << "nothing of the document reached the target";
        EXPECT_LT(changed, picture.width() * picture.height()) << "the document covered the whole target";
        // The runtime is told while the context still exists, so it cannot keep a pointer to a
        // destroyed one.
        runtime->forgetContext(&context);
    }
    // The font texture and the interface's objects go while the device is up.
    runtime->shutdown();
    EXPECT_FALSE(runtime->ready());
}

// One runtime with two contexts on it. They are optionals so that a test can destroy one early and
// TearDown can choose the order.
class DebuggerTest : public OverlayRuntimeTest {
protected:
    void SetUp() override {
        OverlayRuntimeTest::SetUp();
        // A skip or failure in the base SetUp returns only from that function, so without this
        // check the code below would go on to use a renderer that was not set up.
        if (IsSkipped() || HasFatalFailure()) return;
        window_test::render_log([&] { runtime = OverlayRuntime::create(*renderer); });
        first.emplace("first", psx::rml::Vector2i{64, 64}, runtime->renderInterface(), runtime->fonts());
        second.emplace("second", psx::rml::Vector2i{64, 64}, runtime->renderInterface(), runtime->fonts());
    }
    // Contexts go first, then the runtime, then the renderer. Resetting an empty optional or
    // pointer does nothing, so this also works after a skipped SetUp.
    void TearDown() override {
        first.reset();
        second.reset();
        runtime.reset();
        OverlayRuntimeTest::TearDown();
    }
    std::pair<bool, bool> shown() const { return {first->isDebuggerVisible(), second->isDebuggerVisible()}; }

    std::unique_ptr<OverlayRuntime> runtime;
    std::optional<psx::rml::Context> first;
    std::optional<psx::rml::Context> second;
};

TEST_F(DebuggerTest, OneDebuggerMovesToTheContextItIsToggledOn) {
    runtime->toggleDebugger(&*first);
    EXPECT_EQ(shown(), std::pair(true, false));
    runtime->toggleDebugger(&*first);
    EXPECT_EQ(shown(), std::pair(false, false));
    runtime->toggleDebugger(&*first);
    // Moved while shown, then toggled: hidden on both.
    runtime->toggleDebugger(&*second);
    EXPECT_EQ(shown(), std::pair(false, false));
    runtime->toggleDebugger(&*second);
    EXPECT_EQ(shown(), std::pair(false, true));
    // Its context goes: the next toggle shows it on the one it is toggled on.
    runtime->forgetContext(&*second);
    second.reset();
    runtime->toggleDebugger(&*first);
    // The second context is gone, so shown(), which reads both, can no longer be called here.
    EXPECT_TRUE(first->isDebuggerVisible());
}

// The runtime has to ask the context whether the debugger is visible. A flag remembered from the
// first toggle would still say shown, and the second toggle would hide it.
TEST_F(DebuggerTest, ClosedWithItsOwnWindowButtonTheNextToggleShowsItAgain) {
    runtime->toggleDebugger(&*first);
    first->setDebuggerVisible(false);  // what the metrics window's close button does
    runtime->toggleDebugger(&*first);
    EXPECT_EQ(shown(), std::pair(true, false));
}

}  // namespace
