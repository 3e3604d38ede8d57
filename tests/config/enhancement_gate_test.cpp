// The kind of run and the enhancement gate that answers from it: what each kind allows, each
// decision logged once per name, and the two variables as the registry keeps them.

#include "config/enhancement_gate.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/diagnostic_run.hpp"
#include "support/cvar_registry.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support/scratch_dir.hpp"

namespace {

using knob_test::logged_lines;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;
using vantor::cvar::Layer;
using vantor::cvar::Var;
namespace config = psx::config;
using config::DiagnosticRun;

Var<std::string>& diagnostic_run_knob() {
    auto* knob = dynamic_cast<Var<std::string>*>(vantor::cvar::find("TANDREL_DIAGNOSTIC_RUN"));
    if (knob == nullptr) std::abort();
    return *knob;
}

// The run kind's value for one scope, set as the program's own change would set it: exactly
// these bytes, with no parsing that could trim them.
class RunKind {
public:
    explicit RunKind(const std::string& text) { diagnostic_run_knob().set(Layer::Runtime, text); }
    ~RunKind() { diagnostic_run_knob().clearLayer(Layer::Runtime); }
    RunKind(const RunKind&) = delete;
    RunKind& operator=(const RunKind&) = delete;
};

template <class F>
std::vector<std::string> logged(F&& body) {
    testing::internal::CaptureStderr();
    body();
    return logged_lines(testing::internal::GetCapturedStderr());
}

TEST(DiagnosticRunKind, ValueIsMatchedExactly) {
    EXPECT_EQ(config::diagnosticRun(), DiagnosticRun::Product);  // unset
    struct Row {
        const char* text;
        DiagnosticRun kind;
    } rows[] = {
        {"product", DiagnosticRun::Product},
        {"compare-candidate", DiagnosticRun::CompareCandidate},
        {"compare-reference", DiagnosticRun::CompareReference},
        {"Product", DiagnosticRun::Invalid},
        {"product ", DiagnosticRun::Invalid},
        {" compare-reference", DiagnosticRun::Invalid},
        {"compare", DiagnosticRun::Invalid},
        {"", DiagnosticRun::Invalid},
    };
    for (const Row& row : rows) {
        RunKind kind(row.text);
        EXPECT_EQ(config::diagnosticRun(), row.kind) << '"' << row.text << '"';
    }
}

TEST(DiagnosticRunKind, NamesAndComparisonKinds) {
    struct Row {
        int kind;
        const char* name;
        bool comparison;
    } rows[] = {
        {0, "product", false}, {1, "compare-candidate", true}, {2, "compare-reference", true},
        {3, "invalid", false}, {4, "invalid", false},           {255, "invalid", false},
    };
    for (const Row& row : rows) {
        const auto kind = static_cast<DiagnosticRun>(row.kind);
        EXPECT_EQ(config::diagnosticRunName(kind), row.name) << row.kind;
        EXPECT_EQ(config::isComparisonRun(kind), row.comparison) << row.kind;
    }
}

// Each run kind is asked three times for the same enhancement and once more without wanting it:
// one answer for all, one line for all, none for the unwanted question.
TEST(EnhancementGate, AnswersByRunKindAndLogsOncePerName) {
    struct Row {
        const char* run;
        const char* name;
        bool allowed;
        std::string line;
    } rows[] = {
        {"product", "right_stick_camera", true, "[cfg] right_stick_camera enhancement active in product run"},
        {"compare-candidate", "gate_candidate",
         false, "[cfg:warn] gate_candidate enhancement suppressed: diagnostic run 'compare-candidate' must remain "
                "enhancement-free"},
        {"compare-reference", "gate_reference",
         false, "[cfg:warn] gate_reference enhancement suppressed: diagnostic run 'compare-reference' must remain "
                "enhancement-free"},
        {"product ", "gate_invalid", false,
         "[cfg:error] gate_invalid enhancement refused: TANDREL_DIAGNOSTIC_RUN is invalid; expected product, "
         "compare-candidate, or compare-reference"},
    };
    for (const Row& row : rows) {
        RunKind kind(row.run);
        const std::vector<std::string> lines = logged([&] {
            for (int ask = 0; ask < 3; ++ask) EXPECT_EQ(config::enhancementGate(row.name, true), row.allowed) << row.name;
            EXPECT_FALSE(config::enhancementGate(row.name, false)) << row.name;
        });
        EXPECT_THAT(lines, ElementsAre(row.line)) << row.run;
    }
}

// The lists are kept per decision: a name suppressed in a comparison is still logged once more
// when a product run later lets it through.
TEST(EnhancementGate, EachDecisionKeepsItsOwnNames) {
    const auto ask_twice = [](const char* run) {
        RunKind kind(run);
        return logged([] {
            config::enhancementGate("gate_switch", true);
            config::enhancementGate("gate_switch", true);
        });
    };
    EXPECT_THAT(ask_twice("compare-candidate"), ElementsAre(HasSubstr("suppressed")));
    EXPECT_THAT(ask_twice("compare-reference"), IsEmpty());
    EXPECT_THAT(ask_twice("product"), ElementsAre(HasSubstr("active in product run")));
    EXPECT_THAT(ask_twice("neither"), ElementsAre(HasSubstr("refused")));
}

TEST(EnhancementGate, EmptyNameIsRefusedAndLoggedOnce) {
    const std::vector<std::string> lines = logged([] {
        EXPECT_FALSE(config::enhancementGate("", true));
        EXPECT_FALSE(config::enhancementGate(nullptr, true));
        EXPECT_FALSE(config::enhancementGate("", false));
    });
    EXPECT_THAT(lines, ElementsAre("[cfg:error] enhancement gate called with an empty name; refused"));
}

TEST(EnhancementGate, ValueReadsZeroUnlessTheGateAllowsIt) {
    Var<std::int32_t> camera{"gate_value_camera", {}, 1};
    Var<std::int32_t> off{"gate_value_off", {}, 0};
    {
        RunKind kind("compare-reference");
        EXPECT_EQ(config::enhancementValue(camera), 0);
    }
    EXPECT_EQ(config::enhancementValue(camera), 1);
    camera.set(Layer::Runtime, -7);
    EXPECT_EQ(config::enhancementValue(camera), -7);
    // A setting at 0 does not want the enhancement, so nothing is logged in any run.
    for (const char* run : {"product", "compare-candidate", "invalid run"}) {
        RunKind kind(run);
        EXPECT_THAT(logged([&] { EXPECT_EQ(config::enhancementValue(off), 0); }), IsEmpty()) << run;
    }
}

// TANDREL_ENH is kept in the settings file though nothing reads it; the run kind never is.
TEST(EnhancementGate, OnlyTheEnhancementTextIsSaved) {
    const vantor::cvar::VarBase* enh = vantor::cvar::find("TANDREL_ENH");
    ASSERT_NE(enh, nullptr);
    EXPECT_FALSE(enh->runOnly());
    EXPECT_EQ(enh->text(Layer::Default), "");
    EXPECT_TRUE(diagnostic_run_knob().runOnly());
    EXPECT_EQ(diagnostic_run_knob().text(Layer::Default), "product");

    ScratchDir dir{"enhancement-gate"};
    const auto file = dir / "settings.ini";
    vantor::cvar::VarBase* writable = vantor::cvar::find("TANDREL_ENH");
    ASSERT_TRUE(writable->parse("camera,trees", Layer::Settings));
    diagnostic_run_knob().set(Layer::Settings, "compare-candidate");
    ASSERT_TRUE(vantor::cvar::save_file(file));
    const std::string saved = ScratchDir::contents(file);
    EXPECT_THAT(saved, HasSubstr("TANDREL_ENH = camera,trees\n"));
    EXPECT_THAT(saved, Not(HasSubstr("TANDREL_DIAGNOSTIC_RUN")));
    writable->clearLayer(Layer::Settings);
    diagnostic_run_knob().clearLayer(Layer::Settings);

    ScratchDir::put(file, "TANDREL_ENH = again\nTANDREL_DIAGNOSTIC_RUN = compare-candidate\n");
    vantor::cvar::load_file(file);
    EXPECT_EQ(enh->text(Layer::Settings), "again");
    EXPECT_FALSE(diagnostic_run_knob().isSet(Layer::Settings));
    EXPECT_EQ(config::diagnosticRun(), DiagnosticRun::Product);
    writable->clearLayer(Layer::Settings);
}

}  // namespace
