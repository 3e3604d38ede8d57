// The process entry. Every configuration variable has registered itself during static
// initialisation, before this runs.

#include "app/orvik_catalog.hpp"
#include "app/program_entry.hpp"
#include "app/title_catalog.hpp"

int main(int argc, char** argv) { return psx::host::run_program(psx::host::make_orvik_catalog(), argc, argv); }
