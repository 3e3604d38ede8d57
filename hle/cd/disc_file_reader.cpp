/*
 * Wraps the disc's file lookup in a callable that holds only a reference.
 */
#include "hle/cd/disc_file_reader.hpp"

#include "devices/cd/disc.hpp"

namespace psx::hle {

FileReader discFileReader(cd::Disc& disc) {
    return [&disc](const char* name, std::vector<std::uint8_t>& bytes) { return disc.readFile(name, bytes); };
}

}  // namespace psx::hle
