#pragma once
// libchdr handles on one file that is already open. A disc image is opened by its path once and
// checked through that descriptor; every handle on it afterwards (the disc's own and each
// read-ahead worker's) reads that same file, whatever the path names by then. Each handle gets a
// duplicate of the descriptor and reads with positioned reads at a position of its own, since
// duplicates share the file offset and the handles are used by different threads.

#include <libchdr/chd.h>

namespace psx::cd {

// A read-only handle on the file open as `descriptor`, which stays the caller's. CHDERR_NONE and
// the handle in `out`, or libchdr's error (CHDERR_FILE_NOT_FOUND when the descriptor cannot be
// duplicated) and `out` untouched.
chd_error openChdDescriptor(int descriptor, chd_file** out);

}  // namespace psx::cd
