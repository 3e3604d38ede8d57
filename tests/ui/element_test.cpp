/*
 * Checks the element tree, its focus and event handling, and the loading of documents from files.
 * The tests parse small pieces of markup, change the tree through attributes, pseudo classes or
 * properties, then compare what queries, focus and dispatch report. Event tests attach Recorders
 * that share one string log, so a single comparison covers which listeners ran, in what order and
 * in which phase. The log has to be declared before the Recorders, because they may still write to
 * it while they are destroyed. The file tests go through a temporary directory and read the
 * loader's messages from captured stderr.
 */
#include "ui/rml/element.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "ui/rml/context.hpp"

namespace psx::rml {
namespace {

// Reduces elements to their ids, keeping the order, so that one comparison checks both the set and
// the sequence.
std::vector<std::string> ids(const std::vector<Element*>& elements) {
    std::vector<std::string> out;
    for (Element* element : elements) out.push_back(element->getId());
    return out;
}

TEST(Element, QueriesFollowDocumentOrder) {
    Element root("div");
    ASSERT_TRUE(root.setInnerRML(
        "<pane id=\"p1\"><select-button id=\"r1\" class=\"wide x\"><key id=\"k1\"/></select-button></pane>"
        "<pane id=\"p2\"><div><select-button id=\"r2\" class=\"x\"/></div><key id=\"k2\"/></pane>"));
    EXPECT_EQ(ids(root.getElementsByTagName("select-button")), (std::vector<std::string>{"r1", "r2"}));
    EXPECT_EQ(ids(root.getElementsByTagName("pane")), (std::vector<std::string>{"p1", "p2"}));
    // Each selector names one element by tag, id and classes combined. "key" must give k1, which
    // lies three levels down, and not k2, which lies two levels down but comes later, so the
    // search goes depth first. "pane key" matches nothing although both panes hold a key: a blank
    // does not mean descent here.
    struct Case {
        const char* selector;
        const char* id;  // null: no match
    } cases[] = {
        {"key", "k1"},     {"#r2", "r2"},   {".x", "r1"},       {"select-button.wide", "r1"},
        {"div.x", nullptr}, {"pane#p2", "p2"}, {".wide.x", "r1"}, {"#nothing", nullptr},
        {"", nullptr},      {"pane key", nullptr}, {"#", nullptr},
    };
    for (const Case& c : cases) {
        Element* found = root.querySelector(c.selector);
        // Both sides turn null into "no match", so a missing element shows up as a failed
        // comparison and is not dereferenced.
        EXPECT_EQ(found != nullptr ? found->getId() : "no match", c.id != nullptr ? c.id : "no match") << c.selector;
    }
    EXPECT_EQ(ids(root.querySelectorAll(".x")), (std::vector<std::string>{"r1", "r2"}));
    // Below the element only, never the element itself.
    Element* p2 = root.getElementById("p2");
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->querySelector("pane"), nullptr);
    // Unlike querySelector, getElementById also considers the element it is called on. It still
    // stays within that subtree: k1 belongs to p1 and is not found from p2.
    EXPECT_EQ(p2->getElementById("p2"), p2);
    EXPECT_EQ(p2->getElementById("k1"), nullptr);
    EXPECT_EQ(p2->getElementById("k2")->getParentNode(), p2);
    EXPECT_TRUE(p2->isAncestorOf(root.getElementById("r2")));
    EXPECT_FALSE(p2->isAncestorOf(root.getElementById("r1")));
}

TEST(Element, AttributesClassesPseudoClassesAndProperties) {
    Element e("div");
    e.setAttribute("class", "  a  b ");
    EXPECT_TRUE(e.isClassSet("a"));
    EXPECT_TRUE(e.isClassSet("b"));
    EXPECT_FALSE(e.isClassSet("ab"));
    // setClass rewrites the class attribute itself: "  a  b " loses a, gains c at the end and
    // reads back as "b c" with single blanks. Once the last class is gone the attribute goes too,
    // rather than staying behind empty.
    e.setClass("a", false);
    e.setClass("c", true);
    EXPECT_EQ(e.getAttribute("class", ""), "b c");
    e.setClass("b", false);
    e.setClass("c", false);
    EXPECT_FALSE(e.hasAttribute("class"));

    e.setAttribute("id", "one");
    // "adjust" sorts before "id", so finding "id" at the front below shows that attributes keep
    // the order of insertion, not an alphabetical one.
    e.setAttribute("adjust", "x");
    e.setAttribute("id", "two");  // keeps its place
    EXPECT_EQ(e.getAttributes().front().first, "id");
    EXPECT_EQ(e.getId(), "two");
    e.removeAttribute("id");
    EXPECT_EQ(e.getAttribute("id", "none"), "none");

    e.setPseudoClass("selected", true);
    // Setting a pseudo class twice does not count up: the single clear below is enough to remove
    // it.
    e.setPseudoClass("selected", true);
    EXPECT_TRUE(e.isPseudoClassSet("selected"));
    e.setPseudoClass("selected", false);
    EXPECT_FALSE(e.isPseudoClassSet("selected"));

    e.setProperty("display", "none");
    EXPECT_EQ(e.getProperty("display"), "none");
    EXPECT_FALSE(e.isDisplayed());
    e.removeProperty("display");
    EXPECT_TRUE(e.isDisplayed());
}

// Holds one context for the test's documents. Locals of a test body are destroyed before the
// fixture, so a Recorder can still unregister from elements that the context keeps alive.
class DocumentTest : public testing::Test {
protected:
    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
    // load the test goes on with a null document.
    ElementDocument* load(std::string_view rml) {
        ElementDocument* document = context.loadDocumentFromMemory(rml);
        EXPECT_NE(document, nullptr);
        return document;
    }
    // Searches the first document afresh on each call, so a document has to be loaded, and an
    // element that was replaced is not returned from an old pointer.
    Element* byId(std::string_view id) { return context.getDocument(0)->getElementById(id); }

