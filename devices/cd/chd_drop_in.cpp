/*
 * Copies the search result only after checking its size: a buffer of 512 characters takes a path
 * of at most 511.
 */
#include "devices/cd/chd_drop_in.hpp"

#include <cstring>
#include <string>

#include "support/file_helpers.hpp"

namespace psx::host {

bool find_chd_drop_in(char* buffer, std::size_t capacity) {
    const std::string found = find_single_file(".", ".chd");
    if (found.empty() || found.size() + 1 > capacity) return false;
    std::memcpy(buffer, found.c_str(), found.size() + 1);
    return true;
}

}  // namespace psx::host
