/*
 * Supplies the behaviour behind menu rows: one kind steps a named mod toggle, one steps a numeric
 * title setting along its grid, and one runs a callback. Callers get them through the make_
 * functions as RowBinding pointers and never see the classes. The bindings keep no copy of the
 * shown value: text and steps are worked out from the settings or the variable at each call, so
 * changes made elsewhere show up the next time a row asks.
 */
#include "ui/row_bindings.hpp"

#include <algorithm>
#include <format>
#include <utility>

#include "ui/mod_toggles.hpp"

namespace psx::ui {

namespace {

using vantor::cvar::Layer;

// Settings are borrowed and may be null; the row is then unavailable, has no text and ignores
// activation.
class ModToggleBinding final : public RowBinding {
public:
    ModToggleBinding(config::VideoSettings* settings, std::string name) : settings_(settings), name_(std::move(name)) {}

    bool available() override { return settings_ != nullptr && mod_toggle_available(*settings_, name_); }
    bool value_text(std::string& out) override {
        return settings_ != nullptr && mod_toggle_text(*settings_, name_, out);
    }
    // Always one step forward: Left and Right do not reach a toggle.
    void activate(int) override {
        if (settings_ != nullptr) mod_toggle_step(*settings_, name_);
    }
    bool adjustable() override { return false; }

private:
    config::VideoSettings* settings_;
    std::string name_;
};

class TitleSettingBinding final : public RowBinding {
public:
    // `setting` and its variable are used unchecked and must outlive the binding; `settings` may
    // be null, and then nothing is saved.
    TitleSettingBinding(const game::TitleSetting* setting, config::VideoSettings* settings)
        : setting_(setting), settings_(settings) {}

    bool available() override { return true; }
    bool value_text(std::string& out) override {
        out = title_setting_text(*setting_, setting_->variable->get());
        return true;
    }
    // The settings-file layer takes the value; an environment or runtime layer above it keeps
    // showing its own.
    void activate(int delta) override {
        vantor::cvar::Var<std::int32_t>& variable = *setting_->variable;
        // The step starts from the value in force, whichever layer it comes from, not from the one
        // stored in the settings layer.
        variable.set(Layer::Settings, title_setting_stepped(*setting_, variable.get(), delta));
        if (settings_ != nullptr) settings_->save();
    }
    bool adjustable() override { return true; }

private:
    const game::TitleSetting* setting_;
    config::VideoSettings* settings_;
};

class ActionBinding final : public RowBinding {
public:
    ActionBinding(std::function<void()> run, std::function<bool()> enabled)
        : run_(std::move(run)), enabled_(std::move(enabled)) {}

    // An empty std::function throws when called. A missing condition therefore means available,
    // and a missing action does nothing.
    bool available() override { return !enabled_ || enabled_(); }
    bool value_text(std::string&) override { return false; }
    void activate(int) override {
        if (run_) run_();
    }
    bool adjustable() override { return false; }

private:
    std::function<void()> run_;
    std::function<bool()> enabled_;
};

}  // namespace

std::int32_t title_setting_stepped(const game::TitleSetting& s, std::int32_t value, int delta) {
    // Without a positive step and a real range there is no grid to move on.
    if (s.step <= 0 || s.max <= s.min) return s.min;
    // No wrap-around: a step past either end stays at it. Snapping the clamped target gives the
    // grid point, the last one at or under max past the top.
    const std::int64_t target = static_cast<std::int64_t>(config::snap_to_step(value, s)) +
                                static_cast<std::int64_t>(delta) * s.step;
    // With min 0, max 10 and step 4, one step up from 8 aims at 12, is clamped to 10 and snaps
    // back to 8. The sum is 64-bit so it cannot overflow, and once clamped it fits 32 bits again.
    return config::snap_to_step(static_cast<std::int32_t>(std::clamp<std::int64_t>(target, s.min, s.max)), s);
}

std::string title_setting_text(const game::TitleSetting& s, std::int32_t value) {
    const std::int32_t snapped = config::snap_to_step(value, s);
    // Keeps the division below from ever dividing by 0.
    const std::int64_t divisor = s.step < 2 ? 1 : s.step;
    // The grid position picks the label: with min 10 and step 5, 20 is index 2, the third label. A
    // negative position turns into a huge unsigned number and falls through to the plain number
    // with its suffix.
    const auto index = static_cast<std::uint64_t>((static_cast<std::int64_t>(snapped) - s.min) / divisor);
    if (index < s.labels.size()) return std::string(s.labels[index]);
    return std::format("{}{}", snapped, s.suffix);
}

std::unique_ptr<RowBinding> make_mod_toggle_binding(config::VideoSettings* settings, std::string name) {
    return std::make_unique<ModToggleBinding>(settings, std::move(name));
}

std::unique_ptr<RowBinding> make_title_setting_binding(const game::TitleSetting* setting,
                                                       config::VideoSettings* settings) {
    return std::make_unique<TitleSettingBinding>(setting, settings);
}

std::unique_ptr<RowBinding> make_action_binding(std::function<void()> run, std::function<bool()> enabled) {
    return std::make_unique<ActionBinding>(std::move(run), std::move(enabled));
}

}  // namespace psx::ui
