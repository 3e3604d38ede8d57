/*
 * Declares the debug knobs as members of one static object, registers them when it is constructed,
 * and hands their values out through plain functions. An accessor reads its knob anew on each
 * call; some return the stored value, others pass it through the parsers or a clamp to build a
 * record. Since no result is kept here, a list, mask or register text that does not parse is
 * logged again each time it is asked for.
 */
#include "config/debug_knobs.hpp"

#include "config/debug_knob_parsers.hpp"
#include "config/knob_options.hpp"
#include "config/number_text.hpp"
#include "support/cvar_registry.hpp"
#include "support/log.hpp"

namespace psx::config {

namespace {

template <class T>
using Var = vantor::cvar::Var<T>;

// Members are in registration order; each knob's environment name is its own name.
struct DebugKnobs {
    // The members are initialised before this body runs, although they are declared below it, so
    // the pointers refer to finished knobs. A new knob needs both a member and an entry in this
    // array; with the member alone it would never be registered.
    DebugKnobs() {
        vantor::cvar::VarBase* const all[] = {
            &storeWatch, &storeWatchMax, &storeWatchRegisters, &storeWatchBacktrace, &snapAt,
            &snapEvery, &snapMax, &fps60DumpFrom, &presentShotAt, &gpuDump, &shotAt, &sceneDump,
            &gpuDebug, &presentSink, &fmvFps, &fmvMaxFrames, &fmvDcOnly, &fmvDumpCodes, &wav,
            &spuTrace, &guestPoke, &forceButtons, &forceHold, &forceHoldAt, &forceStopAt,
            &padShotAt, &padDumpAt, &padNopad, &memcensus, &memcensusOut, &pixTrace,
        };
        vantor::cvar::register_all(all);
    }

