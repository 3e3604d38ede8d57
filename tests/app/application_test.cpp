// The application over small test catalogs: what each command line does, when the host is made,
// how the single title and the selector provision, ask for a disc and boot, and which exit code
// each session result gives.

#include "app/application.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game.hpp"
#include "app/host.hpp"
#include "app/title_catalog.hpp"
#include "app/user_data_dir.hpp"
#include "config/knob_table.hpp"
#include "config/knobs.hpp"
#include "devices/cd/disc_host.hpp"
#include "hle/hardware_services.hpp"
#include "hle/platform_services.hpp"
#include "provision/exe_identity.hpp"
#include "support/user_dirs.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/host/window_display.hpp"
#include "tests/machine/log_capture.hpp"
#include "tests/provision/test_title.hpp"
#include "tests/support/saved_env.hpp"
#include "tests/support/scratch_dir.hpp"
#include "tests/support_disc/disc_fixture.hpp"
#include "tests/support_title/stateless_driver.hpp"
#include "titles/runtime/frame_driver.hpp"
#include "titles/runtime/game_runtime.hpp"

namespace {

namespace fs = std::filesystem;
using knob_test::RuntimeKnob;
using psx::host::Application;
using psx::host::ApplicationServices;
using psx::host::LaunchConfig;
using psx::host::ProbeStatus;
using psx::host::ProbedTitle;
using psx::host::SelectorOutcome;
using psx::host::SetupResult;
using psx::host::TitleIdentity;

constexpr psx::hle::VSyncLayout kVSync{.vsyncAddress = 0x80012340, .counterAddress = 0};

// The host's side of a test: how many hosts were made, the renderer's fault and its message box.
struct HostProbe {
    int made = 0;
    // EndingDriver sets this during a step and TestRenderer reports it as a latched fault, which
    // is how a title's run can end in a renderer fault without a real device.
    bool fault = false;
    int fatalShown = 0;
};

// Keeps its counts in the fixture's HostProbe, not in itself, because the host owns the renderer
// and the tests read the counts after the application is gone.
class TestRenderer final : public psx::host::Renderer {
public:
    explicit TestRenderer(HostProbe& probe) : probe_(&probe) {}
    bool faultLatched() const override { return probe_->fault; }
    void setWindowTitle(std::string_view) override {}
    bool windowShown() const override { return false; }
    void showFatalMessage() override { ++probe_->fatalShown; }
    HostProbe* probe() const { return probe_; }

private:
    HostProbe* probe_;
};

// How a test title's run ends once it has presented its frame; Budget runs until the run
// budget ends it.
enum class Ending { Budget, ReturnToSelector, RunEnded, Quit, GpuFault };

// Turns a row's Ending into the flag that a real title or its surroundings would raise. The flag
// goes up in the first step, which is why the expected log lines say "after 1 step(s)".
class EndingDriver final : public psx::testing::StatelessDriver {
public:
    EndingDriver(psx::Game& game, Ending ending) : game_(game), ending_(ending) {}
    void step(psx::Core& core, std::uint32_t) override {
        // The frame is presented before the ending is signalled, so even a run that ends in its
        // first step has committed one frame.
        game_.presentation->commit(core, 1);
        switch (ending_) {
            case Ending::Budget: break;
            case Ending::ReturnToSelector: game_.returnToSelector = 1; break;
            case Ending::RunEnded: game_.runEnded = 1; break;
            case Ending::Quit: game_.debugServer.quitRequested.store(true); break;
            // The cast holds only when the host was made by the fixture's makeApp, which installs
            // a TestRenderer. A row with this ending must not run over the application's default
            // services.
            case Ending::GpuFault: static_cast<TestRenderer*>(game_.renderer)->probe()->fault = true; break;
        }
    }
    bool bootFinished() const override { return true; }

private:
    psx::Game& game_;
    Ending ending_;
};

// A game runtime with nothing of its own but a VSync boundary, a scripted ending and an optional
// refusal. It lets the tests drive the session code through the same interface as a real title.
class TestRuntime final : public psx::game::GameRuntime {
public:
    psx::game::TitleDebugMenu* debugMenu() override { return nullptr; }
    TestRuntime(Ending ending, bool refuse) : ending_(ending), refuse_(refuse) {}
    psx::host::LoadedExe admitExecutable(psx::Core& core, std::span<const std::uint8_t> executable) override {
        // A refusal is an empty image with a reason. Without it the base class judges the
        // executable, so accepted rows pass through the ordinary admission.
        if (refuse_) return {.image = std::nullopt, .header = {}, .refusal = "the test refuses it"};
        return GameRuntime::admitExecutable(core, executable);
    }
    void install(psx::game::TitleMachine& machine) override {
        psx::hle::registerVSyncBoundary(kVSync, machine.platformServices());
    }
    std::unique_ptr<psx::game::FrameDriver> makeFrameDriver(psx::game::TitleMachine& machine) override {
        psx::Game& game = static_cast<psx::Game&>(machine);
        return std::make_unique<EndingDriver>(game, ending_);
    }

private:
    Ending ending_;
    bool refuse_;
};

// The defaults let a row give just its three names: such a title is admitted and runs until the
// budget ends it.
struct Row {
    const char* displayTitle;
    const char* serial;
    const char* shortId;
    Ending ending = Ending::Budget;
    bool refuse = false;
};

// Every title's executable is the provisioning tests' small PS-X EXE; the records know no
// digest, so the serial, the size and the header identify it.
TitleIdentity recordOf(const Row& row) {
    const std::size_t size = provision_test::testExecutable().size();
    // The values must agree with the executable that testExecutable builds. The file is a header
    // followed by the text, so the text size is the file size less the header.
    return {.displayTitle = row.displayTitle,
            .serial = row.serial,
            .shortId = row.shortId,
            .executableSize = size,
            .expectedDigest = {},
            .entry = provision_test::kEntry,
            .globalPointer = 0,
            .textAddress = provision_test::kTextAddress,
            .textSize = static_cast<std::uint32_t>(size - psx::testing::kExeHeaderBytes),
            .stackAddress = provision_test::kStack,
            .stackOffset = 0,
            .discEnvVar = provision_test::kDiscVariable.data(),
            .discFile = row.serial};
}

// Builds one record and one runtime for each row, in the same order, so that a row number means
// the same title in both lists. Executables are absent until a test calls provide, which is how a
// title starts out as not provisioned.
class TestCatalog final : public psx::host::TitleCatalog {
public:
    TestCatalog(fs::path assets, std::vector<Row> rows) : assets_(std::move(assets)) {
        for (const Row& row : rows) {
            records_.push_back(recordOf(row));
            runtimes_.push_back(std::make_unique<TestRuntime>(row.ending, row.refuse));
        }
    }
    std::string_view familyName() const override { return "Testers"; }
    fs::path assetDirectory() const override { return assets_; }
    std::span<const TitleIdentity> entries() const override { return records_; }
    psx::game::GameRuntime& runtime(std::size_t row) override { return *runtimes_.at(row); }

