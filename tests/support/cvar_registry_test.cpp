/*
 * Exercises a registry of configuration variables whose value comes from the highest layer that is
 * set: default, settings file, environment, then runtime. The environment is read when a variable
 * registers, so tests set it first. Loading a file fills the settings layer of registered
 * variables and keeps unknown entries until their variable appears; saving writes that layer back.
 * The registry is shared by all tests in the process and keeps what it is given, so each test uses
 * names of its own.
 */
#include "support/cvar_registry.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace vantor::cvar;
using testing::ElementsAre;
using testing::HasSubstr;

// Variables have static lifetime and the registry never lets go of them.
template <class T>
Var<T>& registered(std::string_view name, T default_value, VarOptions options = {}) {
    // Never deleted on purpose, because the registry goes on pointing to it after the test ends.
    auto* variable = new Var<T>(name, options, std::move(default_value));
    // Registration already applies the environment and any kept file entry, so the variable may
    // come back with layers set and warnings logged.
    register_var(*variable);
    return *variable;
}

// A line break at the very end adds no empty last line, while blank lines in between are kept.
std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// Logged lines of the captured standard error, without their 27-character time stamps.
std::vector<std::string> logged_lines(const std::string& captured) {
    std::vector<std::string> lines = split_lines(captured);
    // erase stops at the end of the string, so a line shorter than 27 characters becomes empty and
    // does not throw.
    for (std::string& line : lines) line.erase(0, 27);
    return lines;
}

TEST(CvarRegistry, EnvironmentNameIsDerivedUnlessOverridden) {
    // Derived names turn to upper case, with dots and dashes replaced by underscores; digits and
    // underscores stay. A name given in the options is used as it stands.
    struct Case {
        const char* name;
        const char* override_name;
        const char* expected;
    } cases[] = {
        {"right_stick_camera", "", "RIGHT_STICK_CAMERA"},
        {"cvarreg-derive.dots-and-dashes", "", "CVARREG_DERIVE_DOTS_AND_DASHES"},
        {"CVARREG_ALREADY_ENV", "", "CVARREG_ALREADY_ENV"},
        {"CvarReg_Mixed9_x", "", "CVARREG_MIXED9_X"},
        {"cvarreg_overridden", "TANDREL_CVARREG_CUSTOM", "TANDREL_CVARREG_CUSTOM"},
    };
    for (const Case& c : cases) {
        const Var<bool>& variable = registered(c.name, false, {.envName = c.override_name});
        EXPECT_EQ(variable.envName(), c.expected) << c.name;
    }
}

TEST(CvarRegistry, EnvironmentFillsLayer2AtRegistration) {
    // Set before the variables are registered below, since that is when the environment is read.
    // The blanks around the number are dropped and the 0x prefix makes it hexadecimal, so the
    // value is 32.
    setenv("CVARREG_ENV_INT", " 0x20 ", 1);
    setenv("TANDREL_CVARREG_FLAG", "Yes", 1);
    setenv("CVARREG_ENV_RUNONLY", "2.5", 1);
    setenv("CVARREG_ENV_EMPTY_FLAG", "", 1);

    const Var<std::int32_t>& number = registered<std::int32_t>("cvarreg_env_int", 1);
    const Var<bool>& flag = registered("cvarreg_env_flag", false, {.envName = "TANDREL_CVARREG_FLAG"});
    // Run-only variables accept the environment; it is the settings file that may not set them.
    const Var<double>& run_only = registered("cvarreg_env_runonly", 1.0, {.runOnly = true});
    const Var<bool>& empty_flag = registered("cvarreg_env_empty_flag", true);
    const Var<std::string>& unset = registered<std::string>("cvarreg_env_unset", "default");

    EXPECT_EQ(number.activeLayer(), Layer::Env);
    EXPECT_EQ(number.get(), 32);
    EXPECT_EQ(flag.activeLayer(), Layer::Env);
    EXPECT_TRUE(flag.get());
    EXPECT_EQ(run_only.activeLayer(), Layer::Env);
    EXPECT_EQ(run_only.get(), 2.5);
    EXPECT_EQ(empty_flag.activeLayer(), Layer::Env);
    EXPECT_FALSE(empty_flag.get());
    EXPECT_EQ(unset.activeLayer(), Layer::Default);
}

