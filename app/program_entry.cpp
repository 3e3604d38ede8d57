#include "app/program_entry.hpp"

#include <utility>

#include "app/title_catalog.hpp"

namespace psx::host {

int run_program(std::unique_ptr<TitleCatalog> catalog, int argc, const char* const* argv,
                ApplicationServices services) {
    try {
        const int result = Application(*catalog, std::move(services)).run(argc, argv);
        catalog.reset();
        return result;
    } catch (...) {
        // An exception that no one catches may end the process without unwinding anything;
        // caught here, the application is already gone, and the catalog follows it.
        catalog.reset();
        throw;
    }
}

}  // namespace psx::host
