#pragma once
// Restores the environment variables a test changes, so that tests stay independent.

#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

class SavedEnv {
public:
    explicit SavedEnv(std::initializer_list<const char*> names = {}) {
        for (const char* name : names) save(name);
    }
    ~SavedEnv() {
        for (const auto& entry : saved_) {
            if (entry.set) setenv(entry.name, entry.value.c_str(), 1);
            else unsetenv(entry.name);
        }
    }
    SavedEnv(const SavedEnv&) = delete;
    SavedEnv& operator=(const SavedEnv&) = delete;

    void set(const char* name, const char* value) {
        save(name);
        setenv(name, value, 1);
    }

private:
    // Restored in reverse, so that a name saved twice ends at its first value.
    void save(const char* name) {
        const char* value = std::getenv(name);
        saved_.insert(saved_.begin(), {name, value != nullptr, value != nullptr ? value : ""});
    }

    struct Entry {
        const char* name;
        bool set;
        std::string value;
    };
    std::vector<Entry> saved_;
};
