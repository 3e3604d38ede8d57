#pragma once
// Every setting that makes a title do more than a faithful run asks this gate before it takes
// effect, so that the two sides of a comparison run stay alike. Each decision is logged once
// per enhancement name, however often it is asked.

#include <cstdint>

#include "support/cvar.hpp"

namespace psx::config {

// True only in a product run and only when wanted. An absent or empty name is refused.
bool enhancementGate(const char* name, bool wanted);

// The variable's value when the gate, asked with its name and wanted for a value other than 0,
// allows it; otherwise 0. Enhancements read their settings this way.
std::int32_t enhancementValue(const vantor::cvar::Var<std::int32_t>& variable);

}  // namespace psx::config