    fs::path executablePath(std::size_t row) const { return psx::host::title_executable_path(records_[row], assets_); }
    // Writes the test executable at the path derived from the title's record, so the next probe
    // finds the title available. Parent directories come first because opening a file stream does
    // not create them.
    void provide(std::size_t row) const {
        const fs::path path = executablePath(row);
        fs::create_directories(path.parent_path());
        const std::vector<std::uint8_t> exe = provision_test::testExecutable();
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a run reads it.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(exe.data()), static_cast<std::streamsize>(exe.size()));
    }

private:
    fs::path assets_;
    std::vector<TitleIdentity> records_;
    std::vector<std::unique_ptr<TestRuntime>> runtimes_;
};

// Each pass confirms the probed title of `row` (a new product session over it), or ends as the
// kind says.
struct SelectorPass {
    SelectorOutcome::Kind kind = SelectorOutcome::Kind::Confirmed;
    // Index into the probed titles. When it is empty the outcome carries no session, whatever the
    // kind says.
    std::optional<std::size_t> row;
};

// Both the script and the record of the selector's work. The passes are consumed through next,
// while filters and statuses gain one entry per pass, so entry 0 shows what the first pass was
// given.
struct SelectorScript {
    std::vector<SelectorPass> passes;
    std::size_t next = 0;
    int selectorsMade = 0;
    std::vector<std::vector<std::string>> filters;
    std::vector<std::vector<ProbeStatus>> statuses;
};

class ScriptedSelector final : public psx::host::TitleSelector {
public:
    explicit ScriptedSelector(SelectorScript& script) : script_(&script) {}
    SelectorOutcome runPass(psx::host::TitleCatalog& catalog, std::span<const ProbedTitle> titles,
                            std::span<const std::string_view> filter, psx::host::HostContext& context) override {
        // The arguments are recorded before the scripted pass is looked up, so they are kept even
        // when the script has run out.
        script_->filters.emplace_back(filter.begin(), filter.end());
        std::vector<ProbeStatus>& statuses = script_->statuses.emplace_back();
        for (const ProbedTitle& title : titles) statuses.push_back(title.status);
        // Asking for more passes than were scripted throws: with one pass given, a second call
        // looks up index 1 and fails instead of looping on.
        const SelectorPass pass = script_->passes.at(script_->next++);
        SelectorOutcome outcome{.kind = pass.kind, .session = nullptr};
        if (pass.row)
            outcome.session = std::make_unique<psx::host::GameSession>(catalog, titles[*pass.row], true, true, context);
        return outcome;
    }

private:
    SelectorScript* script_;
};

struct SetupScript {
    std::vector<SetupResult> results;  // one per call, in order
    std::vector<std::string> asked;    // the serials, in order
    std::vector<bool> shown;
    // Called after an accepted result and before the application hears of it. A test uses it to
    // make a disc appear, as a user's choice would.
    std::function<void(const TitleIdentity&)> onAccept;
};

