/*
 * Binds host routines to guest addresses inside a published code image and tells the executor what
 * kind of address a pc is. An install runs from tryInstallOverride, which finds the image owning
 * the address, to insert, which stores the record, advances the Core's classification generation
 * and invalidates the recompiled word. At run time runOverride looks the record up again and runs
 * its body, unless the key is on the suppression stack. A registry has to be attached to the Core
 * before an install can succeed.
 */
#include "hle/override_registry.hpp"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "hle/guest_dispatch.hpp"
#include "machine/core.hpp"
#include "machine/executor/executor.hpp"

namespace psx::hle {

namespace {

// Clears the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
constexpr std::uint32_t kPhysicalMask = 0x1FFFFFFF;

// Covers one four-byte instruction word. Override keys keep their segment bits, so the address is
// reduced to its physical form first. Without an executor body the call does nothing.
void dropRecompiledWord(Core& core, std::uint32_t address) {
    if (core.executorBody == nullptr) return;
    const std::uint32_t physical = address & kPhysicalMask;
    core.executorBody->invalidate(physical, physical + 4, InvalidationSource::Native);
}

}  // namespace

// Keeps a reference to the Core and a pointer to its generation counter, so the Core must outlive
// the registry. The destructor also reads the Core's executor body.
OverrideRegistry::OverrideRegistry(Core& core)
    : core_(core), generation_(&core.classificationGeneration), cache_(std::make_unique<ClassificationCache>()) {
    records_.max_load_factor(1.0f);
}

OverrideRegistry::~OverrideRegistry() {
    // Released by hand so the tester is gone before the invalidations below; member destruction
    // would only come after them.
    tester_.reset();
    for (const auto& [key, record] : records_) dropRecompiledWord(core_, key.address);
}

// The image number and generation must be non-zero, the body callable and the name non-empty. For
// a key already taken, the first record stays and the new one is refused, even while the first is
// suppressed, because the check looks at the map directly.
bool OverrideRegistry::insert(OverrideRecord record) {
    // Copied because the record is moved into the map below while the key is still needed
    // afterwards.
    const OverrideKey key = record.key;
    if (key.image.number == 0 || key.image.generation == 0 || !record.body || record.name.empty()) {
        log::logf(log::kError, "native-dispatch", "refused incomplete native override registration");
        return false;
    }
    if (const auto taken = records_.find(key); taken != records_.end()) {
        log::logf(log::kError, "native-dispatch",
                  "refused duplicate override '{}' at image {}:{} address 0x{:08X}; owned by '{}'", record.name,
                  key.image.number, key.image.generation, key.address, taken->second.name);
        return false;
    }
    records_.emplace(key, std::move(record));
    // kindOf compares each entry's stamp with this counter, so one increment outdates the whole
    // cache. Without it, an address classified before the install would keep its old kind.
    ++*generation_;
    dropRecompiledWord(core_, key.address);
    return true;
}

// A suppressed key reads as absent although its record stays in the map, so runOverride returns
// none for it.
const OverrideRecord* OverrideRegistry::find(const OverrideKey& key) const {
    const auto found = records_.find(key);
    if (found == records_.end() || suppressed(key)) return nullptr;
    return &found->second;
}

bool OverrideRegistry::lookup(const OverrideKey& key) const { return find(key) != nullptr; }

bool OverrideRegistry::suppressed(const OverrideKey& key) const {
    return std::find(suppressed_.begin(), suppressed_.end(), key) != suppressed_.end();
}

// Works as a stack: a key pushed twice by nested runs stays suppressed until both entries are
// popped. Only this address's cache slot is cleared, so the rest of the cache stays usable.
void OverrideRegistry::suppress(const OverrideKey& key) {
    suppressed_.push_back(key);
    forgetCachedEntry(key.address);
}

void OverrideRegistry::unsuppress() {
    if (suppressed_.empty()) {
        log::logf(log::kError, "native-dispatch", "override suppression popped with none pushed");
        std::abort();
    }
    // Read before the pop, which removes the entry. The slot is cleared again because the address
    // may have been classified while its override was set aside.
    const std::uint32_t address = suppressed_.back().address;
    suppressed_.pop_back();
    forgetCachedEntry(address);
}

// Generation 0 never matches: the Core's generation starts at 1 and only grows.
void OverrideRegistry::forgetCachedEntry(std::uint32_t address) { (*cache_)[classificationSlot(address)].generation = 0; }

void OverrideRegistry::setDifferentialTester(std::unique_ptr<OverrideDifferentialPort> tester) {
    tester_ = std::move(tester);
}

void OverrideRegistry::setMachineServices(const HardwareServiceLookup* hardware, KernelBoundaryPort* kernel) {
    hardware_ = hardware;
    kernel_ = kernel;
}

std::uint8_t OverrideRegistry::classifyCached(std::uint32_t pc) {
    const AddressKind kind = classifyGuestAddress(core_, this, pc).kind;
    // The low byte of the entry holds the kind and bit 0x100 marks a pad-shaped address: kind 2
    // would be stored as 0x102 but returned as 2. kindOf rejects entries with that bit, so such an
    // address is classified again on each call.
    const std::uint16_t untrusted = hasKernelPadShape(pc) ? kUntrusted : 0;
    (*cache_)[classificationSlot(pc)] = {*generation_, pc, static_cast<std::uint16_t>(static_cast<std::uint16_t>(kind) | untrusted)};
    return static_cast<std::uint8_t>(kind);
}

std::optional<ExecutionResult> OverrideRegistry::runOverride(const OverrideKey& key) {
    const OverrideRecord* record = find(key);
    if (record == nullptr) return std::nullopt;
    // A result from the tester stands in for the whole call, and the body is not run again here.
    if (tester_ != nullptr) {
        if (std::optional<ExecutionResult> sampled =
                tester_->onDispatch(core_, key, record->name, record->body, record->nativeReturn))
            return sampled;
    }
    // Records are never erased, so the body stays in place even when it installs overrides.
    return runHostRoutine(core_, key.address, record->body);
}

ExecutionResult OverrideRegistry::dispatchBoundary(Core& core, std::uint32_t pc) { return hle::dispatchBoundary(core, pc); }

ExecutionResult OverrideRegistry::dispatchGuest(Core& core, std::uint32_t entry, GuestBudget budget,
                                                std::string_view label) {
    return hle::dispatchGuest(core, entry, budget, label);
}

ExecutionResult OverrideRegistry::runGuestAt(Core& core, std::uint32_t, std::uint32_t returnAddress,
                                             std::uint32_t resumePc, GuestBudget budget) {
    return hle::runGuestAt(core, packCall(resumePc, returnAddress), budget);
}

ExecutionResult OverrideRegistry::runOriginal(Core& core, OverriddenRoutine routine, GuestBudget budget) {
    return runOriginalChecked(core, routine.address, budget);
}

ExecutionResult OverrideRegistry::runOriginal(Core& core, OverriddenRoutine routine, std::uint32_t resumePc,
                                              std::uint32_t returnAddress, GuestBudget budget) {
    // The longer form needs a key bound to one image. If none can be resolved, the caller gets a
    // fault result and no guest code is run.
    const std::optional<OverrideKey> key = ownerKey(core, routine.address);
    if (!key) return ambiguousImageFault(routine.address);
    return hle::runOriginal(core, *key, resumePc, returnAddress, budget);
}

OverrideRegistry& attachOverrideRegistry(Core& core) {
    auto registry = std::make_unique<OverrideRegistry>(core);
    // Taken before the move, which leaves the local pointer empty. Attaching again replaces the
    // earlier registry, so references to that one must not be kept.
    OverrideRegistry& attached = *registry;
    core.overrideRegistry = std::move(registry);
    return attached;
}

OverrideRegistry* overrideRegistryOf(Core& core) { return dynamic_cast<OverrideRegistry*>(core.overrideRegistry.get()); }

// Checks the body, then the owning image, then the registry. The returned image is filled in only
// once an owner has been found, so the first two refusals carry an empty identity.
InstallResult tryInstallOverride(Core& core, std::uint32_t address, std::string name, NativeBody body,
                                 NativeReturn nativeReturn) {
    if (!body) {
        log::logf(log::kError, "native-dispatch", "cannot install '{}' at 0x{:08X}: it has no native implementation",
                  name, address);
        return {{}, address, false};
    }
    const std::optional<ImageIdentity> owner = core.codeImages().find(address);
    if (!owner) {
        log::logf(log::kError, "native-dispatch",
                  "cannot install '{}' at 0x{:08X}: no active image owns that address, so it cannot be attributed to "
                  "whichever module happens to be resident",
                  name, address);
        return {{}, address, false};
    }
    OverrideRegistry* registry = overrideRegistryOf(core);
    if (registry == nullptr) {
        log::logf(log::kError, "native-dispatch", "cannot install '{}' at 0x{:08X}: the machine has no override registry",
                  name, address);
        return {*owner, address, false};
    }
    // The address goes into the key unmasked, so 0x80010000 and 0xA0010000 make two different
    // keys.
    const bool installed = registry->insert({{*owner, address}, std::move(name), std::move(body), nativeReturn});
    return {*owner, address, installed};
}

void installOverride(Core& core, std::uint32_t address, std::string name, NativeBody body, NativeReturn nativeReturn) {
    if (!tryInstallOverride(core, address, std::move(name), std::move(body), nativeReturn).installed) std::abort();
}

}  // namespace psx::hle
