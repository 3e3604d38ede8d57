#pragma once
// One title of the catalog as the rest of the program knows it: its names, where its disc image
// and boot executable are found, and the executable's expected properties, by which a file is
// proven to be that title's boot executable.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace psx::host {

struct TitleIdentity {
    std::string_view displayTitle;
    std::string_view serial;   // also the provisioned file's name
    std::string_view shortId;  // names the title's asset and user-data directories
    std::uint64_t executableSize = 0;  // the whole file, 2048-byte header included
    // 64 lower-case hexadecimal characters of the SHA-256 of the whole executable; empty when
    // this build does not know it.
    std::string_view expectedDigest;
    std::uint32_t entry = 0;
    std::uint32_t globalPointer = 0;
    std::uint32_t textAddress = 0;
    std::uint32_t textSize = 0;
    std::uint32_t stackAddress = 0;
    std::uint32_t stackOffset = 0;
    const char* discEnvVar = nullptr;  // the environment variable naming the disc image; may be null
    std::string_view discFile;         // the executable's path on the disc; may be empty
};

// asset directory / short id / serial.
std::filesystem::path title_executable_path(const TitleIdentity& title, const std::filesystem::path& assetDirectory);

// The title's user-data directory joined with the name; none when the title has no directory.
std::optional<std::filesystem::path> user_data_file(const TitleIdentity& title, std::string_view name);

}  // namespace psx::host
