/*
 * Streams 16-bit stereo samples into a RIFF/WAVE file. Opening writes a header with zero sizes,
 * each write appends samples and adds their bytes to a running total, and patching goes back to
 * fill both size fields from that total. A null file means no capture is running, so writes and
 * patches return at once. A failed sample write or patch closes the file and leaves it null.
 */
#include "devices/wav_writer.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "support/log.hpp"

namespace psx::host {

namespace {

constexpr std::size_t kHeaderBytes = 44;
constexpr std::uint32_t kBytesPerFrame = 4;
constexpr long kRiffSizeOffset = 4;
constexpr long kDataSizeOffset = 40;

// Appends fields in call order, integers low byte first. Nothing checks for room, so the fields
// must fit in kHeaderBytes; those written by open come to exactly 44.
class HeaderBuilder {
public:
    void tag(const char* text) {
        std::memcpy(&bytes_[size_], text, 4);
        size_ += 4;
    }
    void u16(std::uint16_t v) {
        for (int i = 0; i < 2; ++i) bytes_[size_++] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes_[size_++] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    const std::array<std::uint8_t, kHeaderBytes>& bytes() const { return bytes_; }

private:
    std::array<std::uint8_t, kHeaderBytes> bytes_{};
    std::size_t size_ = 0;
};

// Leaves the file position just past the four bytes, so the caller must seek back before
// appending.
bool writeU32At(std::FILE* file, long offset, std::uint32_t value) {
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}

}  // namespace

void WavWriter::open(const std::string& filePath, std::uint32_t rate) {
    path = filePath;
    sampleRate = rate;
    total = 0;
    file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        vantor::log::logf(vantor::log::kError, "wav", "cannot open {}", path);
        return;
    }
    HeaderBuilder header;
    header.tag("RIFF");
    header.u32(0);
    header.tag("WAVE");
    header.tag("fmt ");
    header.u32(16);
    header.u16(1);
    header.u16(2);
    header.u32(sampleRate);
    // Bytes per second: 44100 Hz gives 176400.
    header.u32(sampleRate * kBytesPerFrame);
    header.u16(kBytesPerFrame);
    header.u16(16);
    header.tag("data");
    header.u32(0);
    std::fwrite(header.bytes().data(), 1, header.bytes().size(), file);
}

void WavWriter::writeFrames(const std::int16_t* frames, std::uint32_t n) {
    if (file == nullptr) return;
    // Samples go out little-endian whatever the host's order.
    std::array<std::uint8_t, 4096> chunk;
    const std::size_t samples = std::size_t{n} * 2;
    for (std::size_t done = 0; done < samples;) {
        // A chunk holds 2048 samples, so 3000 frames, or 6000 samples, go out as 2048, 2048 and
        // 1904.
        const std::size_t count = std::min(samples - done, chunk.size() / 2);
        for (std::size_t i = 0; i < count; ++i) {
            const auto sample = static_cast<std::uint16_t>(frames[done + i]);
            chunk[2 * i] = static_cast<std::uint8_t>(sample);
            chunk[2 * i + 1] = static_cast<std::uint8_t>(sample >> 8);
        }
        if (std::fwrite(chunk.data(), 1, count * 2, file) != count * 2) {
            giveUp();
            return;
        }
        done += count;
    }
    total += n * kBytesPerFrame;
}

void WavWriter::patchSizes() {
    if (file == nullptr) return;
    const long position = std::ftell(file);
    // The RIFF size leaves out its own tag and size field, hence 44 - 8 = 36 more than the data:
    // 1000 PCM bytes give 1036 and 1000. The last seek returns to the saved position so that later
    // frames append.
    const bool patched = position >= 0 && writeU32At(file, kRiffSizeOffset, total + 36) &&
                         writeU32At(file, kDataSizeOffset, total) && std::fseek(file, position, SEEK_SET) == 0 &&
                         std::fflush(file) == 0;
    if (!patched) giveUp();
}

// A full disk or a lost device: the capture ends here rather than counting sound it never kept.
void WavWriter::giveUp() {
    // Read before fclose, which may change errno.
    const int error = errno;
    std::fclose(file);
    file = nullptr;
    vantor::log::logf(vantor::log::kError, "wav", "{}: the capture could not be written ({}); it is stopped", path,
                      std::strerror(error));
}

void WavWriter::close() {
    patchSizes();  // a capture that cannot be written is given up here and reports no sizes
    // Tested again because patchSizes may just have closed the file.
    if (file != nullptr) {
        std::fclose(file);
        file = nullptr;
        const double seconds = sampleRate == 0 ? 0.0 : static_cast<double>(total) / (static_cast<double>(sampleRate) * kBytesPerFrame);
        vantor::log::logf(vantor::log::kInfo, "wav", "{}: {} PCM bytes ({:.2f} s @ {} Hz)", path, total, seconds,
                          sampleRate);
    }
    // Cleared last, as the messages above still name it.
    path.clear();
    path.shrink_to_fit();
}

}  // namespace psx::host
