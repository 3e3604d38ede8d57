#pragma once
// A window or GPU object the program cannot run without: one error line naming the SDL call and
// SDL's own text, then the process ends as a refused run.

#include <string_view>

namespace psx::host {

[[noreturn]] void exit_on_sdl_failure(std::string_view call);

}  // namespace psx::host
