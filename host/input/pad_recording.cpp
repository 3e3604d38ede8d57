/*
 * Answers each requested recording, replay or resume path with a warning and changes nothing else;
 * empty paths and a host-only session stay silent.
 */
#include "host/input/pad_recording.hpp"

#include "support/log.hpp"

namespace psx::host {

void LiveInput::setup(const PadSessionSettings& settings) {
    if (settings.hostOnly) return;
    const auto refuse = [](const char* knob, const std::string& path) {
        if (!path.empty()) {
            vantor::log::logf(vantor::log::kWarn, "padrec", "{}={}: this build has no pad recordings; live input only",
                              knob, path);
        }
    };
    refuse("TANDREL_PAD_RECORD", settings.record);
    refuse("TANDREL_PAD_REPLAY", settings.replay);
    refuse("TANDREL_PAD_RESUME", settings.resume);
}

}  // namespace psx::host