class ScriptedSetup final : public psx::host::SetupScreen {
public:
    explicit ScriptedSetup(SetupScript& script) : script_(&script) {}
    SetupResult run(const TitleIdentity& title, bool showWindow) override {
        script_->asked.emplace_back(title.serial);
        script_->shown.push_back(showWindow);
        // The serial was appended just above, so the size less one is this call's index: the first
        // call reads result 0. A call beyond the scripted results throws.
        const SetupResult result = script_->results.at(script_->asked.size() - 1);
        if (result == SetupResult::Accepted && script_->onAccept) script_->onAccept(title);
        return result;
    }

private:
    SetupScript* script_;
};

struct Ran {
    // None of the exit codes the tests expect, so a run that set no code cannot pass for a
    // success.
    int code = -1;
    std::vector<std::string> lines;  // without their time stamps
    std::string log;
    // Compares whole lines; a line that merely contains the text does not count.
    bool has(std::string_view line) const { return std::ranges::find(lines, line) != lines.end(); }
};

// Short runs with no timer that could end the test process; the user's data goes to the scratch
// directory.
class ApplicationTest : public testing::Test {
protected:
    // The configuration variable has to point into the scratch directory before an application is
    // made, or a packaged run would create directories in the real user's configuration.
    void SetUp() override {
        env_.set("XDG_CONFIG_HOME", (scratch_ / "config").c_str());
        psx::cd::setDiscHost(&disc_);
    }
    void TearDown() override {
        // The registered pointer refers to a member of this fixture and must be withdrawn before
        // that member is destroyed.
        psx::cd::setDiscHost(nullptr);
        // A packaged run changes these defaults.
        psx::config::ShellKnobs& knobs = psx::config::shell_knobs();
        // Left in place, the window default of a packaged test would reach a later test in the
        // same process, such as the one that expects its setup to be asked with showWindow false.
        knobs.showWindow.set(vantor::cvar::Layer::Default, false);
        knobs.fullscreen.set(vantor::cvar::Layer::Default, false);
        knobs.assetDir.set(vantor::cvar::Layer::Default, "");
    }

    // Replaces the previous catalog, so references to that one end here. The asset directory stays
    // the same, and executables provided earlier remain on disk for a later catalog with the same
    // titles.
    TestCatalog& useCatalog(std::vector<Row> rows) {
        catalog_ = std::make_unique<TestCatalog>(scratch_ / "assets", std::move(rows));
        return *catalog_;
    }

    // Wires the application to the fixture's scripts. The factories capture the fixture and point
    // into its members, so the application must not outlive the test, and counts add up over
    // several applications unless a test resets them.
    Application makeApp(LaunchConfig launch = {}) {
        ApplicationServices services;
        services.launch = std::move(launch);
        services.makeHost = [this](const psx::host::TitleCatalog& catalog, const LaunchConfig& config) {
            ++probe_.made;
            return std::make_unique<psx::host::Host>(
                catalog, config,
                psx::host::HostDevices{.renderer = std::make_unique<TestRenderer>(probe_)});
        };
        // Counts the making of a selector apart from its passes, so a test can tell one selector
        // used three times from three selectors.
        services.makeSelector = [this] {
            ++selector_.selectorsMade;
            return std::make_unique<ScriptedSelector>(selector_);
        };
        services.setup = std::make_unique<ScriptedSetup>(setup_);
        return Application(*catalog_, std::move(services));
    }

    // Takes an application that is already made, for tests that need a packaged launch or the
    // default services; the other overload makes a plain one.
    static Ran run(Application& app, std::vector<const char*> args) {
        Ran ran;
        // The vector has no terminating null pointer as the argv of main does; the count alone
        // marks its end.
        ran.log = machine_test::captureLog(
            "", [&] { ran.code = app.run(static_cast<int>(args.size()), args.empty() ? nullptr : args.data()); });
        ran.lines = knob_test::logged_lines(ran.log);
        return ran;
    }

    Ran run(std::vector<const char*> args) {
        // The application lives only for this call, so checks made afterwards rest on the result,
        // the scripts, the probe and the files.
        Application app = makeApp();
        return run(app, std::move(args));
    }

    ScratchDir scratch_{"application"};
    SavedEnv env_;
    provision_test::TestDiscHost disc_;  // names no disc until a test chooses one
    // The run budget. A title with the Budget ending steps three times, and the expected texts "3
    // step(s)" and "3 frame(s)" follow from this value, so they must change together.
    RuntimeKnob frames_{"TANDREL_NATIVE_FRAMES", "3"};
    RuntimeKnob watchdog_{"TANDREL_WATCHDOG", "0"};
    HostProbe probe_;
    SelectorScript selector_;
    SetupScript setup_;
    std::unique_ptr<TestCatalog> catalog_;
};

