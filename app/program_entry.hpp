#pragma once
// The program's entry around its application: the application runs over the catalog, and both
// are gone, application first, before the process ends, whether the run returns or throws.

#include <memory>

#include "app/application.hpp"

namespace psx::host {

class TitleCatalog;

// The run's exit code. An exception from the run is thrown on once both are destroyed.
int run_program(std::unique_ptr<TitleCatalog> catalog, int argc, const char* const* argv,
                ApplicationServices services = {});

}  // namespace psx::host