    Var<std::string> storeWatch{"TANDREL_CW", kRunOnly, ""};
    Var<std::int32_t> storeWatchMax{"TANDREL_CW_MAX", kRunOnly, 64};
    Var<bool> storeWatchRegisters{"TANDREL_CW_GPR", kRunOnly, false};
    Var<bool> storeWatchBacktrace{"TANDREL_CW_BT", kRunOnly, false};
    Var<std::string> snapAt{"TANDREL_SNAP_AT", kRunOnly, ""};
    Var<std::int32_t> snapEvery{"TANDREL_SNAP_EVERY", kRunOnly, 0};
    Var<std::int32_t> snapMax{"TANDREL_SNAP_MAX", kRunOnly, 8};
    Var<std::int32_t> fps60DumpFrom{"TANDREL_FPS60_DUMP_FROM", kRunOnly, 0};
    Var<std::string> presentShotAt{"TANDREL_PRESENT_SHOT_AT", kRunOnly, ""};
    Var<std::string> gpuDump{"TANDREL_GPU_DUMP", kRunOnly, ""};
    Var<std::string> shotAt{"TANDREL_SHOT_AT", kRunOnly, ""};
    Var<std::int32_t> sceneDump{"TANDREL_SCENEDUMP", kRunOnly, -1};
    Var<bool> gpuDebug{"TANDREL_GPU_DEBUG", kRunOnly, false};
    Var<std::string> presentSink{"TANDREL_PRESENT_SINK", kRunOnly, ""};
    // The three movie knobs that nothing reads stay declared so that setting them is not
    // reported as unknown.
    Var<std::string> fmvFps{"TANDREL_FMV_FPS", kRunOnly, ""};
    Var<std::int32_t> fmvMaxFrames{"TANDREL_FMV_MAXFRAMES", kRunOnly, 0};
    Var<bool> fmvDcOnly{"TANDREL_FMV_DCONLY", kRunOnly, false};
    Var<bool> fmvDumpCodes{"TANDREL_FMV_DUMPCODES", kRunOnly, false};
    Var<std::string> wav{"TANDREL_WAV", kRunOnly, ""};
    Var<std::string> spuTrace{"TANDREL_SPUBT", kRunOnly, ""};
    Var<std::string> guestPoke{"TANDREL_GUEST_POKE", kRunOnly, ""};
    Var<std::string> forceButtons{"TANDREL_FORCE_BUTTONS", kRunOnly, ""};
    Var<std::string> forceHold{"TANDREL_FORCE_HOLD", kRunOnly, ""};
    Var<std::int32_t> forceHoldAt{"TANDREL_FORCE_HOLD_AT", kRunOnly, 0};
    Var<std::int32_t> forceStopAt{"TANDREL_FORCE_STOP_AT", kRunOnly, -1};
    Var<std::string> padShotAt{"TANDREL_PAD_SHOT_AT", kRunOnly, ""};
    Var<std::string> padDumpAt{"TANDREL_PAD_DUMP_AT", kRunOnly, ""};
    Var<bool> padNopad{"TANDREL_PAD_NOPAD", kRunOnly, false};
    Var<bool> memcensus{"TANDREL_MEMCENSUS", kRunOnly, false};
    Var<std::string> memcensusOut{"TANDREL_MEMCENSUS_OUT", kRunOnly, ""};
    Var<std::string> pixTrace{"TANDREL_PIXTRACE", kRunOnly, ""};
};

// Constructed during static initialisation, whose order across source files is not fixed, so
// another file's static initialiser must not call the accessors below.
DebugKnobs g_knobs;

// Counts, periods and caps where 0 or less means "none".
std::uint32_t positive_or_zero(std::int32_t value) { return value > 0 ? static_cast<std::uint32_t>(value) : 0; }

}  // namespace

StoreWatchConfig store_watch_config() {
    // The range is parsed from this copy before the text is moved into the result. It holds two
    // numbers and no view of the text, so the move leaves it valid.
    std::string text = g_knobs.storeWatch.get();
    std::optional<StoreWatchRange> range = parse_store_watch_range(text);
    return {
        .rangeText = std::move(text),
        .range = range,
        .maxStores = positive_or_zero(g_knobs.storeWatchMax.get()),
        .registers = g_knobs.storeWatchRegisters.get(),
        .backtrace = g_knobs.storeWatchBacktrace.get(),
    };
}

SnapshotSchedule snapshot_schedule() {
    return {
        .frames = frame_list(g_knobs.snapAt),
        .every = positive_or_zero(g_knobs.snapEvery.get()),
        .max = positive_or_zero(g_knobs.snapMax.get()),
    };
}

psx::host::ForcedButtons forced_buttons() {
    // Masks pass through as written, without inversion. An unset one has to stay nullopt and not
    // become 0, because in an active-low word 0 means that every button is down.
    return {
        .forceButtons = hex_pad_mask(g_knobs.forceButtons),
        .forceHold = hex_pad_mask(g_knobs.forceHold),
        .holdAt = static_cast<std::int32_t>(positive_or_zero(g_knobs.forceHoldAt.get())),
        .stopAt = g_knobs.forceStopAt.get(),
    };
}

// Each of these four parses its text on every call, so a caller that checks every frame does
// better to keep the list.
std::vector<std::uint32_t> present_shot_frames() { return frame_list(g_knobs.presentShotAt); }
std::vector<std::uint32_t> shot_frames() { return frame_list(g_knobs.shotAt); }
std::vector<std::uint32_t> pad_shot_frames() { return frame_list(g_knobs.padShotAt); }
std::vector<std::uint32_t> pad_dump_frames() { return frame_list(g_knobs.padDumpAt); }

std::int32_t fps60_dump_from() { return g_knobs.fps60DumpFrom.get(); }
// Unclamped for the same reason as stopAt: the default -1 must not turn into frame 0.
std::int32_t scene_dump_frame() { return g_knobs.sceneDump.get(); }

std::string gpu_dump_spec() { return g_knobs.gpuDump.get(); }
std::string present_sink_text() { return g_knobs.presentSink.get(); }
std::string wav_path() { return g_knobs.wav.get(); }
std::string memcensus_out() { return g_knobs.memcensusOut.get(); }
std::string guest_poke_text() { return g_knobs.guestPoke.get(); }
std::string pixel_trace_text() { return g_knobs.pixTrace.get(); }

bool gpu_debug() { return g_knobs.gpuDebug.get(); }
bool fmv_dc_only() { return g_knobs.fmvDcOnly.get(); }
bool pad_nopad() { return g_knobs.padNopad.get(); }
bool memcensus() { return g_knobs.memcensus.get(); }

std::optional<std::uint32_t> spu_trace_register() {
    const std::string text = g_knobs.spuTrace.get();
    // Without this exit the default empty text would go to the parser as if someone had set it.
    if (text.empty()) return std::nullopt;
    if (std::optional<std::uint32_t> offset = host::parse_u32(text, 16)) return offset;
    // Its own channel, "config", unlike the other debug knobs' "cfg".
    vantor::log::logf(vantor::log::kError, "config", "TANDREL_SPUBT={} is not a hex SPU register offset; ignored",
                      text);
    return std::nullopt;
}

// A refusal is not logged here; the reader can fetch the text with guest_poke_text() to quote it
// in its own message.
std::optional<std::vector<GuestPoke>> guest_pokes() { return parse_guest_pokes(g_knobs.guestPoke.get()); }

}  // namespace psx::config