    Context context{"test", {640, 480}, nullptr, nullptr};
};

TEST_F(DocumentTest, FocusNeedsAFocusableEnabledDisplayedElementOfAShownDocument) {
    ElementDocument* document = load(
        "<tab id=\"tab\"/><select-button id=\"row\"/><button id=\"button\"/><input id=\"input\"/>"
        "<textarea id=\"area\"/><div id=\"tabbed\" tabindex=\"0\"/><div id=\"div\"/><key id=\"key\"/>"
        "<button id=\"off\" disabled/><button id=\"dim\"/><button id=\"gone\" style=\"x\"/>"
        "<pane id=\"hidden\"><button id=\"inhidden\"/></pane><pane id=\"shown\"><button id=\"inshown\"/></pane>");
    // "off" is disabled by its attribute and "dim" by the pseudo class; either one must keep the
    // focus away.
    byId("dim")->setPseudoClass("disabled", true);
    byId("gone")->setProperty("display", "none");
    // A pane's content counts as displayed only while the pane has the "shown" pseudo class, which
    // is what separates "inshown" from "inhidden" below.
    byId("shown")->setPseudoClass("shown", true);
    EXPECT_FALSE(byId("tab")->focus()) << "a hidden document keeps no focus";
    document->show();
    struct Case {
        const char* id;
        bool takes;
    } cases[] = {
        {"tab", true},     {"row", true},  {"button", true}, {"input", true},   {"area", true},
        {"tabbed", true},  {"div", false}, {"key", false},   {"off", false},    {"dim", false},
        {"gone", false},   {"inhidden", false}, {"inshown", true},
    };
    for (const Case& c : cases) {
        // Starts each case without focus, so that no result depends on the case before it.
        context.setFocusElement(nullptr);
        EXPECT_EQ(byId(c.id)->focus(), c.takes) << c.id;
        EXPECT_EQ(context.getFocusElement() == byId(c.id), c.takes) << c.id;
        EXPECT_EQ(byId(c.id)->isPseudoClassSet("focus"), c.takes) << c.id;
    }
    // A refused focus leaves the focus where it was.
    ASSERT_TRUE(byId("row")->focus());
    EXPECT_FALSE(byId("div")->focus());
    EXPECT_EQ(context.getFocusElement(), byId("row"));
    byId("tab")->blur();  // not focused: nothing
    EXPECT_EQ(context.getFocusElement(), byId("row"));
    byId("row")->blur();
    EXPECT_EQ(context.getFocusElement(), nullptr);
    EXPECT_FALSE(byId("row")->isPseudoClassSet("focus"));
}

TEST_F(DocumentTest, TabOrderSkipsWhatCannotTakeTheFocusAndWraps) {
    ElementDocument* document = load(
        "<tab-bar><tab id=\"t1\"/><tab id=\"t2\"/></tab-bar>"
        "<pane id=\"a\"><select-button id=\"a1\"/><select-button id=\"a2\" disabled/>"
        "<select-button id=\"a3\"/></pane>"
        "<pane id=\"b\"><select-button id=\"b1\"/></pane><div id=\"x\"/>");
    byId("a")->setPseudoClass("shown", true);
    document->show();
    // Sends a full key press and gives the id of the element focused afterwards, or "none".
    auto press = [&](int modifiers) {
        context.processKeyDown(KI_TAB, modifiers);
        context.processKeyUp(KI_TAB, modifiers);
        Element* focus = context.getFocusElement();
        return focus != nullptr ? focus->getId() : std::string("none");
    };
    // With only pane a shown the order is t1, t2, a1, a3: a2 is disabled, b1 sits in a pane that
    // is not shown and x takes no focus. The fifth press therefore wraps to t1, and Shift+Tab from
    // there wraps back to a3.
    EXPECT_EQ(press(0), "t1");
    EXPECT_EQ(press(0), "t2");
    EXPECT_EQ(press(0), "a1");
    EXPECT_EQ(press(0), "a3");
    EXPECT_EQ(press(0), "t1");
    EXPECT_EQ(press(KM_SHIFT), "a3");
    EXPECT_EQ(press(KM_SHIFT), "a1");
    byId("a")->setPseudoClass("shown", false);
    byId("b")->setPseudoClass("shown", true);
    // The focus sits in a pane that went away: Tab starts over.
    EXPECT_EQ(press(0), "t1");
    // The order is now t1, t2, b1, so going back from t1 wraps to b1. Without any focus, Shift+Tab
    // likewise starts from the end.
    EXPECT_EQ(press(KM_SHIFT), "b1");
    context.setFocusElement(nullptr);
    EXPECT_EQ(press(KM_SHIFT), "b1");

    EXPECT_FALSE(context.processKeyDown(KI_DOWN, 0));
    document->hide();
    EXPECT_EQ(context.getFocusElement(), nullptr) << "hiding a document drops its focus";
    EXPECT_EQ(press(0), "none");
}

// Logs what reaches it; unregisters on destruction from an element that is still there.
struct Recorder : EventListener {
    // Keeps a reference to the log, not a copy, so several Recorders can write into one sequence.
    explicit Recorder(std::vector<std::string>& log, std::string name) : log(log), name(std::move(name)) {}
    // Removing a listener calls onDetach while this loop runs. That is fine for the iteration
    // because onDetach only overwrites entries with null and never erases them.
    ~Recorder() override {
        for (auto& [element, event, capture] : registered)
            if (element != nullptr) element->removeEventListener(event, this, capture);
    }
    void listen(Element* element, EventId event, bool capture = false) {
        registered.emplace_back(element, event, capture);
        element->addEventListener(event, this, capture);
    }
    // Logs name@element:phase, where the tests see 1 for capture, 2 for target and 4 for bubble.
    // The entry is written before the action runs, since the action may destroy the current
    // element.
    void processEvent(Event& event) override {
        log.push_back(name + "@" + event.getCurrentElement()->getId() + ":" +
                      std::to_string(static_cast<int>(event.getPhase())));
        if (action) action(event);
    }
    void onAttach(Element* element) override { log.push_back(name + " attach " + element->getId()); }
    // Clears the entries of this element, which may be about to be destroyed; the destructor would
    // otherwise call into freed memory.
    void onDetach(Element* element) override {
        log.push_back(name + " detach " + element->getId());
        detached = element;
        for (auto& entry : registered)
            if (std::get<0>(entry) == element) std::get<0>(entry) = nullptr;
    }
    std::vector<std::string>& log;
    std::string name;
    std::function<void(Event&)> action;
    // Kept for comparing addresses only: the element may be gone by the time a test looks at it.
    Element* detached = nullptr;
    std::vector<std::tuple<Element*, EventId, bool>> registered;
};

TEST_F(DocumentTest, EventsRunCaptureTargetAndBubblePhases) {
    ElementDocument* document = load("<pane id=\"pane\"><select-button id=\"row\"><key id=\"key\"/></select-button></pane>");
    // Gives the document an id so that its log entries can be told apart.
    document->setAttribute("id", "doc");
    std::vector<std::string> log;
    Recorder docCapture(log, "dc"), paneBubble(log, "pb"), rowBubble(log, "rb"), rowCapture(log, "rc"),
        keyTarget(log, "kt"), other(log, "other");
    docCapture.listen(document, EventId::Click, true);
    paneBubble.listen(byId("pane"), EventId::Click);
    rowBubble.listen(byId("row"), EventId::Click);
    rowCapture.listen(byId("row"), EventId::Click, true);
    keyTarget.listen(byId("key"), EventId::Click);
    // Listens for another event on the target, so its name must not turn up in any Click log.
    other.listen(byId("key"), EventId::Focus);
    log.clear();

    // The capture phase goes down from the document to the row, the key is the target, then the
    // bubble phase goes up through row and pane. dispatchEvent returns true here and false below,
    // where a listener stops the propagation.
    EXPECT_TRUE(byId("key")->dispatchEvent(EventId::Click));
    EXPECT_EQ(log, (std::vector<std::string>{"dc@doc:1", "rc@row:1", "kt@key:2", "rb@row:4", "pb@pane:4"}));

    log.clear();
    rowBubble.action = [](Event& event) { event.stopPropagation(); };
    EXPECT_FALSE(byId("key")->dispatchEvent(EventId::Click));
    EXPECT_EQ(log, (std::vector<std::string>{"dc@doc:1", "rc@row:1", "kt@key:2", "rb@row:4"}));

    // Removal detaches, and a removed listener is called no more.
    log.clear();
    byId("row")->removeEventListener(EventId::Click, &rowBubble);
    // The second removal finds nothing to remove, so the log holds one detach entry and not two.
    byId("row")->removeEventListener(EventId::Click, &rowBubble);
    EXPECT_EQ(log, (std::vector<std::string>{"rb detach row"}));
    log.clear();
    // With the row itself as target, its capture listener runs in the target phase: rc logs 2
    // where it logged 1 before.
    byId("row")->dispatchEvent(EventId::Click);
    EXPECT_EQ(log, (std::vector<std::string>{"dc@doc:1", "rc@row:2", "pb@pane:4"}));
}

TEST_F(DocumentTest, ContentReplacedDuringDispatchIsNotVisitedAgain) {
    ElementDocument* document = load("<pane id=\"pane\"><select-button id=\"row\"><key id=\"key\"/></select-button></pane>");
    document->show();
    std::vector<std::string> log;
    Recorder keyListener(log, "k"), rowListener(log, "r"), paneListener(log, "p"), second(log, "second");
    keyListener.listen(byId("key"), EventId::Click);
    second.listen(byId("key"), EventId::Click);
    rowListener.listen(byId("row"), EventId::Click);
    paneListener.listen(byId("pane"), EventId::Click);
    // The row can take the focus only in a shown pane, and it needs the focus for the last check.
    byId("pane")->setPseudoClass("shown", true);
    ASSERT_TRUE(byId("row")->focus());
    // Saved now because the key cannot be looked up once it is replaced; afterwards only its
    // address is compared.
    Element* key = byId("key");
    // The first listener replaces the pane's content: the key, its row and their listeners go.
    keyListener.action = [&](Event&) { byId("pane")->setInnerRML("<div id=\"fresh\"/>"); };
    log.clear();
    // After k replaces the content, the listeners detach from the row first and then from the key.
    // "second" is never called although it listens on the same target, and the row gets no bubble
    // call, while the pane, which survives, still does.
    key->dispatchEvent(EventId::Click);
    EXPECT_EQ(log, (std::vector<std::string>{"k@key:2", "r detach row", "k detach key", "second detach key",
                                              "p@pane:4"}));
    EXPECT_EQ(keyListener.detached, key);
    EXPECT_EQ(context.getFocusElement(), nullptr) << "the focused row was destroyed";
}

TEST_F(DocumentTest, UnloadingDetachesEveryListener) {
    load("<pane id=\"pane\"><div id=\"inner\"/></pane>");
    std::vector<std::string> log;
    Recorder a(log, "a"), b(log, "b");
    a.listen(byId("inner"), EventId::Click);
    b.listen(context.getDocument(0), EventId::Click, true);
    log.clear();
    context.unloadAllDocuments();
    // The document detaches before its descendants. It has no id, hence the blank at the end of "b
    // detach ".
    EXPECT_EQ(log, (std::vector<std::string>{"b detach ", "a detach inner"}));
    EXPECT_EQ(context.getNumDocuments(), 0u);
}

TEST_F(DocumentTest, ShowAndHideDispatchOnceAndTrackVisibility) {
    ElementDocument* document = load("<div/>");
    std::vector<std::string> log;
    Recorder shown(log, "show"), hidden(log, "hide");
    shown.listen(document, EventId::Show);
    hidden.listen(document, EventId::Hide);
    log.clear();
    EXPECT_FALSE(document->isVisible());
    document->show();
    // Repeated calls to show or hide change nothing, so each event is logged once, in the target
    // phase and with the document's empty id.
    document->show();
    EXPECT_TRUE(document->isVisible());
    document->hide();
    document->hide();
    EXPECT_FALSE(document->isVisible());
    EXPECT_EQ(log, (std::vector<std::string>{"show@:2", "hide@:2"}));
}

}  // namespace
}  // namespace psx::rml