TEST(CvarRegistry, InvalidEnvironmentValueWarnsAndLeavesLayer2Unset) {
    setenv("CVARREG_BAD_EMPTY_INT", "", 1);
    setenv("CVARREG_BAD_REAL", "1,5", 1);

    // The capture has to begin before registration, which is when the warnings are logged.
    testing::internal::CaptureStderr();
    const Var<std::int32_t>& number = registered<std::int32_t>("cvarreg_bad_empty_int", 4);
    const Var<double>& real = registered("cvarreg_bad_real", 0.5);
    const std::vector<std::string> lines = logged_lines(testing::internal::GetCapturedStderr());

    // ElementsAre wants exactly these lines in this order, so an extra warning fails as well.
    EXPECT_THAT(lines, ElementsAre(
        "[cvar:warn] CVARREG_BAD_EMPTY_INT: \"\" is not a valid value for cvarreg_bad_empty_int; ignored",
        "[cvar:warn] CVARREG_BAD_REAL: \"1,5\" is not a valid value for cvarreg_bad_real; ignored"));
    EXPECT_EQ(number.activeLayer(), Layer::Default);
    EXPECT_EQ(number.get(), 4);
    EXPECT_EQ(real.activeLayer(), Layer::Default);
}

TEST(CvarRegistry, FindIsExactAndForEachVisitsEveryVariableOnce) {
    // Built by hand, because register_all takes the variables as an array of pointers before any
    // of them is registered.
    Var<bool>* first = new Var<bool>("CvarReg_Find", {}, false);
    Var<bool>* second = new Var<bool>("CvarReg_Find2", {}, false);
    VarBase* const both[] = {first, second};
    register_all(both);
    register_var(*first);  // the same variable again is harmless

    EXPECT_EQ(find("CvarReg_Find"), first);
    EXPECT_EQ(find("CvarReg_Find2"), second);
    // Other case, a shortened name and a trailing blank must each find nothing.
    EXPECT_EQ(find("cvarreg_find"), nullptr);
    EXPECT_EQ(find("CvarReg_Fin"), nullptr);
    EXPECT_EQ(find("CvarReg_Find "), nullptr);

    int first_visits = 0;
    int second_visits = 0;
    // Variables left by other tests are visited too, so only visits to these two are counted.
    for_each([&](VarBase& variable) {
        first_visits += &variable == first;
        second_visits += &variable == second;
    });
    EXPECT_EQ(first_visits, 1);
    EXPECT_EQ(second_visits, 1);
}

TEST(CvarRegistryDeathTest, TwoVariablesWithOneNameAbort) {
    // In this style the child process runs the test program afresh up to this statement, not just
    // a fork of the present process, which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The two registrations happen in the child process, so the name never reaches the registry of
    // this one. The pattern is searched for within the child's error output, so the time stamp
    // before it does no harm.
    EXPECT_DEATH(
        {
            registered("cvarreg_duplicate", false);
            registered<std::int32_t>("cvarreg_duplicate", 0);
        },
        "\\[cvar:error\\] two CVars are both named 'cvarreg_duplicate'");
}