const Row kFirst{"First Test", "TEST_000.01", "test1"};
const Row kSecond{"Second Test", "TEST_000.02", "test2"};
const Row kThird{"Third Test", "TEST_000.03", "test3"};

TEST_F(ApplicationTest, TheUsageNamesTheOnlyTitleOrTheSelectorAndEveryTitle) {
    useCatalog({kFirst});
    const std::string path = catalog_->executablePath(0).string();
    for (const char* option : {"-h", "--help"}) {
        // The program is given with a directory here, yet the expected usage line shows just
        // "tandrel": the usage prints the last part of the path.
        const Ran ran = run({"/opt/bin/tandrel", option});
        EXPECT_EQ(ran.code, 0) << option;
        // Adjacent literals join into one string, so "override)." ends the line before it and the
        // list has six entries.
        EXPECT_EQ(ran.lines, (std::vector<std::string>{
                                 "[cli] Usage: tandrel [executable]",
                                 "[cli] With no argument: First Test from " + path + ".",
                                 "[cli] With an executable: run exactly that serial-identified executable (maintainer "
                                 "override).",
                                 "[cli] Titles:",
                                 "[cli]   First Test (TEST_000.01)",
                                 "[cli] Options: -h, --help  Show this help and exit.",
                             }))
            << option;
    }

    // With several titles the line about running without an argument changes: it names the family
    // and the asset directory instead of one title and its executable.
    useCatalog({kFirst, kSecond, kThird});
    const Ran ran = run({"tandrel", "--help"});
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(ran.lines, (std::vector<std::string>{
                             "[cli] Usage: tandrel [executable]",
                             "[cli] With no argument: the Testers title selector over " +
                                 (scratch_ / "assets").string() + ", then the chosen title, in this process.",
                             "[cli] With an executable: run exactly that serial-identified executable (maintainer "
                             "override).",
                             "[cli] Titles:",
                             "[cli]   First Test (TEST_000.01)",
                             "[cli]   Second Test (TEST_000.02)",
                             "[cli]   Third Test (TEST_000.03)",
                             "[cli] Options: -h, --help  Show this help and exit.",
                         }));
    EXPECT_EQ(probe_.made, 0) << "printing the usage needs no host";
}

// Refused before anything else happens: no host (so no window, controllers or watchdog), no
// selector, no setup.
TEST_F(ApplicationTest, UnexpectedArgumentsAreRefusedWithoutMakingTheHost) {
    useCatalog({kFirst});
    // The title could boot, so the arguments are the one reason left for a refusal.
    catalog_->provide(0);
    const std::vector<std::vector<const char*>> refused = {
        {"./tandrel", "-h", "x"},
        {"./tandrel", "--help", "--help"},
        {"./tandrel", "-x"},
        {"./tandrel", "--"},
        {"./tandrel", catalog_->executablePath(0).c_str(), "more"},
    };
    for (const auto& args : refused) {
        const Ran ran = run(args);
        EXPECT_EQ(ran.code, 2) << args[1];
        // Unlike the usage text, this message repeats the program name as it was given, with its
        // "./".
        EXPECT_EQ(ran.lines, std::vector<std::string>{"[cli:error] unexpected arguments; see ./tandrel --help"})
            << args[1];
    }
    EXPECT_EQ(probe_.made, 0);
    EXPECT_EQ(selector_.selectorsMade, 0);
    EXPECT_TRUE(setup_.asked.empty());
}

TEST_F(ApplicationTest, AnEmptyArgumentIsAnExecutableThatIsNotIdentified) {
    useCatalog({kFirst});
    catalog_->provide(0);
    // An empty argument still counts as an argument. Were it taken for none, the provisioned title
    // would boot and the code would be 0. The message ends in a space because the serial after it
    // is empty.
    const Ran ran = run({"tandrel", ""});
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(ran.lines, std::vector<std::string>{"[boot:error] unsupported executable serial "});
    EXPECT_EQ(probe_.made, 0);
}

TEST_F(ApplicationTest, AnExplicitExecutableRunsToTheRunBudgetAndEndsWithZero) {
    useCatalog({kFirst, kSecond});
    // Just the second row has its executable, so the boot line below also shows that the path
    // selected the right record and not simply the first.
    catalog_->provide(1);
    // The temporary path lives until the end of this whole expression, so the pointer stays valid
    // for the length of the run.
    const Ran ran = run({"tandrel", catalog_->executablePath(1).c_str()});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_TRUE(ran.has("[session] Second Test (TEST_000.02) booted")) << ran.log;
    EXPECT_TRUE(ran.has("[session] Second Test reached its run budget of 3 step(s)")) << ran.log;
    EXPECT_EQ(probe_.made, 1);
    EXPECT_EQ(selector_.selectorsMade, 0) << "an explicit executable never runs the selector";
}

