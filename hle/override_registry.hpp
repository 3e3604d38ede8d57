#pragma once
// Native overrides: host routines bound to the guest routine they replace. A binding belongs to
// one published code image, so an overlay loaded later over the same RAM is never served by an
// override made for the code that was there before. Also the classification cache that every
// block entry of recompiled code consults.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hle/classification.hpp"
#include "machine/code_images.hpp"
#include "machine/execution_result.hpp"
#include "machine/executor/ports.hpp"

namespace psx::hle {

// Reads its arguments from the guest registers and leaves its results there and in guest memory.
using NativeBody = std::function<void(Core&)>;

// Whether v0 and v1 belong to the routine's result; only the differential tester reads it.
enum class NativeReturn : std::uint8_t { Value = 0, Void = 1 };

struct OverrideKey {
    ImageIdentity image;
    std::uint32_t address = 0;  // as registered, segment bits included
    bool operator==(const OverrideKey&) const = default;
};

struct OverrideKeyHash {
    std::size_t operator()(const OverrideKey& key) const {
        const std::uint64_t number = key.image.number;
        const std::uint64_t generation = key.image.generation;
        return static_cast<std::size_t>((number >> 32) ^ (std::uint64_t{key.address} * 4) ^ number ^
                                        ((generation ^ (generation >> 32)) * 2));
    }
};

struct OverrideRecord {
    OverrideKey key;
    std::string name;  // for messages only
    NativeBody body;
    NativeReturn nativeReturn = NativeReturn::Value;
};

// Runs a sampled call both ways and compares them; built by the debug tools.
class OverrideDifferentialPort {
public:
    virtual ~OverrideDifferentialPort() = default;
    // The result to use when it sampled the call, none to let the body run as usual.
    virtual std::optional<ExecutionResult> onDispatch(Core& core, const OverrideKey& key, std::string_view name,
                                                      const NativeBody& body, NativeReturn nativeReturn) = 0;
};

class OverrideRegistry final : public NativeDispatchPort {
public:
    explicit OverrideRegistry(Core& core);
    // Drops the recompiled code of every overridden word, so nothing keeps entering a native
    // that no longer exists.
    ~OverrideRegistry() override;
    OverrideRegistry(const OverrideRegistry&) = delete;
    OverrideRegistry& operator=(const OverrideRegistry&) = delete;

    bool insert(OverrideRecord record);
    // Installed and not set aside.
    bool lookup(const OverrideKey& key) const;
    const OverrideRecord* find(const OverrideKey& key) const;
    std::size_t size() const { return records_.size(); }

    // In pairs only, around a run of the guest's own routine.
    void suppress(const OverrideKey& key);
    void unsuppress();
    bool suppressed(const OverrideKey& key) const;
    bool anySuppressed() const { return !suppressed_.empty(); }

    void setDifferentialTester(std::unique_ptr<OverrideDifferentialPort> tester);
    // The machine's hardware services and BIOS; either may be null.
    void setMachineServices(const HardwareServiceLookup* hardware, KernelBoundaryPort* kernel);
    const HardwareServiceLookup* hardwareServices() const { return hardware_; }
    KernelBoundaryPort* kernel() const { return kernel_; }

    // The kind from a trusted cache entry, else classifies and stores the entry.
    std::uint8_t kindOf(std::uint32_t pc) {
        const ClassificationEntry& entry = (*cache_)[classificationSlot(pc)];
        if (entry.generation == *generation_ && entry.pc == pc && (entry.classification & kUntrusted) == 0)
            return static_cast<std::uint8_t>(entry.classification & 0xFF);
        return classifyCached(pc);
    }

    // Runs the override of key as a host routine; none when it is absent or set aside.
    std::optional<ExecutionResult> runOverride(const OverrideKey& key);

    // ---- the executor's view ----
    const ClassificationCache& classificationCache() const override { return *cache_; }
    std::uint8_t classifyCached(std::uint32_t pc) override;
    ExecutionResult dispatchBoundary(Core& core, std::uint32_t pc) override;
    ExecutionResult dispatchGuest(Core& core, std::uint32_t entry, GuestBudget budget,
                                  std::string_view label) override;
    ExecutionResult runGuestAt(Core& core, std::uint32_t entry, std::uint32_t returnAddress, std::uint32_t resumePc,
                               GuestBudget budget) override;
    ExecutionResult runOriginal(Core& core, OverriddenRoutine routine, GuestBudget budget) override;
    ExecutionResult runOriginal(Core& core, OverriddenRoutine routine, std::uint32_t resumePc,
                                std::uint32_t returnAddress, GuestBudget budget) override;

    static constexpr std::uint16_t kUntrusted = 0x100;

private:
    void forgetCachedEntry(std::uint32_t address);

    Core& core_;
    std::uint64_t* generation_;
    std::unordered_map<OverrideKey, OverrideRecord, OverrideKeyHash> records_;
    std::vector<OverrideKey> suppressed_;
    std::unique_ptr<ClassificationCache> cache_;
    std::unique_ptr<OverrideDifferentialPort> tester_;
    const HardwareServiceLookup* hardware_ = nullptr;
    KernelBoundaryPort* kernel_ = nullptr;
};

// Creates the Core's registry after power-on; the Core destroys it at power-off.
OverrideRegistry& attachOverrideRegistry(Core& core);
// Null when the Core has no registry of this kind.
OverrideRegistry* overrideRegistryOf(Core& core);

struct InstallResult {
    ImageIdentity image;
    std::uint32_t address = 0;
    bool installed = false;
};

// Binds the override to the active image that owns the address now.
InstallResult tryInstallOverride(Core& core, std::uint32_t address, std::string name, NativeBody body,
                                 NativeReturn nativeReturn = NativeReturn::Value);
// A title never runs with half its overrides: any refusal ends the process.
void installOverride(Core& core, std::uint32_t address, std::string name, NativeBody body,
                     NativeReturn nativeReturn = NativeReturn::Value);

}  // namespace psx::hle
