/*
 * Makes the directory for a picture and writes its finished bytes, turning each failure into a
 * false result and one log line. Writers call preparePictureDirectory first, then
 * writePictureFile.
 */
#include "present/sink/picture_file.hpp"

#include <cerrno>
#include <cstring>

#include "support/file_helpers.hpp"
#include "support/log.hpp"

namespace psx::debug {

bool preparePictureDirectory(const std::string& path) {
    if (host::ensure_parent_directory(path)) return true;
    vantor::log::logf(vantor::log::kError, "image_write", "cannot create the parent directory of {} — NOTHING written",
                      path);
    return false;
}

bool writePictureFile(const std::string& path, std::span<const std::uint8_t> bytes) {
    std::string error;
    // Cleared so that a value left by some earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (host::write_file(path, bytes.data(), bytes.size(), error)) return true;
    const int reason = errno;
    if (reason != 0) error += std::string(": ") + std::strerror(reason);
    vantor::log::logf(vantor::log::kError, "image_write", "{}", error);
    return false;
}

}  // namespace psx::debug