TEST_F(ApplicationTest, AnExecutableThatCannotBeReadIsRefusedBeforeTheHost) {
    useCatalog({kFirst});
    // The path carries a known serial but no file was provided, so identification succeeds and
    // reading is what fails.
    const Ran ran = run({"tandrel", catalog_->executablePath(0).c_str()});
    EXPECT_EQ(ran.code, 2);
    ASSERT_EQ(ran.lines.size(), 1u) << ran.log;
    // Only the beginning is compared; the reason after the colon is left open because its wording
    // is not the application's to fix.
    EXPECT_TRUE(ran.lines[0].starts_with("[boot:error] cannot read " + catalog_->executablePath(0).string() + ": "))
        << ran.log;
    EXPECT_EQ(probe_.made, 0);
}

TEST_F(ApplicationTest, SessionResultsBecomeExitCodes) {
    struct Case {
        Row row;
        int code;
        std::string line;
        int fatalShown;
    };
    // A title that could not start gives 2 and a renderer fault gives 3 with one fatal message. An
    // ended run and a request to quit both give 0, and the log line tells them apart.
    const Case cases[] = {
        {{"Refused", "TEST_000.01", "test1", Ending::Budget, true}, 2, "[boot:error] Refused could not be started", 0},
        {{"Faulty", "TEST_000.01", "test1", Ending::GpuFault}, 3, "[session] Faulty (TEST_000.01) booted", 1},
        {{"Ended", "TEST_000.01", "test1", Ending::RunEnded}, 0, "[session] Ended ended its run after 1 step(s)", 0},
        {{"Quits", "TEST_000.01", "test1", Ending::Quit}, 0, "[session] Quits was asked to quit after 1 step(s)", 0},
    };
    for (const Case& c : cases) {
        // The probe outlives each application. Without this reset the fault latched by "Faulty"
        // would still be reported when "Ended" runs, and its fatal message would be counted again.
        probe_ = {};
        useCatalog({c.row});
        catalog_->provide(0);
        const Ran ran = run({"tandrel", catalog_->executablePath(0).c_str()});
        EXPECT_EQ(ran.code, c.code) << c.row.displayTitle << ran.log;
        EXPECT_TRUE(ran.has(c.line)) << c.row.displayTitle << ran.log;
        EXPECT_EQ(probe_.fatalShown, c.fatalShown) << c.row.displayTitle;
    }
}

TEST_F(ApplicationTest, ASingleTitleThatIsThereBootsWithoutTheSetupOrTheSelector) {
    useCatalog({kFirst});
    catalog_->provide(0);
    const Ran ran = run({"tandrel"});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_TRUE(ran.has("[session] First Test reached its run budget of 3 step(s)")) << ran.log;
    // No setup result is scripted either, so a call would have thrown in ScriptedSetup.
    EXPECT_TRUE(setup_.asked.empty());
    EXPECT_EQ(selector_.selectorsMade, 0);
}

// The setup runs before there is a host: it must not share the screen with the game window.
TEST_F(ApplicationTest, ASingleTitleWithoutItsExecutableAsksTheSetupFirst) {
    useCatalog({kFirst});
    // Closing the setup is the user's decision and ends with 0; a setup that could not run is a
    // failure and ends with 2.
    setup_.results = {SetupResult::ClosedByUser};
    Ran ran = run({"tandrel"});
    EXPECT_EQ(ran.code, 0);
    EXPECT_EQ(setup_.asked, std::vector<std::string>{"TEST_000.01"});
    EXPECT_EQ(setup_.shown, std::vector<bool>{false});
    EXPECT_EQ(probe_.made, 0);

    // The whole script is replaced, because the index of a result comes from the number of serials
    // asked. With the old serial kept, the next call would look for result 1 of a list of one.
    setup_ = {.results = {SetupResult::CouldNotRun}, .asked = {}, .shown = {}, .onAccept = nullptr};
    ran = run({"tandrel"});
    EXPECT_EQ(ran.code, 2);
    EXPECT_EQ(setup_.asked, std::vector<std::string>{"TEST_000.01"});
    EXPECT_EQ(probe_.made, 0);
    EXPECT_EQ(selector_.selectorsMade, 0);
}

TEST_F(ApplicationTest, TheSelectorRunsOverEveryTitleUntilASessionEndsTheProcess) {
    // The three endings show where the loop stops: a return to the selector and an ended run both
    // lead to another pass, while the spent run budget ends the process with 0.
    useCatalog({{"Back", "TEST_000.01", "test1", Ending::ReturnToSelector},
                {"Ender", "TEST_000.02", "test2", Ending::RunEnded},
                {"Budget", "TEST_000.03", "test3", Ending::Budget}});
    for (std::size_t row = 0; row < 3; ++row) catalog_->provide(row);
    selector_.passes = {{.row = 0}, {.row = 1}, {.row = 2}};
    // Spaces, commas and a tab separate the names, and the empty item between two commas is
    // dropped. The written order is kept: test1, test3, test2. ScriptedSelector records the filter
    // without applying it, so the passes still choose by row.
    const RuntimeKnob filter("TANDREL_PICKER_TITLES", " test1,,test3\ttest2 ");
    const Ran ran = run({"tandrel"});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_EQ(selector_.next, 3u) << "results 1 and 2 go back to the selector";
    EXPECT_EQ(selector_.selectorsMade, 1) << "one selector for the whole loop";
    EXPECT_EQ(probe_.made, 1);
    for (const char* line : {"[host] starting Back (TEST_000.01)", "[host] starting Ender (TEST_000.02)",
                             "[host] starting Budget (TEST_000.03)"})
        EXPECT_TRUE(ran.has(line)) << line << ran.log;
    ASSERT_EQ(selector_.filters.size(), 3u);
    EXPECT_EQ(selector_.filters[0], (std::vector<std::string>{"test1", "test3", "test2"}));
    EXPECT_TRUE(setup_.asked.empty()) << "titles were available";
}

