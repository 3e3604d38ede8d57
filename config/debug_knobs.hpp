#pragma once
// The developers' switches for traces, dumps, screenshots, forced input and guest memory pokes.
// All are run-only; with none set, no debug feature is active. A list, mask or register text
// that does not parse is reported at level error and then acts as unset.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/cvar.hpp"

namespace psx::host {

// The pad service keeps a copy from its first frame on. Masks are active-low words.
struct ForcedButtons {
    std::optional<std::uint16_t> forceButtons;
    std::optional<std::uint16_t> forceHold;
    std::int32_t holdAt = 0;   // pad frame from which the hold applies
    std::int32_t stopAt = -1;  // pad frame at which forcing stops; negative: never
};

}  // namespace psx::host

namespace psx::config {

struct StoreWatchRange {
    std::uint32_t lo = 0;
    std::uint32_t hi = 0;
};

struct StoreWatchConfig {
    std::string rangeText;  // as stored, so the store watch can quote a text it refuses
    std::optional<StoreWatchRange> range;
    std::uint32_t maxStores = 0;  // 0: no limit
    bool registers = false;       // each logged store adds a dump of the guest registers
    bool backtrace = false;       // each logged store adds a host back-trace
};

struct SnapshotSchedule {
    std::vector<std::uint32_t> frames;
    std::uint32_t every = 0;  // 0: no periodic snapshots
    std::uint32_t max = 0;    // 0: no scheduled snapshot is written
};

struct GuestPoke {
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint32_t width = 1;  // bytes: 1, 2 or 4
};

// Frame numbers separated by commas, blanks or tabs, each decimal, 0x hexadecimal or 0 octal.
// A bad text logs the refusal and schedules nothing.
std::vector<std::uint32_t> frame_list(const vantor::cvar::Var<std::string>& knob);
// One hexadecimal pad mask below 0x10000; an empty text is silently no mask, a bad one is
// logged.
std::optional<std::uint16_t> hex_pad_mask(const vantor::cvar::Var<std::string>& knob);

StoreWatchConfig store_watch_config();
SnapshotSchedule snapshot_schedule();
psx::host::ForcedButtons forced_buttons();

std::vector<std::uint32_t> present_shot_frames();
std::vector<std::uint32_t> shot_frames();
std::vector<std::uint32_t> pad_shot_frames();
std::vector<std::uint32_t> pad_dump_frames();

// As stored; 0 or less: the in-between frame dump writes from the start.
std::int32_t fps60_dump_from();
// As stored; -1 matches no frame.
std::int32_t scene_dump_frame();

// Texts as stored.
std::string gpu_dump_spec();
std::string present_sink_text();
std::string wav_path();
std::string memcensus_out();
std::string guest_poke_text();
// "x,y" of the VRAM pixel whose textured drawings are traced; the GPU parses it.
std::string pixel_trace_text();

bool gpu_debug();
bool fmv_dc_only();
bool pad_nopad();
bool memcensus();

// The hexadecimal SPU register offset whose writes are traced.
std::optional<std::uint32_t> spu_trace_register();
// Nothing when any piece is invalid: the reader then refuses every poke.
std::optional<std::vector<GuestPoke>> guest_pokes();

}  // namespace psx::config
