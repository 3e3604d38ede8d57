#pragma once
// Once per display field the SPU is run to the field's end and its mixed frames leave the
// machine: into an optional WAVE capture and to the host audio output. Each field's window is the
// display clock's next field at the GPU's video mode. One service per Game; main thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "devices/wav_writer.hpp"
#include "host/audio/audio_output.hpp"
#include "host/audio/field_budget.hpp"

namespace psx {
struct GameHardware;
}
namespace psx::cd {
struct XaStream;
}

namespace psx::host {

class SpuClock;

// What one field handed on, for the field line and the debug commands.
struct FieldMix {
    std::int32_t frames = 0;
    std::uint32_t hash = 0x811C9DC5;  // FNV-1a over the samples' bytes
    std::int32_t nonZero = 0;         // 16-bit samples, both channels
    std::uint32_t peak = 0;
};

class SpuFieldService {
public:
    enum State : std::int32_t { kWithoutHostAudio = -1, kNotStarted = 0, kRunning = 1 };
    // The largest PAL field (887 samples) and the 64 frames a field may run ahead.
    static constexpr std::int32_t kBufferFrames = 951;
    static constexpr std::int32_t kHostRate = 44'100;

    using WindowShown = std::function<bool()>;
    // Works on a field's mixed stereo frames in place before they are measured, captured or
    // played: the title's sound test.
    using FieldFilter = std::function<void(std::int16_t* samples, std::int32_t frames)>;

    SpuFieldService(GameHardware& machine, SpuClock& clock, const cd::XaStream& xa, WindowShown windowShown,
                    AudioStreamOpener opener = &open_sdl_audio_stream);
    ~SpuFieldService();
    SpuFieldService(const SpuFieldService&) = delete;
    SpuFieldService& operator=(const SpuFieldService&) = delete;

    // Once, at the session's boot: the configured capture and the host stream.
    void start();
    // Closes a running capture, then captures into `path`; a file that cannot be made is given
    // up and answers false.
    bool startCapture(const std::string& path);
    // One field: run the SPU to the field's end, take its frames, hand them on.
    void finishField();

    FieldFilter filter;
    AudioOutput audio;
    std::int32_t state = kNotStarted;
    WavWriter wav;
    bool capturing = false;
    std::uint32_t lastFlush = 0;
    FieldMix lastField;
    std::array<std::int16_t, 2 * kBufferFrames> buffer{};
    struct Profile {
        double spuMs = 0;
        double frameMs = 0;
        std::int32_t count = 0;
        std::int64_t lastStart = 0;
        bool set = false;
    } profile;
    std::int64_t fields = 0;

private:
    bool openHostStream();
    FieldBudget endedField() const;
    void runField(std::int32_t clocks);
    void capture(std::int32_t frames);

    GameHardware* machine_;
    SpuClock* clock_;
    const cd::XaStream* xa_;
    WindowShown windowShown_;
};

}  // namespace psx::host

namespace psx::spu {

// The field clock's SPU step.
inline void finishField(host::SpuFieldService& service) { service.finishField(); }

}  // namespace psx::spu