namespace psx::rml {
namespace {

class DocumentFile : public testing::Test {
protected:
    std::filesystem::path write(std::string_view name, std::string_view text) {
        std::filesystem::path path = dir_ / name;
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before a test loads it.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Captures stderr around the load alone and overwrites the log, so it holds the messages of
    // the latest load only.
    ElementDocument* load(const std::filesystem::path& path, std::string* log) {
        testing::internal::CaptureStderr();
        ElementDocument* document = context_.loadDocument(path);
        *log = testing::internal::GetCapturedStderr();
        return document;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // The process id keeps test processes running side by side out of each other's files. Within
    // one process each test makes the directory anew after TearDown removed it.
    std::filesystem::path dir_ = [] {
        auto path = std::filesystem::temp_directory_path() / ("ui_document_" + std::to_string(::getpid()));
        std::filesystem::create_directories(path);
        return path;
    }();
    Context context_{"files", {320, 240}, nullptr, nullptr};
};

TEST_F(DocumentFile, TakesTheBodyOfAnRmlFile) {
    std::string log;
    ElementDocument* document = load(
        write("menu.rml", "<rml>\n<head><title>Menu &amp; more</title></head>\n"
                          "<body id=\"menu\"><div id=\"a\">x</div></body>\n</rml>\n"),
        &log);
    ASSERT_NE(document, nullptr) << log;
    // The title comes from the head with its entity decoded, while the id and the content come
    // from the body; neither the head nor the body tag shows up in the inner markup.
    EXPECT_EQ(document->getTitle(), "Menu & more");
    EXPECT_EQ(document->getId(), "menu");
    EXPECT_EQ(document->getInnerRML(), "<div id=\"a\">x</div>");
    EXPECT_EQ(document->getElementById("a")->getOwnerDocument(), document);
    EXPECT_EQ(document->getElementById("a")->getContext(), &context_);
    EXPECT_FALSE(document->isVisible());

    // Any other content is the document's content as it stands.
    ElementDocument* plain = load(write("plain.rml", "<div/>text"), &log);
    ASSERT_NE(plain, nullptr) << log;
    EXPECT_EQ(plain->getInnerRML(), "<div/>text");
    // A second load adds a document and leaves the first one in place.
    EXPECT_EQ(context_.getNumDocuments(), 2u);
}

TEST_F(DocumentFile, RefusesAMalformedOrMissingFileNamingWhere) {
    std::string log;
    // Lines and columns count from 1: in "  <body><div></body>" the body tag starts at column 3,
    // the div at 9 and the closing tag at 14, the two positions the message must name.
    EXPECT_EQ(load(write("bad.rml", "<rml>\n  <body><div></body>\n</rml>"), &log), nullptr);
    EXPECT_NE(log.find("bad.rml: line 2, column 14: </body> does not close <div> of line 2, column 9"),
              std::string::npos)
        << log;
    EXPECT_EQ(load(dir_ / "absent.rml", &log), nullptr);
    EXPECT_NE(log.find("cannot read the document"), std::string::npos) << log;
    // A refused load leaves no half-built document behind in the context.
    EXPECT_EQ(context_.getNumDocuments(), 0u);
}

}  // namespace
}  // namespace psx::rml
