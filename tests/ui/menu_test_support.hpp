#pragma once
// What the menu's tests share: a settings file of the test's own (every video and fullscreen
// variable's upper layers are cleared afterwards) and documents made in the markup layer.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "support/cvar_registry.hpp"
#include "tests/config/knob_test_support.hpp"
#include "tests/support/scratch_dir.hpp"
#include "ui/rml/context.hpp"

namespace menu_test {

inline constexpr const char* kSettingNames[] = {"aspect", "widescreen", "ires", "fps60", "depth", "fullscreen"};

class SettingsFile {
public:
    SettingsFile() = default;
    ~SettingsFile() {
        for (const char* name : kSettingNames) clear(*vantor::cvar::find(name));
    }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    static void clear(vantor::cvar::VarBase& variable) {
        for (auto layer : {vantor::cvar::Layer::Settings, vantor::cvar::Layer::Env, vantor::cvar::Layer::Runtime})
            variable.clearLayer(layer);
    }
    std::string contents() const { return ScratchDir::contents(file_); }
    const std::filesystem::path& path() const { return file_; }

private:
    ScratchDir dir_{"menu"};
    std::filesystem::path file_ = dir_ / "settings.ini";
    knob_test::RuntimeKnob path_{"TANDREL_SETTINGS", file_.string()};
};

// A context with no render interface and no fonts: the tests never draw.
class Documents {
public:
    psx::rml::ElementDocument* load(std::string_view rml) {
        psx::rml::ElementDocument* document = context_.loadDocumentFromMemory(rml);
        EXPECT_NE(document, nullptr) << rml;
        return document;
    }
    psx::rml::Context& context() { return context_; }

private:
    psx::rml::Context context_{"menu-test", {640, 480}, nullptr, nullptr};
};

}  // namespace menu_test
