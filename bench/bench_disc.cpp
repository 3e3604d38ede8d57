// Sequential sector reads per second from a compressed CHD, with the four read-ahead workers on
// and with them off (workers without a file to open leave every decode to the reader). The
// disc is made at start with tools/make_disc_fixture: 4 MiB of word-like text, so that chdman's
// codecs have work to undo.

#include <fcntl.h>
#include <libchdr/chd.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "devices/cd/hunk_cache.hpp"

namespace {

namespace fs = std::filesystem;

// Generated text goes to a scratch directory, an external script packs it into a CHD, and the same
// open CHD is then timed twice: once with a real descriptor for the cache's workers, once with -1.
// Both timings add to one checksum. The descriptor and the CHD are closed only after the second
// timing, when every cache built on them is gone.
std::vector<std::uint8_t> wordText(std::size_t size) {
    std::vector<std::uint8_t> text;
    text.reserve(size);
    std::uint32_t seed = 1;
    // The seed is fixed, so each run packs the same bytes. The upper 16 bits are used because the
    // low bits of such a generator repeat after short periods.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    while (text.size() < size) {
        const std::uint32_t length = 2 + next() % 8;
        for (std::uint32_t i = 0; i < length; ++i) text.push_back(std::uint8_t('a' + next() % 26));
        text.push_back(next() % 10 < 3 ? std::uint8_t(next()) : ' ');
    }
    // A word with its separator takes 3 to 10 bytes, so the last one can overshoot by up to 9.
    text.resize(size);
    return text;
}

// Cold sequential passes over the whole image; sectors per second.
double sectorsPerSecond(chd_file* chd, int workerFile, std::uint32_t sectors, std::uint64_t& checksum) {
    using Clock = std::chrono::steady_clock;
    constexpr int kPasses = 3;
    double seconds = 0;
    std::uint8_t user[2048];
    for (int pass = 0; pass < kPasses; ++pass) {
        // A new cache per pass keeps hunks decoded in one pass from serving the next. It is built
        // before the clock starts and destroyed after the time is added, so neither is counted.
        psx::cd::HunkCache cache(chd, workerFile);
        const std::uint32_t framesPerHunk = cache.hunkSize() / 2448;
        const auto start = Clock::now();
        for (std::uint32_t lba = 0; lba < sectors; ++lba) {
            const psx::cd::HunkCache::Result hunk = cache.lookup(lba / framesPerHunk);
            if (!hunk.buffer) {
                std::fprintf(stderr, "bench_disc: hunk of LBA %u failed to decode\n", lba);
                std::exit(1);
            }
            // With 8 frames per hunk, LBA 19 is frame 3 of hunk 2, and its copy starts at byte 3 *
            // 2448 + 24 = 7368.
            std::memcpy(user, hunk.buffer + (lba % framesPerHunk) * 2448 + 24, sizeof user);
            checksum += user[lba % sizeof user];
        }
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    return kPasses * sectors / seconds;
}

}  // namespace

int main() {
    // mkdtemp overwrites the six X's in place, so the path is taken from the string only
    // afterwards.
    std::string pattern = (fs::temp_directory_path() / "tandrel-bench-disc.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "bench_disc: cannot make a scratch directory\n");
        return 1;
    }
    const fs::path dir = pattern;
    {
        const std::vector<std::uint8_t> blob = wordText(4 << 20);
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the script reads it.
        std::ofstream(dir / "blob.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(blob.data()), static_cast<std::streamsize>(blob.size()));
    }
    const std::string command = "python3 '" TANDREL_SOURCE_DIR "/tools/make_disc_fixture' --out '" + dir.string() +
                                "' --file 'DATA/BLOB.BIN=" + (dir / "blob.bin").string() + "' >/dev/null";
    chd_file* chd = nullptr;
    const std::string image = (dir / "disc.chd").string();
    if (std::system(command.c_str()) != 0 || chd_open(image.c_str(), CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) {
        std::fprintf(stderr, "bench_disc: could not make or open %s\n", image.c_str());
        fs::remove_all(dir);
        return 1;
    }
    // 2048 sectors of text plus 16 make 2064 per pass.
    const std::uint32_t sectors = (4u << 20) / 2048 + 16;
    std::uint64_t checksum = 0;
    const int workerFile = ::open(image.c_str(), O_RDONLY | O_CLOEXEC);
    const double on = sectorsPerSecond(chd, workerFile, sectors, checksum);
    const double off = sectorsPerSecond(chd, -1, sectors, checksum);
    if (workerFile >= 0) ::close(workerFile);
    std::printf("disc_sequential_readahead_on: %.0f sectors/s\n", on);
    std::printf("disc_sequential_readahead_off: %.0f sectors/s\n", off);
    std::printf("disc_readahead_speedup: %.2f x\n", on / off);
    std::fprintf(stderr, "checksum %llu\n", static_cast<unsigned long long>(checksum));
    chd_close(chd);
    fs::remove_all(dir);
    return 0;
}