TEST_F(ApplicationTest, SelectorEndingsBecomeExitCodes) {
    struct Case {
        const char* name;
        Row row;
        SelectorPass pass;
        int code;
        int fatalShown;
    };
    // The last case leaves the kind at its default, Confirmed, but names no row. The application
    // then gets a confirmation without a session and has to end with 0 instead of starting one.
    const Case cases[] = {
        {"quit", {"Quits", "TEST_000.01", "test1", Ending::Quit}, {.row = 0}, 0, 0},
        {"boot failed", {"Refused", "TEST_000.01", "test1", Ending::Budget, true}, {.row = 0}, 2, 0},
        {"session fault", {"Faulty", "TEST_000.01", "test1", Ending::GpuFault}, {.row = 0}, 3, 1},
        {"selector fault", kFirst, {.kind = SelectorOutcome::Kind::GpuFault, .row = std::nullopt}, 3, 1},
        {"no choice", kFirst, {.kind = SelectorOutcome::Kind::NoChoice, .row = std::nullopt}, 0, 0},
        {"confirmed without a session", kFirst, {.row = std::nullopt}, 0, 0},
    };
    for (const Case& c : cases) {
        // Both records start afresh for each case: a fault left latched or a pass already counted
        // would spoil the next one.
        probe_ = {};
        selector_ = {};
        selector_.passes = {c.pass};
        // Two titles, so that the selector runs.
        useCatalog({c.row, kSecond});
        // Only the first title gets its executable, which gives the pair of statuses expected
        // below: available, then not provisioned.
        catalog_->provide(0);
        const Ran ran = run({"tandrel"});
        EXPECT_EQ(ran.code, c.code) << c.name << ran.log;
        // One pass was consumed, so each of these endings leaves the loop at once.
        EXPECT_EQ(selector_.next, 1u) << c.name;
        EXPECT_EQ(probe_.fatalShown, c.fatalShown) << c.name;
        EXPECT_EQ(selector_.statuses.at(0), (std::vector<ProbeStatus>{ProbeStatus::Available, ProbeStatus::NotProvisioned}))
            << c.name;
    }
}

TEST_F(ApplicationTest, ASelectorWithNoTitleAndNoDiscEndsWithZero) {
    useCatalog({kFirst, kSecond});
    // Accepting alone does not provision a title: disc_ names no disc here, so nothing can be
    // extracted. The second title is still asked for after the first has failed.
    setup_.results = {SetupResult::Accepted, SetupResult::CouldNotRun};  // accepted, but still no disc
    const Ran ran = run({"tandrel"});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_EQ(setup_.asked, (std::vector<std::string>{"TEST_000.01", "TEST_000.02"}));
    EXPECT_EQ(probe_.made, 1) << "the selector makes the host first";
    EXPECT_EQ(selector_.selectorsMade, 1);
    // The selector object exists, but its script has no passes; running one would have thrown.
    EXPECT_EQ(selector_.next, 0u) << "nothing to select";
}

// Without a window the default selector runs until the run budget ends it with no choice, and the
// default setup says how to give a disc instead.
TEST_F(ApplicationTest, AWindowlessRunEndsOnTheBudgetAndSaysHowToGiveADisc) {
    useCatalog({kFirst, kSecond});
    catalog_->provide(0);
    // With only the launch settings filled in, the application uses its own host, selector and
    // setup in place of the scripted ones.
    ApplicationServices services;
    services.launch = LaunchConfig{};
    Application app(*catalog_, std::move(services));
    Ran ran = run(app, {"tandrel"});
    EXPECT_EQ(ran.code, 0);
    // The prefix is enough: it fixes the three frames of the budget and the missing choice, and
    // leaves the advice after the semicolon free to change.
    EXPECT_TRUE(std::ranges::any_of(ran.lines, [](const std::string& line) {
        return line.starts_with("[picker] selector ended after 3 frame(s) with no choice; ");
    })) << ran.log;

    useCatalog({kSecond});  // not provisioned
    // The setup's screen opens offscreen on the display server, when there is one.
    [[maybe_unused]] const window_test::UntrackedAllocations untracked;
    // The first services object was moved into its application, so the second application gets one
    // of its own.
    ApplicationServices single;
    single.launch = LaunchConfig{};
    Application windowless(*catalog_, std::move(single));
    ran = run(windowless, {"tandrel"});
    // The selector's run without a choice gave 0, but a single title without a disc gives 2,
    // because there was nothing it could run.
    EXPECT_EQ(ran.code, 2);
    // The setup names the disc variable; without a display server its screen cannot even open.
    EXPECT_TRUE(ran.has("[setup:error] Second Test has no disc: set TANDREL_TEST_TITLE_DISC or TANDREL_DISC, or set "
                        "TANDREL_SHOW_WINDOW=1 to choose one") ||
                (std::getenv("DISPLAY") == nullptr &&
                 ran.log.find("[setup:error] the Second Test setup screen could not open: SDL video is unavailable: ") !=
                     std::string::npos))
        << ran.log;
}

