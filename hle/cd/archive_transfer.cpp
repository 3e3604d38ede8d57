/*
 * Copies a byte range of an archive on the machine's disc into guest main RAM, either whole or not
 * at all. read checks the request, gathers the sectors in a host buffer, writes them to the guest
 * in one block and publishes the range as a code image with its digest. A refusal posts a fault on
 * the core and returns with guest RAM untouched. A successful read can leave a completion pending,
 * which takeCompletion hands out once.
 */
#include "hle/cd/archive_transfer.hpp"

#include <algorithm>
#include <array>
#include <format>
#include <string>
#include <vector>

#include "devices/cd/disc.hpp"
#include "hle/cd/cd_machine.hpp"
#include "machine/code_images.hpp"
#include "machine/core.hpp"
#include "machine/run_stop.hpp"

namespace orvik {

namespace {

constexpr std::uint32_t kSectorBytes = psx::cd::kUserSectorBytes;
constexpr std::uint32_t kMainRamBytes = psx::kRamSize;

// The 2,048 user bytes of a sector of the machine's disc; fails without a machine or a disc.
bool readArchiveSector(psx::Core& core, std::uint32_t lba, std::uint8_t* sector) {
    psx::hle::CdMachine* machine = psx::hle::cdMachineOf(core);
    return machine != nullptr && machine->disc != nullptr && machine->disc->readSector(lba, sector);
}

ArchiveReadResult refuse(psx::Core& core, const ArchiveRead& request, std::string_view reason) {
    psx::postResultAlways(core, {psx::ExitKind::Fault, core.regs[psx::kRegPc], 0,
                                 std::format("Orvik WAD read refused: {}", reason)});
    return {request.length, 0, true};
}

}  // namespace

ArchiveReadResult ArchiveTransfer::read(psx::Core& core, const ArchiveRead& request, bool completion) {
    // Cleared first, so a refused read does not leave an earlier read's completion behind.
    completionPending = 0;
    // Drops the segment bits: 0x80010000 becomes 0x00010000.
    const std::uint32_t physical = request.destination & 0x1FFFFFFF;
    // Comparing the length with the space left avoids a sum that could wrap; the test before it
    // keeps the subtraction from going below zero.
    if (request.destination == 0 || physical >= kMainRamBytes || request.length > kMainRamBytes - physical)
        return refuse(core, request, "destination does not fit guest main RAM");
    if (request.offset % kSectorBytes != 0) return refuse(core, request, "archive offset is not sector aligned");
    const std::uint64_t first = std::uint64_t{request.baseSector} + request.offset / kSectorBytes;
    // Rounds up, so 2,049 bytes need 2 sectors. The 64-bit sums let the next check catch a range
    // whose sector numbers would not fit the 32-bit cast below.
    const std::uint64_t sectors = (std::uint64_t{request.length} + kSectorBytes - 1) / kSectorBytes;
    if (first + sectors > 0xFFFFFFFF) return refuse(core, request, "sector range overflows");

    if (request.length != 0) {
        // All of it on the host first: one block write drops recompiled code over the range once.
        std::vector<std::uint8_t> bytes(request.length, 0);
        std::array<std::uint8_t, kSectorBytes> sector{};
        for (std::uint32_t done = 0; done < request.length; done += kSectorBytes) {
            const auto lba = static_cast<std::uint32_t>(first + done / kSectorBytes);
            if (!readArchiveSector(core, lba, sector.data()))
                return refuse(core, request,
                              std::format("sector {} unavailable after reading {} of {} bytes; guest RAM unchanged",
                                          lba, done, request.length));
            // The last sector may be used in part: for 2,049 bytes the second pass copies just 1.
            std::copy_n(sector.begin(), std::min(kSectorBytes, request.length - done), bytes.begin() + done);
        }
        const psx::ImageDigest digest = psx::imageDigest(bytes);
        core.writeBlock(request.destination, bytes, psx::InvalidationSource::ModuleLoad);
        psx::publishImage(core, "WAD", psx::packRange(physical, physical + request.length), digest);
    }
    // A read of length 0 skips the disc and still counts as a success, with its completion if
    // asked for.
    completionPending = completion ? 1 : 0;
    return {request.length, request.length, false};
}

bool ArchiveTransfer::takeCompletion() {
    const bool pending = completionPending != 0;
    completionPending = 0;
    return pending;
}

}  // namespace orvik
