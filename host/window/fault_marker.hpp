#pragma once
// The GPU-fault marker: a small text file in the user's configuration directory that a failed
// submission leaves behind, so that every later run says the device once failed here.

#include <string>
#include <string_view>

namespace psx::host {

// Replaces the marker with "tandrel GPU fault", the place and the detail; only logs on failure.
void writeFaultMarker(std::string_view where, std::string_view detail);
// The marker's path, its directory created; empty when there is no configuration directory.
std::string faultMarkerPath();
// Warns with the first 511 bytes of an earlier run's marker; silent when there is none.
void reportEarlierFault();

}  // namespace psx::host