// The working directory is the process's: each test that may enter a directory puts it back.
class UserDataDirTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        // Recorded before a test can enter another directory; the same path later proves that a
        // failed attempt did not move the process.
        start_ = fs::current_path();
        useCatalog({kFirst});
    }
    void TearDown() override {
        // The process may be standing inside the scratch directory, so it leaves before the
        // fixture's members are destroyed.
        fs::current_path(start_);
        ApplicationTest::TearDown();
    }

    // The package entry is what makes the launch a packaged one. Its root appears in the log line;
    // the tests need no such directory to exist.
    static LaunchConfig packaged() {
        return {.nopace = false, .repl = false, .package = psx::host::LaunchPackage{.root = "/opt/pkg", .assetDir = "/opt/pkg"}};
    }

    fs::path start_;
};

TEST_F(UserDataDirTest, APackagedRunKeepsItsDataInTheUsersDirectoryNamedAfterTheProgram) {
    // The last part is the name of the running test program without its extension, not the
    // "tandrel" the tests pass as the first argument.
    const fs::path expected = scratch_ / "config" / psx::host::executable_path()->stem();
    Application app = makeApp(packaged());
    bool entered = false;
    const std::string log =
        machine_test::captureLog("", [&] { entered = psx::host::enter_user_data_dir(app, "/opt/pkg"); });
    EXPECT_TRUE(entered) << log;
    EXPECT_TRUE(fs::is_directory(expected));
    // Compares the directories themselves. A symbolic link in the scratch path would make the two
    // texts differ although the place is the same.
    EXPECT_TRUE(fs::equivalent(fs::current_path(), expected));
    EXPECT_EQ(knob_test::logged_lines(log),
              std::vector<std::string>{"[host] packaged run from /opt/pkg; data in " + expected.string()});
}

TEST_F(UserDataDirTest, WithoutAUserDirectoryThePackagedRunCannotKeepItsData) {
    // An ordinary file with an absolute path: it is acceptable as a configuration base, but no
    // directory can be made below it.
    const fs::path blocker = scratch_ / "blocker";
    ScratchDir::put(blocker, "a file where the directory would go");
    struct Case {
        const char* xdg;
        const char* home;
        std::string line;
    };
    // The cases fail at different steps. In the first, an empty and a relative base leave no
    // directory to name. In the second the base is usable, so HOME is not consulted, and it is the
    // creation that fails.
    const Case cases[] = {
        {"", "relative/home", "[host:error] Testers cannot keep its data: no user-data directory"},
        {blocker.c_str(), "relative/home", "[host:error] Testers cannot keep its data: "},
    };
    for (const Case& c : cases) {
        env_.set("XDG_CONFIG_HOME", c.xdg);
        env_.set("HOME", c.home);
        Application app = makeApp(packaged());
        // Starts as true so that the false expected below must come from the call.
        bool entered = true;
        const std::string log =
            machine_test::captureLog("", [&] { entered = psx::host::enter_user_data_dir(app, "/opt/pkg"); });
        EXPECT_FALSE(entered) << c.xdg;
        const std::vector<std::string> lines = knob_test::logged_lines(log);
        ASSERT_EQ(lines.size(), 1u) << log;
        EXPECT_TRUE(lines[0].starts_with(c.line)) << log;
        // For the blocked case the expected text is just a prefix, so being different from it
        // proves that something was appended.
        if (c.xdg[0] != '\0') EXPECT_NE(lines[0], c.line) << "the creation's own message follows";
        // A failed attempt leaves the process where it was.
        EXPECT_EQ(fs::current_path(), start_);
    }
}

