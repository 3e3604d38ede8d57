#pragma once
// A window or GPU object the program cannot run without: one error line naming the SDL call and
// SDL's own text, then the process ends as a refused run.

namespace psx::host {

[[noreturn]] void exit_on_sdl_failure(const char* call);

}  // namespace psx::host
