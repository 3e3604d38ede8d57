#pragma once
// The file side shared by the picture writers: the directories a picture goes into, and the
// write of its finished bytes. Each failure is one error line on "image_write".

#include <cstdint>
#include <span>
#include <string>

namespace psx::debug {

bool preparePictureDirectory(const std::string& path);
// Through "<path>.tmp" and a rename, so an earlier picture at the path stays whole on failure.
bool writePictureFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace psx::debug
