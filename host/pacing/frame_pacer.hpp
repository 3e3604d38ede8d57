#pragma once
// Keeps a running title at the console's display rate on the host's wall clock. Each frame
// advances the pacer's deadline by the display fields it covered; the caller sleeps to the
// deadline or hands it to the present clock as the planned picture's due time. A host that
// falls more than one interval behind resynchronises in whole intervals instead of racing to
// catch up frame by frame.

#include <cstdint>

namespace psx {
class Core;
}

namespace psx::host {

class CadenceStats;
class MonotonicClock;
class PresentClock;

struct PaceRequest {
    bool unpaced = false;      // plan without waiting
    std::int32_t quota = 0;    // guest display fields the frame covered
    std::int32_t parts = 0;    // the frame is one of `parts` equal pictures within them
    std::uint32_t rate = 0;    // display field rate in mHz; 0 = unknown
    double now = 0;            // ms
    double base = 0;           // ms, the pacer's deadline while it has one
};

struct PacePlan {
    bool paced = false;
    bool quotaDefaulted = false;
    bool noRate = false;
    std::int32_t quota = 0;
    std::int32_t parts = 0;
    double interval = 0;
    double sleep = 0;
    double deadline = 0;
    bool resync = false;
};

// The deadline of a paced frame; not valid when nothing was planned.
struct PaceResult {
    double deadline = 0;
    bool valid = false;
};

class FramePacer {
public:
    // `unpaced` is the Game's flag, read at every request.
    FramePacer(MonotonicClock& clock, PresentClock& presentClock, CadenceStats& cadence, const bool& unpaced);

    PacePlan plan(PaceRequest& request);
    // Shows a planned present first, plans, and advances the machine's display clock when asked.
    PaceResult pace(Core& core, PaceRequest request, bool advance);

    PaceResult paceAndAdvance(Core& core, std::int32_t quota, std::int32_t parts);
    PaceResult paceOnly(Core& core, std::int32_t quota, std::int32_t parts);
    // A field passed with pacing asked for and no frame: sleeps until the deadline.
    void paceAndWait(Core& core, std::uint32_t fields);
    // The title selector's loop, at the NTSC field rate.
    void paceSelector(Core& core);

    double deadline = 0;
    bool hasDeadline = false;
    bool warnedQuota = false;
    bool warnedRate = false;
    std::int64_t total = 0;
    // The time the deadlines are planned on; a test puts its own in.
    MonotonicClock* clock;

private:
    PaceRequest request(Core& core, std::int32_t quota, std::int32_t parts) const;
    void waitFor(const PaceResult& result);

    PresentClock* presentClock_;
    CadenceStats* cadence_;
    const bool* unpaced_;
};

}  // namespace psx::host
