#include "support/cvar_registry.hpp"

#include <cstdlib>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/files.hpp"
#include "support/cvar_settings_text.hpp"
#include "support/env.hpp"
#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace vantor::cvar {

namespace {

struct NameHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
};

// A settings file is a line per knob the player changed, each at most a path long: far below
// this. Anything larger is not one.
constexpr std::uint64_t kLargestSettingsFile = 1 << 20;

template <class Value>
using NameMap = std::unordered_map<std::string, Value, NameHash, std::equal_to<>>;

struct Registry {
    std::mutex mutex;
    NameMap<VarBase*> variables;
    // Settings read for names that no variable had registered yet.
    NameMap<std::string> pending;
    // The same entries, written back by every save until a variable claims them.
    SettingsEntries kept;
};

// Never destroyed: variables register during static initialisation, in any order.
Registry& registry() {
    static Registry* const instance = new Registry;
    return *instance;
}

std::string derive_env_name(std::string_view name) {
    std::string env_name;
    env_name.reserve(name.size());
    for (char c : name) {
        if (c == '-' || c == '.') {
            env_name += '_';
        } else if (c >= 'a' && c <= 'z') {
            env_name += static_cast<char>(c - 'a' + 'A');
        } else {
            env_name += c;
        }
    }
    return env_name;
}

}  // namespace

void register_var(VarBase& variable) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);

    const std::string& name = variable.name();
    auto [slot, inserted] = reg.variables.try_emplace(name, &variable);
    if (!inserted && slot->second != &variable) {
        log::logf(log::kError, "cvar", "two CVars are both named '{}'", name);
        std::abort();
    }

    variable.envName_ =
        variable.envNameOverride_.empty() ? derive_env_name(name) : variable.envNameOverride_;

    if (auto pending = reg.pending.find(name); pending != reg.pending.end()) {
        if (!variable.runOnly()) variable.assign(pending->second, Layer::Settings, "config file");
        reg.pending.erase(pending);
    }
    reg.kept.erase(name);

    if (env::is_set(variable.envName())) {
        variable.assign(env::get(variable.envName()), Layer::Env, variable.envName());
    }
}

void register_all(std::span<VarBase* const> variables) {
    for (VarBase* variable : variables) register_var(*variable);
}

VarBase* find(std::string_view name) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    auto found = reg.variables.find(name);
    return found == reg.variables.end() ? nullptr : found->second;
}

void for_each(const std::function<void(VarBase&)>& visit) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);
    for (auto& [name, variable] : reg.variables) visit(*variable);
}

void load_file(const std::filesystem::path& path) {
    const std::string source = path.string();
    std::string error;
    const std::optional<std::vector<std::uint8_t>> bytes = psx::host::read_file(source, kLargestSettingsFile, error);
    if (!bytes) {
        // No settings file yet is every first run's case, and no news.
        if (psx::host::path_exists(source)) log::logf(log::kWarn, "cvar", "settings not read: {}", error);
        return;
    }
    const std::string text(bytes->begin(), bytes->end());

    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);

    read_settings_text(text, {
        .entry =
            [&](std::string_view name, std::string_view value) {
                if (auto found = reg.variables.find(name); found != reg.variables.end()) {
                    VarBase& variable = *found->second;
                    if (variable.runOnly()) {
                        log::logf(log::kWarn, "cvar", "{}: {} is run-only; ignored", source, name);
                    } else {
                        variable.assign(value, Layer::Settings, source);
                    }
                    return;
                }
                reg.pending.insert_or_assign(std::string(name), std::string(value));
                reg.kept.insert_or_assign(std::string(name), std::string(value));
            },
        .line_without_equals =
            [&](std::string_view line) {
                log::logf(log::kWarn, "cvar", "{}: ignoring line without '=': {}", source, line);
            },
    });
}

bool save_file(const std::filesystem::path& path) {
    Registry& reg = registry();
    std::lock_guard lock(reg.mutex);

    SettingsEntries entries;
    for (const auto& [name, variable] : reg.variables) {
        if (variable->runOnly() || !variable->isSet(Layer::Settings)) continue;
        std::string value = variable->text(Layer::Settings);
        // A line break in a value (a path may hold one) would come back as a line of its own, a
        // blank at either end would be trimmed away.
        if (!fits_one_line(value)) {
            log::logf(log::kWarn, "cvar",
                      "{}: the value of {} holds a control character or a blank at an end and is not saved: \"{}\"",
                      path.string(), name, value);
            continue;
        }
        entries.emplace(name, std::move(value));
    }
    entries.insert(reg.kept.begin(), reg.kept.end());  // a variable's own value wins

    std::string error;
    return platform::write_file_atomically(path, write_settings_text(entries), error);
}

}  // namespace vantor::cvar
