#pragma once
// The swapchain's present mode: the one that never blocks the guest thread when the window
// offers it.

#include <SDL3/SDL_gpu.h>

#include <string>

namespace psx::host {

// MAILBOX, else IMMEDIATE, else VSYNC, which every swapchain offers.
SDL_GPUPresentMode choose_present_mode(bool mailboxAccepted, bool immediateAccepted);
// "VSYNC", "IMMEDIATE" or "MAILBOX".
const char* present_mode_name(SDL_GPUPresentMode mode);
// What the present-mode line says after the name: VSYNC warns that it stalls the guest.
const char* present_mode_note(SDL_GPUPresentMode mode);

}  // namespace psx::host