// Gives each test a directory of its own and helpers to write, load and save a settings file in
// it. The registry itself is not reset between tests.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override {
        const auto* test = testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test name together keep test programs that run at the same time
        // apart.
        directory_ = std::filesystem::temp_directory_path() /
                     ("tandrel-cvar-" + std::to_string(getpid()) + "-" + test->name());
        // An earlier run that was killed may have left a directory with the same process id
        // behind.
        std::filesystem::remove_all(directory_);
        std::filesystem::create_directories(directory_);
        // Only the path is set here; no file exists until a test writes or saves one.
        path_ = directory_ / "settings.ini";
    }
    void TearDown() override { std::filesystem::remove_all(directory_); }

    // The stream is a temporary, so the file is flushed and closed before the function returns and
    // can be loaded at once.
    void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

    std::string read() const {
        std::ifstream file(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }

    // Loads the file and returns the lines logged meanwhile.
    std::vector<std::string> load_logging() const {
        testing::internal::CaptureStderr();
        load_file(path_);
        return logged_lines(testing::internal::GetCapturedStderr());
    }

    // Saves, then returns the saved lines whose names begin with the prefix, in file order.
    std::vector<std::string> save_and_pick(std::string_view prefix) const {
        // Saving covers the whole registry, so the file can hold entries from other tests; the
        // prefix picks out those of the caller. EXPECT is used because ASSERT cannot stand in a
        // function that returns a value.
        EXPECT_TRUE(save_file(path_));
        std::vector<std::string> picked;
        for (const std::string& line : split_lines(read())) {
            if (line.starts_with(prefix)) picked.push_back(line);
        }
        return picked;
    }

    // Has no time stamp, to match lines that went through logged_lines.
    std::string warning(std::string_view text) const {
        return "[cvar:warn] " + path_.string() + ": " + std::string(text);
    }

    std::filesystem::path directory_;
    std::filesystem::path path_;
};

TEST_F(SettingsFile, OrdinaryLinesFillLayer1AndOnlyBadLinesWarn) {
    Var<std::int32_t>& number = registered<std::int32_t>("sf_mixed_number", 1);
    Var<std::string>& text = registered<std::string>("sf_mixed_text", "");
    Var<bool>& run_only = registered("sf_mixed_run_only", false, {.runOnly = true});
    // Comment and blank lines are passed over in silence. Blanks around a name or value are
    // trimmed, and those inside the value stay.
    write("# a comment\n"
          "\n"
          "   \n"
          "sf_mixed_number = 5\n"
          "   sf_mixed_text=  hello world  \n"
          "this line has no equals\n"
          "sf_mixed_run_only = true\n"
          "\n");

    // Two warnings in file order, and none for the good lines around them: a bad line does not
    // stop the load.
    EXPECT_THAT(load_logging(), ElementsAre(warning("ignoring line without '=': this line has no equals"),
                                            warning("sf_mixed_run_only is run-only; ignored")));
    EXPECT_EQ(number.activeLayer(), Layer::Settings);
    EXPECT_EQ(number.get(), 5);
    EXPECT_EQ(text.activeLayer(), Layer::Settings);
    EXPECT_EQ(text.get(), "hello world");
    // The layer itself must stay unset; the value alone would not show it, though here it differs
    // too.
    EXPECT_FALSE(run_only.isSet(Layer::Settings));
    EXPECT_FALSE(run_only.get());
}

TEST_F(SettingsFile, HashAfterAValueBelongsToTheValue) {
    Var<std::string>& text = registered<std::string>("sf_hash_text", "");
    Var<std::int32_t>& number = registered<std::int32_t>("sf_hash_number", 7);
    // A '#' starts a comment only at the beginning of a line. The text variable therefore keeps
    // it, and the number is offered "5 # five" whole, which is not an integer.
    write("sf_hash_text = red # not a comment\n"
          "sf_hash_number = 5 # five\n");

    EXPECT_THAT(load_logging(),
                ElementsAre(warning("\"5 # five\" is not a valid value for sf_hash_number; ignored")));
    EXPECT_EQ(text.get(), "red # not a comment");
    EXPECT_EQ(number.activeLayer(), Layer::Default);
    EXPECT_EQ(number.get(), 7);
}

