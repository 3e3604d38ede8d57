#pragma once
// Declaration options shared by the knob tables.

#include "support/cvar.hpp"

namespace psx::config {

// Operational switches: never read from or written to the settings file.
inline constexpr vantor::cvar::VarOptions kRunOnly{.runOnly = true};
// The user's choices, kept in the settings file.
inline constexpr vantor::cvar::VarOptions kPersisted{};

}  // namespace psx::config
