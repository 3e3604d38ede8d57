#pragma once
// The host the application makes, for a test: its renderer on the GPU device, when it has one,
// waits for every fence as long as the software GPU of a loaded test machine takes.

#include <memory>

#include "app/application.hpp"
#include "app/host.hpp"
#include "tests/host/patient_submission.hpp"

namespace synthetic {

inline std::unique_ptr<psx::host::Host> make_patient_host(const psx::host::TitleCatalog& catalog,
                                                          const psx::host::LaunchConfig& launch) {
    std::unique_ptr<psx::host::Host> host = psx::host::make_host(catalog, launch);
    window_test::wait_patiently(host->renderer());
    return host;
}

}  // namespace synthetic