TEST_F(SettingsFile, EmptyNameIsSkippedAndEmptyValueParsesByType) {
    Var<bool>& flag = registered("sf_empty_flag", true);
    Var<std::string>& text = registered<std::string>("sf_empty_text", "default");
    Var<std::int32_t>& number = registered<std::int32_t>("sf_empty_number", 2);
    write("= 3\n"
          " =\n"
          "sf_empty_flag =\n"
          "sf_empty_text=\n"
          "sf_empty_number =\n");

    EXPECT_THAT(load_logging(), ElementsAre(warning("\"\" is not a valid value for sf_empty_number; ignored")));
    EXPECT_EQ(flag.activeLayer(), Layer::Settings);
    EXPECT_FALSE(flag.get());
    EXPECT_EQ(text.activeLayer(), Layer::Settings);
    EXPECT_EQ(text.get(), "");
    EXPECT_EQ(number.activeLayer(), Layer::Default);

    // A nameless entry that had been kept as unknown would be saved as a line starting with " = ".
    for (const std::string& line : save_and_pick("")) EXPECT_FALSE(line.starts_with(" = ")) << "nameless entry saved";
}

TEST_F(SettingsFile, LastValidValueOfARepeatedNameWins) {
    Var<std::int32_t>& number = registered<std::int32_t>("sf_twice", 0);
    // Each valid line replaces the one before, so 1 gives way to 2, and the bad last line leaves
    // the 2 in place.
    write("sf_twice = 1\nsf_twice = 2\nsf_twice = bad\n");
    EXPECT_THAT(load_logging(), ElementsAre(warning("\"bad\" is not a valid value for sf_twice; ignored")));
    EXPECT_EQ(number.get(), 2);
}

TEST_F(SettingsFile, MissingFileChangesNothingAndLogsNothing) {
    Var<std::int32_t>& number = registered<std::int32_t>("sf_missing", 6);
    // Nothing was written, so the path does not exist. Unlike the refused files in the next test,
    // this is an ordinary start and gives no warning.
    EXPECT_TRUE(load_logging().empty());
    EXPECT_EQ(number.activeLayer(), Layer::Default);
}

// What stands at the settings path and is no settings file is left unread, at once: a FIFO would
// hold the start-up until a writer came, a huge file would be taken into memory whole.
TEST_F(SettingsFile, WhatIsNoSettingsFileChangesNothingButAWarning) {
    Var<std::int32_t>& number = registered<std::int32_t>("sf_refused", 6);
    // A valid entry of 15 bytes. Were a refused file read after all, the variable would become 7
    // and show it.
    const std::string line = "sf_refused = 7\n";
    const struct {
        const char* what;
        void (*make)(const std::filesystem::path& path, const std::string& line);
        std::string warning;
    } cases[] = {
        {"a FIFO", [](const std::filesystem::path& path, const std::string&) { ::mkfifo(path.c_str(), 0600); },
         "it is not a regular file"},
        {"a file of more than a mebibyte",
         [](const std::filesystem::path& path, const std::string& line) {
             // 15 bytes of entry and 1048576 of filler make the 1048591 in the message.
             std::ofstream(path, std::ios::binary) << line << std::string(1 << 20, '#');
         },
         "its 1048591 bytes are more than the 1048576 such a file may hold"},
    };
    for (const auto& c : cases) {
        // The FIFO of the first round has to go before the second opens the same path for writing,
        // which would wait for a reader.
        std::filesystem::remove(path_);
        c.make(path_, line);
        EXPECT_THAT(load_logging(), ElementsAre("[cvar:warn] settings not read: cannot read '" + path_.string() +
                                                "': " + c.warning))
            << c.what;
        EXPECT_EQ(number.activeLayer(), Layer::Default) << c.what;
    }
    // A file of the largest size is still read.
    std::filesystem::remove(path_);
    // The filler is shortened by the length of the entry, so the file is exactly 1048576 bytes. It
    // forms one long comment line.
    write(line + std::string((1 << 20) - line.size(), '#'));
    EXPECT_TRUE(load_logging().empty());
    EXPECT_EQ(number.get(), 7);
}

