#pragma once
// 16-bit stereo PCM into a RIFF/WAVE file as it arrives. The file grows in place and its size
// fields are patched now and then, so a capture cut off early still plays up to the last patch.

#include <cstdint>
#include <cstdio>
#include <string>

namespace psx::host {

struct WavWriter {
    std::FILE* file = nullptr;  // null when the path could not be opened: every call is ignored
    std::string path;
    std::uint32_t sampleRate = 0;
    std::uint32_t total = 0;  // PCM bytes handed to the file

    void open(const std::string& filePath, std::uint32_t rate);
    // frames holds n interleaved left/right sample pairs.
    void writeFrames(const std::int16_t* frames, std::uint32_t n);
    void patchSizes();
    void close();

private:
    void giveUp();
};

}  // namespace psx::host
