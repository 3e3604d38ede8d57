// The setup screen's texts: escaping into markup, and the file interface that serves the two
// embedded texts by name and everything else from disk.
#include "ui/setup/setup_markup.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.hpp"
#include "ui/rml/element.hpp"
#include "ui/rml/markup.hpp"
#include "ui/setup/setup_files.hpp"

namespace {

using setup_ui::SetupFileInterface;

TEST(SetupMarkup, EscapedTextReadsBackLiterally) {
    struct Case {
        // The second field is what escapeRml must give, the third what escapeRmlLines must give.
        // They differ just for line breaks: "one\ntwo" keeps its newline in the former and gets a
        // break element in the latter.
        std::string_view text, rml, lines;
    };
    const Case cases[] = {
        {"a<b>&\"c\"", "a&lt;b&gt;&amp;&quot;c&quot;", "a&lt;b&gt;&amp;&quot;c&quot;"},
        {"one\ntwo", "one\ntwo", "one<br/>two"},
        {"it's é", "it's é", "it's é"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(setup_ui::escapeRml(c.text), c.rml);
        EXPECT_EQ(setup_ui::escapeRmlLines(c.text), c.lines);
        // The round trip: the escaped text must parse to a single node whose text equals the
        // input, so none of its characters was taken as markup.
        auto parsed = psx::rml::parseRml(setup_ui::escapeRml(c.text));
        ASSERT_TRUE(parsed.has_value());
        ASSERT_EQ(parsed->size(), 1u);
        EXPECT_EQ(parsed->front()->getText(), c.text);
    }
}

TEST(SetupFiles, TheEmbeddedTextsAreServedByTheirNameInAnyDirectory) {
    SetupFileInterface files;
    // Both slash kinds separate directories, even mixed in one path, and the directories need not
    // exist.
    for (const char* path : {"setup.rcss", "/nowhere/setup.rcss", "C:\\ui\\setup.rcss", "dir/sub\\setup.rcss"}) {
        SCOPED_TRACE(path);
        std::string text;
        ASSERT_TRUE(files.loadFile(path, text));
        EXPECT_EQ(text, setup_ui::kSetupRcss);
    }
    std::string rml;
    ASSERT_TRUE(files.loadFile("any/where/setup.rml", rml));
    EXPECT_EQ(rml, setup_ui::kSetupRml);
}

TEST(SetupFiles, AnotherNameIsReadFromDiskExactlyAsNamed) {
    ScratchDir dir("setup-files");
    // The match on names is case-sensitive: SETUP.RCSS comes from disk, and Setup.rml, which was
    // never written here, fails to open with handle 0 instead of giving the embedded text.
    ScratchDir::put(dir / "SETUP.RCSS", "from disk");
    SetupFileInterface files;
    std::string text;
    ASSERT_TRUE(files.loadFile((dir / "SETUP.RCSS").string(), text));
    EXPECT_EQ(text, "from disk");
    EXPECT_EQ(files.open((dir / "Setup.rml").string()), 0u);
    EXPECT_FALSE(files.loadFile((dir / "absent").string(), text));
}

TEST(SetupFiles, MemoryFilesSeekWithinTheirTextAndClosedHandlesStayDead) {
    SetupFileInterface files;
    const auto first = files.open("setup.rml");
    ASSERT_NE(first, 0u);
    const std::size_t size = setup_ui::kSetupRml.size();
    EXPECT_EQ(files.length(first), size);
    // The origins are numbered as in stdio: 0 is the start, 1 the current position, 2 the end.
    // Five before the end leaves five bytes, so the 16-byte read below returns 5.
    EXPECT_TRUE(files.seek(first, -5, 2));
    EXPECT_EQ(files.tell(first), size - 5);
    char buffer[16] = {};
    EXPECT_EQ(files.read(buffer, sizeof buffer, first), 5u) << "a read stops at the end";
    // One past the end and one before the start are both out of range.
    EXPECT_FALSE(files.seek(first, 1, 2));
    EXPECT_FALSE(files.seek(first, -1, 0));
    EXPECT_EQ(files.tell(first), size) << "a refused seek leaves the position";
    EXPECT_TRUE(files.seek(first, 2, 0));
    // Relative to the position just set: 2 + 3 = 5.
    EXPECT_TRUE(files.seek(first, 3, 1));
    EXPECT_EQ(files.tell(first), 5u);

    files.close(first);
    EXPECT_EQ(files.read(buffer, sizeof buffer, first), 0u);
    // Offset 0 would be valid on an open file, so the refusal comes from the closed handle.
    EXPECT_FALSE(files.seek(first, 0, 0));
    const auto second = files.open("setup.rml");
    EXPECT_NE(second, first) << "a closed handle is never handed out again";
    EXPECT_EQ(files.read(buffer, 4, second), 4u);
    // Neither 0, the failed-open value, nor a number not obtained from open here may disturb
    // anything; getting past these calls is the check.
    files.close(0);
    files.close(99);
}

}  // namespace