TEST_F(SettingsFile, SavedFileIsTheHeaderThenLayer1InByteOrder) {
    // Only the settings layer is saved, so a value from the environment must not appear in the
    // file. The same goes for the runtime, run-only and cleared variables below.
    setenv("SF_SAVE_ENV_ONLY", "9", 1);
    registered<std::int32_t>("sf_save_zeta", 1).set(Layer::Settings, -3);
    registered("sf_save_Zeta", false).set(Layer::Settings, true);
    registered("sf_save_alpha", 0.0).set(Layer::Settings, 0.6);
    registered<std::string>("sf_save_Alpha", "").set(Layer::Settings, "a = b # c");
    registered<std::int32_t>("sf_save_env_only", 1);
    registered<std::int32_t>("sf_save_runtime_only", 1).set(Layer::Runtime, 5);
    registered("sf_save_run_only", false, {.runOnly = true}).set(Layer::Settings, true);
    Var<double>& cleared = registered("sf_save_cleared", 1.0);
    cleared.set(Layer::Settings, 2.0);
    cleared.clearLayer(Layer::Settings);

    // Byte order puts capitals before small letters, so Alpha and Zeta come ahead of alpha and
    // zeta.
    EXPECT_THAT(save_and_pick("sf_save_"), ElementsAre("sf_save_Alpha = a = b # c", "sf_save_Zeta = true",
                                                       "sf_save_alpha = 0.6", "sf_save_zeta = -3"));

    const std::string text = read();
    EXPECT_TRUE(text.starts_with(
        "# vantor::cvar runtime configuration. Layers: default < this file < environment < --set.\n"));
    std::vector<std::string> names;
    // 89 is the length of the header line with its line break. A name ends at the first " = ",
    // because a value such as "a = b # c" may contain another.
    for (const std::string& line : split_lines(text.substr(89))) names.push_back(line.substr(0, line.find(" = ")));
    EXPECT_TRUE(std::ranges::is_sorted(names));
    // No temporary file may be left beside the settings after a successful save.
    EXPECT_FALSE(std::filesystem::exists(path_.string() + ".tmp"));
}

TEST_F(SettingsFile, UnknownNamesSurviveASaveAndApplyWhenTheirVariableRegisters) {
    // Two registered names on either side of the unknown ones, so the save has to merge both kinds
    // into one order.
    registered<std::int32_t>("sf_keep_a", 0).set(Layer::Settings, 1);
    registered<std::int32_t>("sf_keep_z", 0).set(Layer::Settings, 26);
    write("sf_keep_m = kept value # with hash\n"
          "sf_keep_bad = nope\n"
          "sf_keep_run = on\n");
    // Nothing is checked yet: without a variable there is no type to test "nope" against and no
    // run-only mark to honour.
    EXPECT_TRUE(load_logging().empty());
    EXPECT_THAT(save_and_pick("sf_keep_"),
                ElementsAre("sf_keep_a = 1", "sf_keep_bad = nope", "sf_keep_m = kept value # with hash",
                            "sf_keep_run = on", "sf_keep_z = 26"));

    // The kept entries are judged now, at registration, and the warning says "config file" instead
    // of a path. The run-only entry is dropped without a message.
    testing::internal::CaptureStderr();
    Var<std::string>& late = registered<std::string>("sf_keep_m", "");
    Var<std::int32_t>& bad = registered<std::int32_t>("sf_keep_bad", 3);
    Var<bool>& run_only = registered("sf_keep_run", false, {.runOnly = true});
    EXPECT_THAT(logged_lines(testing::internal::GetCapturedStderr()),
                ElementsAre("[cvar:warn] config file: \"nope\" is not a valid value for sf_keep_bad; ignored"));

    EXPECT_EQ(late.activeLayer(), Layer::Settings);
    EXPECT_EQ(late.get(), "kept value # with hash");
    EXPECT_EQ(bad.activeLayer(), Layer::Default);
    EXPECT_FALSE(run_only.isSet(Layer::Settings));

    // Once claimed, an entry is the variable's own: it follows the variable and no longer the file.
    late.set(Layer::Settings, "changed");
    // The refused entries for sf_keep_bad and sf_keep_run are gone as well, since registering
    // their variables used them up.
    EXPECT_THAT(save_and_pick("sf_keep_"), ElementsAre("sf_keep_a = 1", "sf_keep_m = changed", "sf_keep_z = 26"));
    late.clearLayer(Layer::Settings);
    // With its layer cleared the variable has nothing to save, and the old file entry does not
    // come back.
    EXPECT_THAT(save_and_pick("sf_keep_"), ElementsAre("sf_keep_a = 1", "sf_keep_z = 26"));
}

