// libetc's VSync is where one product frame ends: the service arms the machine timing's VSync
// wait and ends the executor's slice with a frame-boundary stop that resumes at the caller.

#include <cstdlib>

#include "hle/platform_services.hpp"
#include "machine/game_hardware.hpp"
#include "machine/run_stop.hpp"

namespace psx::hle {

namespace {

constexpr const char* kChannel = "plat-hle";
constexpr std::uint32_t kSegmentlessMask = 0x1FFFFFFF;

// The services below are found through the table, so a Core without it is a broken invariant.
const PlatformServices& requirePlatform(Core& core, const char* service) {
    const PlatformServices* services = platformServicesOf(core);
    if (services == nullptr || core.game == nullptr) {
        log::logf(log::kError, kChannel, "{} service ran on a machine without platform services", service);
        std::abort();
    }
    return *services;
}

}  // namespace

// The signed value in a0 picks the path: negative reads the field counter, 1 returns the lines
// since the last blank, and 0 or anything from 2 up ends the frame. The two queries return without
// posting a stop, so the guest simply carries on.
void vsyncService(Core& core) {
    const PlatformServices& services = requirePlatform(core, "VSync");
    const VSyncLayout* layout = services.hardware.vsyncLayout();
    if (layout == nullptr) {
        log::logf(log::kError, kChannel, "VSync service ran without a published VSync boundary");
        std::abort();
    }
    // Signed on purpose: 0xFFFFFFFF must read as -1 and take the query path.
    const auto mode = static_cast<std::int32_t>(core.regs[kRegA0]);
    MachineTiming& timing = core.game->timing;
    if (mode < 0) {
        if (layout->counterAddress == 0) {
            log::logf(log::kError, kChannel, "VSync negative query at 0x{:08X} has no measured libetc field counter",
                      layout->vsyncAddress);
            std::abort();
        }
        core.regs[kRegV0] = core.read32(layout->counterAddress);
        return;
    }
    if (mode == 1) {
        // Keeps the low 16 bits only, so a count of 65,541 would come back as 5.
        core.regs[kRegV0] = static_cast<std::uint16_t>(timing.linesSinceVBlank());
        return;
    }
    // The wait is armed and v0 written before the stop is posted, so the state is complete when
    // the slice ends.
    timing.armVSyncWait(static_cast<std::uint32_t>(mode));
    core.regs[kRegV0] = timing.linesPerField();
    postStop(core, ExitKind::FrameBoundary);
}

void vsyncResetPairService(Core& core) {
    const VSyncServices* record = requirePlatform(core, "VSync reset-pair").vsyncServices;
    if (record == nullptr) return;
    // Each word is optional, and address 0 skips its write.
    if (record->wordX != 0) core.write32(record->wordX, 0x7FFFFFFF, InvalidationSource::MappedStore);
    if (record->wordY != 0) core.write32(record->wordY, 0, InvalidationSource::MappedStore);
}

void registerVSyncBoundary(const VSyncLayout& layout, PlatformServices& services) {
    if (layout.vsyncAddress == 0) return;
    HardwareServiceTable& table = services.hardware;
    const VSyncLayout* previous = table.vsyncLayout();
    if (previous != nullptr) {
        // Compared without segment bits, so 0x80012340 and 0xA0012340 count as the same routine.
        // The counter addresses below must match exactly.
        if ((previous->vsyncAddress & kSegmentlessMask) != (layout.vsyncAddress & kSegmentlessMask)) {
            log::logf(log::kError, kChannel, "conflicting VSync addresses 0x{:08X} and 0x{:08X}",
                      previous->vsyncAddress, layout.vsyncAddress);
            std::abort();
        }
        if (previous->counterAddress != layout.counterAddress) {
            log::logf(log::kError, kChannel, "conflicting VSync query counters 0x{:08X} and 0x{:08X}",
                      previous->counterAddress, layout.counterAddress);
            std::abort();
        }
    }
    table.publishVSyncLayout(&layout);
    if (!table.insert(layout.vsyncAddress, vsyncService)) {
        // Puts the earlier layout, or null, back before the process ends.
        table.publishVSyncLayout(previous);
        std::abort();
    }
}

void installVSyncServices(const VSyncServices& record, PlatformServices& services) {
    // Only the record's address is kept, so the record must outlive its use by the reset-pair
    // service, which reads the two word addresses from it at each call. A temporary would leave a
    // dangling pointer.
    services.vsyncServices = &record;
    registerHardwareService(services.hardware, record.serviceA, returnZeroService);
    registerHardwareService(services.hardware, record.serviceB, vsyncResetPairService);
    registerHardwareService(services.hardware, record.serviceC, returnZeroService);
}

}  // namespace psx::hle
