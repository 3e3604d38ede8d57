// The program's entry: the catalog first, the application over it, and both gone, application
// first, before the process ends, whether the run returns or throws.

#include <memory>

#include "app/shell/application.hpp"
#include "app/shell/orvik_catalog.hpp"
#include "app/shell/title_catalog.hpp"

int main(int argc, char** argv) {
    std::unique_ptr<psx::host::TitleCatalog> catalog = psx::host::make_orvik_catalog();
    try {
        const int result = psx::host::Application(*catalog).run(argc, argv);
        catalog.reset();
        return result;
    } catch (...) {
        // An exception that no one catches may end the process without unwinding; caught here,
        // the application is already gone, so the catalog can follow before it is thrown on.
        catalog.reset();
        throw;
    }
}