TEST_F(SettingsFile, SavedValuesLoadBack) {
    Var<std::string>& text = registered<std::string>("sf_round_text", "");
    Var<double>& real = registered("sf_round_real", 0.0);
    text.set(Layer::Settings, "x = y # z");
    real.set(Layer::Settings, 0.25);
    ASSERT_TRUE(save_file(path_));

    // Both values are changed after the save, so the ones expected below can only come from the
    // file.
    text.set(Layer::Settings, "other");
    real.set(Layer::Settings, 9.0);
    EXPECT_TRUE(load_logging().empty());
    EXPECT_EQ(text.get(), "x = y # z");
    EXPECT_EQ(real.get(), 0.25);
}

// A line break would make the rest of the value an entry of its own; white space at either end
// would be trimmed away when the file is read.
TEST_F(SettingsFile, AValueThatWouldNotReadBackIsRefusedAndForgesNoEntry) {
    const struct {
        // The logged form shows a line break as a backslash and n, which keeps the warning on one
        // line, while a tab is printed as it is. The first value is shaped to set sf_break_scale
        // to 7 if its second line were ever read as an entry.
        const char* name;
        const char* value;
        const char* logged;
    } cases[] = {
        {"sf_break_disc", "discs/odd\nsf_break_scale = 7", "discs/odd\\nsf_break_scale = 7"},
        {"sf_break_trailing", "discs/ends in a blank ", "discs/ends in a blank "},
        {"sf_break_leading", "\tdiscs/a tab first", "\tdiscs/a tab first"},
    };
    Var<std::string>& kept = registered<std::string>("sf_break_kept", "");
    Var<std::int32_t>& scale = registered<std::int32_t>("sf_break_scale", 1);
    // A tab inside a value is allowed; only the ends are trimmed on reading.
    kept.set(Layer::Settings, "tabs\tstay");
    std::vector<Var<std::string>*> refused;
    std::vector<testing::Matcher<std::string>> warnings;
    for (const auto& c : cases) {
        refused.push_back(&registered<std::string>(c.name, ""));
        // Setting such a value succeeds; it is the save that leaves it out.
        refused.back()->set(Layer::Settings, c.value);
        warnings.push_back(HasSubstr(warning(std::string("the value of ") + c.name +
                                             " holds a control character or a blank at an end and is not saved: \"" +
                                             c.logged + "\"")));
    }

    testing::internal::CaptureStderr();
    // The save still reports success, which save_and_pick checks, and writes the remaining entry.
    EXPECT_THAT(save_and_pick("sf_break"), ElementsAre("sf_break_kept = tabs\tstay"));
    EXPECT_THAT(logged_lines(testing::internal::GetCapturedStderr()), testing::UnorderedElementsAreArray(warnings));

    // The refused values are still held in memory. Clearing them and changing the kept one means
    // that whatever is set after the load was read from the file.
    for (Var<std::string>* variable : refused) variable->clearLayer(Layer::Settings);
    kept.set(Layer::Settings, "other");
    EXPECT_TRUE(load_logging().empty());
    for (Var<std::string>* variable : refused) EXPECT_FALSE(variable->isSet(Layer::Settings)) << variable->name();
    EXPECT_FALSE(scale.isSet(Layer::Settings));
    EXPECT_EQ(kept.get(), "tabs\tstay");
}

TEST_F(SettingsFile, FailedSaveReportsFalse) {
    // The parent directory does not exist, so the file cannot be created there and the caller is
    // told through the result.
    EXPECT_FALSE(save_file(directory_ / "no such directory" / "settings.ini"));
}

}  // namespace
