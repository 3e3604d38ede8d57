#pragma once
// Helpers for tests of knob accessors. The knobs register during static initialisation, so a
// test changes them the way the debug server does: through the runtime layer, for one scope.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/cvar_registry.hpp"

namespace knob_test {

class RuntimeKnob {
public:
    RuntimeKnob(std::string_view name, std::string_view text) : var_(vantor::cvar::find(name)) {
        if (var_ == nullptr) {
            ADD_FAILURE() << name << " is not registered";
            return;
        }
        EXPECT_TRUE(var_->parse(text, vantor::cvar::Layer::Runtime)) << name << " = " << text;
    }
    ~RuntimeKnob() {
        if (var_ != nullptr) var_->clearLayer(vantor::cvar::Layer::Runtime);
    }
    RuntimeKnob(const RuntimeKnob&) = delete;
    RuntimeKnob& operator=(const RuntimeKnob&) = delete;

private:
    vantor::cvar::VarBase* var_;
};

template <class T>
struct AccessorRow {
    const char* name;
    T (*accessor)();
};

// Each accessor that passes its knob's value through must read its own knob: every row gets a
// value that no other row uses.
inline void expect_texts_pass_through(std::span<const AccessorRow<std::string>> rows) {
    for (const auto& row : rows) {
        const std::string value = std::string("value of ") + row.name;
        RuntimeKnob knob(row.name, value);
        EXPECT_EQ(row.accessor(), value) << row.name;
    }
}

// Negative values too are returned unchanged.
inline void expect_numbers_pass_through(std::span<const AccessorRow<std::int32_t>> rows) {
    std::int32_t value = -40;
    for (const auto& row : rows) {
        RuntimeKnob knob(row.name, std::to_string(value));
        EXPECT_EQ(row.accessor(), value) << row.name;
        value += 17;
    }
}

inline void expect_flags_pass_through(std::span<const AccessorRow<bool>> rows) {
    for (const auto& row : rows) {
        for (bool on : {true, false}) {
            RuntimeKnob knob(row.name, on ? "yes" : "off");
            EXPECT_EQ(row.accessor(), on) << row.name;
        }
    }
}

// Captured log lines without their 27-character time stamps.
inline std::vector<std::string> logged_lines(const std::string& captured) {
    std::vector<std::string> lines;
    std::istringstream stream(captured);
    for (std::string line; std::getline(stream, line);) lines.push_back(line.size() > 27 ? line.substr(27) : line);
    return lines;
}

}  // namespace knob_test
