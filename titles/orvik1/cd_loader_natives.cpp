/*
 * Replaces three guest CD routines with host code around one shared archive transfer. Both read
 * entries go through archiveRead, which takes its arguments from the guest call, has the transfer
 * deliver the bytes, and then writes the loader's words. The retry step still runs the guest
 * routine first and afterwards passes on a completion if the transfer has one to give.
 */
#include "titles/orvik1/cd_loader_natives.hpp"

#include <array>

#include "hle/cd/archive_transfer.hpp"
#include "hle/guest_dispatch.hpp"
#include "hle/override_registry.hpp"
#include "machine/core.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "support/log.hpp"
#include "titles/orvik/native_conventions.hpp"

namespace orvik1 {

namespace {

using psx::InvalidationSource;

constexpr std::uint32_t kSectorShift = 11;
constexpr std::uint32_t kCompletionStatus = 2;

// Serves both read routines; the stream flag selects the gate, the stored token and the return
// value, while position, sector count and destination are set alike for both.
void archiveRead(psx::Core& core, orvik::ArchiveTransfer& transfer, bool stream) {
    const orvik::CalleeSavedGuard saved(core);
    const orvik::ArchiveRead request{.baseSector = orvik::callArgument(core, 0),
                                     .destination = orvik::callArgument(core, 1),
                                     .length = orvik::callArgument(core, 2),
                                     .offset = orvik::callArgument(core, 3)};
    const std::uint32_t token = orvik::callArgument(core, 4);
    const orvik::ArchiveReadResult result = transfer.read(core, request, stream);
    vantor::log::logf(vantor::log::kDebug, "cdq",
                      "{}: base={} dest=0x{:08X} len={} offset=0x{:08X} token=0x{:08X} -> coverage=[0,{}) complete={} "
                      "accepted={}",
                      stream ? "stream" : "loader", request.baseSector, request.destination, request.length,
                      request.offset, token, result.delivered, result.complete() ? 1 : 0, result.accepted() ? 1 : 0);
    // A refusal has already ended the slice with its fault; the game's words stay as they were.
    if (!result.accepted()) return;

    // The offset's whole sectors are added to the base: offset 0x1800 is 3 sectors of 2048 bytes,
    // so base 100 gives sector 103.
    const std::array<std::uint32_t, 2> position{(request.offset >> kSectorShift) + request.baseSector, kCdPosition};
    psx::guestCall(core, kCdPositionFromSector, position, psx::defaultGuestCallBudget(core), "cd-position");
    // Rounds up to whole sectors: 2048 bytes count as 1, 2049 as 2, and 0 as 0. The 64-bit sum
    // keeps a length near the 32-bit limit from wrapping to a small count.
    core.write32(kCdSectorCount, static_cast<std::uint32_t>((std::uint64_t{request.length} + 2047) >> kSectorShift),
                 InvalidationSource::MappedStore);
    core.write32(kCdDestination, request.destination, InvalidationSource::MappedStore);
    core.write32(kCdStreamGate, stream ? 1 : 0, InvalidationSource::MappedStore);
    core.write32(kCdBusy, 0, InvalidationSource::MappedStore);
    core.write32(kCdToken, stream ? token : 0, InvalidationSource::MappedStore);
    // Set after the guest call above, because v0 is the register a called routine returns its own
    // result in.
    core.regs[psx::kRegV0] = stream ? 1 : 2;
}

void retryStep(psx::Core& core, orvik::ArchiveTransfer& transfer) {
    const orvik::CalleeSavedGuard saved(core);
    psx::hle::runOriginalOrAbort(core, kCdRetryStep, psx::defaultGuestCallBudget(core), "cd-retry-step");
    // Taking the completion is what lets the game's completion routine run, so steps without one
    // end here.
    if (!transfer.takeCompletion()) return;
    const std::array<std::uint32_t, 1> status{kCompletionStatus};
    psx::guestCall(core, kCdCompletion, status, psx::defaultGuestCallBudget(core), "cd-complete");
    vantor::log::logf(vantor::log::kDebug, "cdq", "delivered CD completion -> gate now {}", core.read32(kCdStreamGate));
}

}  // namespace

void installCdLoaderNatives(psx::Core& core, orvik::ArchiveTransfer& transfer) {
    psx::hle::installOverride(core, kCdLoader, "cd_loader",
                              [&transfer](psx::Core& c) { archiveRead(c, transfer, false); });
    psx::hle::installOverride(core, kCdStreamRead, "cd_stream_read",
                              [&transfer](psx::Core& c) { archiveRead(c, transfer, true); });
    psx::hle::installOverride(core, kCdRetryStep, "cd_retry_step",
                              [&transfer](psx::Core& c) { retryStep(c, transfer); });
}

}  // namespace orvik1
