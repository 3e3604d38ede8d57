/*
 * Scans the start-up code at the executable's entry, turns the scan into a plan and then carries
 * the plan out on guest memory and registers. The plan is settled before the first write, so a
 * refusal can log its reason and return while booted is still false. On success the plan is
 * logged, performed and handed back in the result.
 */
#include "titles/runtime/crt0/native_crt0.hpp"

#include <format>

#include "machine/core.hpp"
#include "machine/guest_call/guest_call.hpp"
#include "machine/invalidation.hpp"
#include "support/log.hpp"

namespace psx::game {

namespace {

namespace log = vantor::log;

constexpr std::string_view kChannel = "crt0";

void perform(Core& core, const Crt0Plan& plan) {
    constexpr InvalidationSource kSource = InvalidationSource::MappedStore;
    // The end is exclusive: 0x80010000 to 0x80010008 clears two words, and equal bounds clear
    // none.
    for (std::uint32_t address = plan.bssLow; address < plan.bssHigh; address += 4) core.write32(address, 0, kSource);
    if (plan.hasHeapSizeStore) core.write32(plan.heapSizeStore, plan.a1, kSource);
    if (plan.hasHeapBaseStore) core.write32(plan.heapBaseStore, plan.heapBase | kCachedSegment, kSource);
    // The call below passes an empty argument list, so a0 and a1 reach the library initialisation
    // through these writes, which must come before it.
    core.regs[kRegGp] = plan.gp;
    core.regs[kRegSp] = plan.stack;
    core.regs[kRegFp] = plan.stack;
    core.regs[kRegA0] = plan.a0;
    core.regs[kRegA1] = plan.a1;
    guestCall(core, plan.libcInit, {}, defaultGuestCallBudget(core), "native crt0 libc initialization");
}

}  // namespace

Crt0BootResult runNativeCrt0(std::uint32_t entry, Core& core) {
    const Crt0Scan scan = scanCrt0(core, entry);
    std::expected<Crt0Plan, std::string> plan = planCrt0(core, scan);
    Crt0BootResult result;
    if (!plan) {
        result.refusal = std::move(plan.error());
        result.message = std::format("boot aborted at crt0 0x{:08X}; no guest state was modified", entry);
        log::logf(log::kError, kChannel, "{}", result.refusal);
        log::logf(log::kError, kChannel, "{}", result.message);
        return result;
    }
    log::logf(log::kInfo, kChannel, "{}", describeCrt0Plan(scan, *plan));
    perform(core, *plan);
    result.booted = true;
    result.plan = *plan;
    return result;
}

}  // namespace psx::game