TEST_F(UserDataDirTest, APackagedRunThatCannotEnterItsDirectoryBuildsNoSession) {
    env_.set("XDG_CONFIG_HOME", "");
    env_.set("HOME", "relative/home");
    // With the executable in place the setup is not needed, so the missing user directory is what
    // ends the run.
    catalog_->provide(0);
    Application single = makeApp(packaged());
    EXPECT_EQ(run(single, {"tandrel"}).code, 2);
    // A single title enters its directory before the host is made, so this failure costs no host;
    // the selector run below makes one first.
    EXPECT_EQ(probe_.made, 0);
    EXPECT_TRUE(setup_.asked.empty());

    useCatalog({kFirst, kSecond});
    catalog_->provide(0);
    Application picker = makeApp(packaged());
    const Ran ran = run(picker, {"tandrel"});
    EXPECT_EQ(ran.code, 2);
    // The count was still 0 after the single-title run, so this one host belongs to the selector
    // run.
    EXPECT_EQ(probe_.made, 1) << "the selector makes the host before anything else";
    EXPECT_EQ(selector_.selectorsMade, 0);
    EXPECT_EQ(ran.log.find("[session]"), std::string::npos) << ran.log;
}

// A packaged installation shows its window: the setup it falls back on is asked to show itself.
TEST_F(UserDataDirTest, APackagedRunShowsItsWindowByDefault) {
    // No executable was provided, so the run falls back on the setup, and closing it gives 0. An
    // ordinary launch asks the same setup with showWindow false.
    setup_.results = {SetupResult::ClosedByUser};
    Application app = makeApp(packaged());
    EXPECT_EQ(run(app, {"tandrel"}).code, 0);
    EXPECT_EQ(setup_.shown, std::vector<bool>{true});
    // Full screen is the other default a packaged launch changes; TearDown puts both back.
    EXPECT_TRUE(psx::config::fullscreen());
}

// The setup saves the chosen disc; provisioning then extracts the title's executable from it.
// Making the disc runs xorriso and chdman, so the suite makes it once.
class SetupDiscTest : public ApplicationTest {
protected:
    void SetUp() override {
        ApplicationTest::SetUp();
        // Building the disc can fail. Stopping here keeps the test body from running, and from
        // using a fixture that is not there.
        ASSERT_TRUE(fixture_ && fixture_->ok);
        // The disc appears only when a setup is accepted. Until then disc_ names none, so a title
        // cannot be provisioned without going through the setup.
        setup_.onAccept = [this](const TitleIdentity&) { disc_.image = fixture_->chd.string(); };
    }
    static void SetUpTestSuite() {
        psx::testing::DiscSpec spec;
        // Two serials are on the disc. TEST_000.09 is left out on purpose, which gives a later
        // test a title whose setup is accepted but whose executable cannot be found.
        spec.files = {{"TEST_000.01", provision_test::testExecutable()},
                      {"TEST_000.02", provision_test::testExecutable()}};
        fixture_ = std::make_unique<psx::testing::DiscFixture>(psx::testing::makeDiscFixture(spec));
    }
    // Releases the disc after the suite's last test instead of leaving it to the end of the
    // process.
    static void TearDownTestSuite() { fixture_.reset(); }

    static inline std::unique_ptr<psx::testing::DiscFixture> fixture_;
};

TEST_F(SetupDiscTest, AnAcceptedSetupProvisionsTheSingleTitleAndBootsIt) {
    useCatalog({kFirst});
    setup_.results = {SetupResult::Accepted};
    const Ran ran = run({"tandrel"});
    EXPECT_EQ(ran.code, 0) << ran.log;
    // This test does not call provide, so the file can only have come from the disc.
    EXPECT_TRUE(fs::exists(catalog_->executablePath(0)));
    EXPECT_TRUE(ran.has("[session] First Test reached its run budget of 3 step(s)")) << ran.log;
    EXPECT_EQ(probe_.made, 1);
}

TEST_F(SetupDiscTest, TheSelectorsSetupProvisionsEveryAcceptedTitleAndThenSelects) {
    useCatalog({kFirst, kSecond, {"Absent", "TEST_000.09", "test9"}});
    // One result for each title in catalog order. The disc is first named when the second title is
    // accepted, so the first title stays unprovisioned although the same disc holds its
    // executable.
    setup_.results = {SetupResult::ClosedByUser, SetupResult::Accepted, SetupResult::Accepted};
    // Ending without a choice after one pass leaves a single list of statuses, taken after all
    // three setups.
    selector_.passes = {{.kind = SelectorOutcome::Kind::NoChoice, .row = std::nullopt}};
    const Ran ran = run({"tandrel"});
    EXPECT_EQ(ran.code, 0) << ran.log;
    EXPECT_EQ(setup_.asked, (std::vector<std::string>{"TEST_000.01", "TEST_000.02", "TEST_000.09"}));
    // Only an accepted setup provisions its title: the first title's disc would have held its
    // executable, but its setup was closed; the third's disc does not hold it.
    ASSERT_EQ(selector_.statuses.size(), 1u) << ran.log;
    EXPECT_EQ(selector_.statuses[0], (std::vector<ProbeStatus>{ProbeStatus::NotProvisioned, ProbeStatus::Available,
                                                              ProbeStatus::NotProvisioned}));
}

}  // namespace
