#pragma once
// The debug server's knob commands: a value for the rest of this run, in the runtime layer,
// never saved.

#include <string_view>

namespace psx::config {

// False, with a warning, for a name no knob has, a text the knob does not take, or a knob that
// may be set only from outside the process (see runtime_knobs.cpp).
bool set_runtime_knob(std::string_view name, std::string_view value);
bool clear_runtime_knob(std::string_view name);

// The channels the debug command gave the logger, kept as TANDREL_DEBUG's runtime text so that
// the knob report shows them.
void remember_debug_channels(std::string_view list);

}  // namespace psx::config
