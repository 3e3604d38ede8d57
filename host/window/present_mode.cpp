/*
 * Picks a present mode from two support flags and supplies its log text; any mode other than
 * MAILBOX or IMMEDIATE is named VSYNC.
 */
#include "host/window/present_mode.hpp"

namespace psx::host {

SDL_GPUPresentMode choose_present_mode(bool mailboxAccepted, bool immediateAccepted) {
    if (mailboxAccepted) return SDL_GPU_PRESENTMODE_MAILBOX;
    if (immediateAccepted) return SDL_GPU_PRESENTMODE_IMMEDIATE;
    return SDL_GPU_PRESENTMODE_VSYNC;
}

const char* present_mode_name(SDL_GPUPresentMode mode) {
    switch (mode) {
        case SDL_GPU_PRESENTMODE_MAILBOX: return "MAILBOX";
        case SDL_GPU_PRESENTMODE_IMMEDIATE: return "IMMEDIATE";
        case SDL_GPU_PRESENTMODE_VSYNC: break;
    }
    return "VSYNC";
}

// The note begins with a space because it follows the name directly; other modes get an empty
// string.
const char* present_mode_note(SDL_GPUPresentMode mode) {
    return mode == SDL_GPU_PRESENTMODE_VSYNC ? " (blocking: every present stalls the guest thread until vblank)" : "";
}

}  // namespace psx::host
