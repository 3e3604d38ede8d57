#include "support/env.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/environment.hpp"

namespace vantor::env {

namespace {

struct Registry {
    std::mutex mutex;
    const std::string debugName = "TANDREL_DEBUG";
    const std::string logFileName = "TANDREL_LOG_FILE";
    // Entries are inserted once and never changed, so references into the map stay valid
    // (unordered_map never moves its nodes).
    std::unordered_map<std::string, std::string> values;
    std::unordered_map<std::string, bool> presence;
};

// Never destroyed: static destructors and exit handlers may still log and read variables.
Registry& registry() {
    static Registry* instance = new Registry;
    return *instance;
}

const std::string& lookup(Registry& r, std::string_view name) {
    std::string key(name);
    if (auto it = r.values.find(key); it != r.values.end()) return it->second;
    std::optional<std::string> value = platform::env_lookup(name);
    r.presence.emplace(key, value.has_value());
    return r.values.emplace(std::move(key), value.value_or(std::string())).first->second;
}

}  // namespace

const std::string& get(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    return lookup(r, name);
}

bool is_set(std::string_view name) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    lookup(r, name);
    return r.presence.find(std::string(name))->second;
}

const std::string& debug_value() { return get(registry().debugName); }

const std::string& log_file_value() { return get(registry().logFileName); }

std::vector<std::string> snapshot() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<std::string> entries = platform::env_block();
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace vantor::env
