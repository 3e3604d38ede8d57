// Opens arbitrary bytes as a disc image through the program's own open path (our checks, then
// libchdr, which this build compiles with the sanitizers and coverage) and reads the hunks as the
// drive does, on the caller and on the read-ahead workers, so that a crafted or damaged CHD
// reaches libchdr's header, map, metadata and codec code. Seeds: chdman-made discs
// (fuzz/chd_open_fuzz.seeds).

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "devices/cd/disc.hpp"

namespace {

// Enough hunks to reach every kind of map entry of a small disc, and the last one.
constexpr std::uint32_t kHunksRead = 64;

// One scratch file per fuzzing process (jobs run side by side), gone when the process ends.
const std::string& imagePath() {
    static const std::string path = [] {
        std::atexit([] { std::remove(imagePath().c_str()); });
        return (std::filesystem::temp_directory_path() / ("chd_open_fuzz." + std::to_string(::getpid()) + ".chd"))
            .string();
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    {
        std::ofstream out(imagePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) std::abort();
    }
    psx::cd::Disc disc;
    if (!disc.openPath(imagePath())) {
        if (disc.isOpen() || disc.cache || disc.trackCount != 0) std::abort();  // a refusal keeps nothing
        return 0;
    }
    if (disc.framesPerHunk == 0 || disc.hunkCount == 0 || disc.trackCount == 0) std::abort();
    std::uint8_t raw[psx::cd::kRawSectorBytes];
    const std::uint32_t hunks = std::min(disc.hunkCount, kHunksRead);
    for (std::uint32_t hunk = 0; hunk < hunks; ++hunk) disc.readRaw(hunk * disc.framesPerHunk, raw, sizeof raw);
    disc.readRaw((disc.hunkCount - 1) * disc.framesPerHunk, raw, sizeof raw);
    disc.findFile("SYSTEM.CNF");
    std::uint8_t answer[8];
    disc.positionOf(0, answer);
    disc.trackRange(answer);
    disc.trackStart(0, answer);
    return 0;
}
