#pragma once
// The process-wide registry of configuration variables: registration (which fills the
// environment layer), lookup by name, and the settings file, which holds layer 1 of every
// variable that is not run-only.

#include <filesystem>
#include <functional>
#include <span>
#include <string_view>

#include "support/cvar.hpp"

namespace vantor::cvar {

// Resolves the variable's environment name and fills layer 1 from a settings entry read before
// it registered, and layer 2 from the environment. Aborts when another variable has its name.
void register_var(VarBase& variable);
void register_all(std::span<VarBase* const> variables);

// The variable of exactly that name, or null.
VarBase* find(std::string_view name);
// Runs with the registry locked: the visitor must not call back into the registry.
void for_each(const std::function<void(VarBase&)>& visit);

// Fills layer 1 from the file; a missing file is not an error, and one that cannot be read (no
// regular file, or far too large for a settings file) changes nothing but a warning. Entries that
// no variable claims yet are kept: applied when one registers, and written back by every save.
void load_file(const std::filesystem::path& path);
// Replaces the file with layer 1 of every variable that is not run-only, and the kept entries.
bool save_file(const std::filesystem::path& path);

}  // namespace vantor::cvar
