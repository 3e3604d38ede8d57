#pragma once
// A disc image dropped into the working directory: the first "*.chd" file (any letter case).

#include <cstddef>

namespace psx::host {

// Writes the path and its NUL into the buffer when they fit in `capacity` characters; false
// (buffer untouched) when there is no drop-in or it does not fit.
bool find_chd_drop_in(char* buffer, std::size_t capacity);

}  // namespace psx::host
