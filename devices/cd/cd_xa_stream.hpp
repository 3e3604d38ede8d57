#pragma once
// The CD-XA audio stream: ADPCM audio sectors decoded into a ring of stereo frames at the
// sector's own rate (37,800 or 18,900 Hz), pulled by the SPU one 44.1 kHz frame at a time with
// linear interpolation. Sectors come from the CD controller while its XA-ADPCM mode is on
// ("live"), or the stream reads them from the disc itself for a streamed read or a clip.
// One stream per machine; the SPU hears the active one. Main thread only.

#include <array>
#include <cstdint>

#include "devices/cd/cd_xa_decode.hpp"

namespace psx::cd {

struct Cdc;
struct Disc;

inline constexpr std::uint32_t kXaRingFrames = 65'536;

struct XaStream {
    std::int32_t active = 0;
    std::int32_t live = 0;  // the controller pushes sectors; the stream never reads the disc
    std::int32_t lba = 0;   // next sector the stream reads itself
    std::int32_t clipEnd = 0;  // last sector of a clip; 0: no clip
    std::int32_t loopStart = 0;
    std::uint8_t clipChannel = 0;
    std::int32_t loop = 0;
    std::array<std::uint32_t, kXaRingFrames> ring{};  // low 16 bits left, high 16 bits right
    std::uint32_t writePos = 0;                      // frames ever written
    double readPos = 0;                              // frames ever read, with a fraction
    std::array<std::uint32_t, 2> history{};
    std::int32_t sourceRate = kXaRateHigh;  // of the last decoded sector
    std::uint32_t pulls = 0;
    std::uint32_t sectorsDecoded = 0;
    std::uint32_t overflows = 0;
    std::int32_t prefillDone = 0;
    std::uint32_t prefillPulls = 0;
    Disc* disc = nullptr;
    Cdc* cdc = nullptr;  // its mode and filter decide what a stream read plays

    // Everything to zero but `disc` and `cdc`; the source rate 37,800.
    void reset();
    // Makes this the stream the SPU hears; `deactivate` clears that when it is this one.
    void activate();
    void deactivate();

    void setLoc(std::int32_t value);
    void start();  // a streamed read (ReadS) of the host-side CD library
    void stop();
    void stopOnModeChange(std::uint8_t mode);
    void playClip(std::uint8_t channel, std::int32_t first, std::int32_t last, bool looping);
    bool isActive() const { return active != 0; }

    void pushSector(const std::uint8_t* sector, std::uint32_t sectorLba);
    std::uint32_t decodeSector(const std::uint8_t* sector, std::uint32_t sectorLba);
    std::uint32_t refill();
    // One 44.1 kHz stereo frame, each channel within -32768..32767.
    void pullFrame(std::int32_t& left, std::int32_t& right);

    std::uint32_t available() const;

private:
    void restartRing();
    bool passedClipEnd();
};

// The stream the SPU pulls from; null when none is active.
XaStream* activeXaStream();
// The SPU's CD input: a frame of the active stream, silence without one.
void pullXaFrame(std::int32_t& left, std::int32_t& right);

}  // namespace psx::cd
