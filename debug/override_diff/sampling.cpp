// Arming the tester on a machine and choosing which dispatches of which overrides to compare.

#include <algorithm>
#include <memory>

#include "config/knobs.hpp"
#include "debug/override_diff/override_differential.hpp"

namespace psx::debug {

namespace {

std::string joinedSelectors(const std::vector<OverrideDifferential::Selector>& selectors) {
    std::string text;
    for (const OverrideDifferential::Selector& selector : selectors) {
        if (!text.empty()) text += ", ";
        text += selector.text;
    }
    return text;
}

}  // namespace

// The body must read config_, since the parameter has been moved from. The report written here
// carries complete = false, so a run that ends without the destructor leaves a report that says it
// is unfinished.
OverrideDifferential::OverrideDifferential(Core& core, Config config) : core_(&core), config_(std::move(config)) {
    vantor::log::logf(vantor::log::kInfo, "override-diff",
                      "ARMED for {} selector(s) [{}]: sampling the first {} call(s) of each override and every {}th "
                      "after; report {}",
                      config_.selectors.size(), joinedSelectors(config_.selectors), config_.first, config_.every,
                      config_.report);
    writeReport(false);
}

// Both calls read keys_ and config_, which are still alive because members are destroyed after
// this body.
OverrideDifferential::~OverrideDifferential() {
    logSummary();
    writeReport(true);
}

// An address selector matches that address in every image, and a name must be equal in full.
// onDispatch repeats this rule before a KeyStats exists, so change both together.
bool OverrideDifferential::matches(const Selector& selector, const KeyStats& key) const {
    return selector.isAddress ? selector.address == key.address : selector.text == key.name;
}

// Image number, generation and address identify a key; the name is kept from the first call only.
// The returned reference points into a vector, so adding another key can invalidate it. While
// busy_ is set, onDispatch returns before it could add one.
OverrideDifferential::KeyStats& OverrideDifferential::keyStats(const hle::OverrideKey& key, std::string_view name) {
    const auto found = std::find_if(keys_.begin(), keys_.end(), [&](const KeyStats& stats) {
        return stats.image == key.image.number && stats.generation == key.image.generation &&
               stats.address == key.address;
    });
    if (found != keys_.end()) return *found;
    KeyStats& added = keys_.emplace_back();
    added.image = key.image.number;
    added.generation = key.image.generation;
    added.address = key.address;
    added.name = std::string(name);
    return added;
}

std::optional<ExecutionResult> OverrideDifferential::onDispatch(Core&, const hle::OverrideKey& key,
                                                                std::string_view name, const hle::NativeBody& body,
                                                                hle::NativeReturn nativeReturn) {
    // Checked before anything is counted, so dispatches made while busy_ is set appear in no
    // statistic.
    if (busy_) return std::nullopt;
    const bool selected = std::any_of(config_.selectors.begin(), config_.selectors.end(), [&](const Selector& s) {
        return s.isAddress ? s.address == key.address : s.text == name;
    });
    if (!selected) return std::nullopt;
    KeyStats& stats = keyStats(key, name);
    ++stats.calls;
    // Calls are numbered from 1 and the period uses the total number, not the distance from the
    // first block. With first 16 and every 64, calls 1 to 16, 64, 128 and so on are sampled. An
    // every of 0 turns the period off and must be tested before the modulo.
    const bool sampled = stats.calls <= config_.first || (config_.every != 0 && stats.calls % config_.every == 0);
    if (!sampled) return std::nullopt;
    ++stats.sampled;
    return compareCall(stats, body, nativeReturn);
}

void armOverrideDifferential(Core& core) {
    OverrideDifferential::Config config = config::override_diff_config<OverrideDifferential::Config>();
    // Tested before the empty selector list, so that a refused setting is logged even when no
    // selector was parsed.
    if (config.error) {
        vantor::log::logf(vantor::log::kError, "override-diff", "REFUSED, not armed: {}", *config.error);
        return;
    }
    if (config.selectors.empty()) return;
    hle::OverrideRegistry* registry = hle::overrideRegistryOf(core);
    if (registry == nullptr) {
        vantor::log::logf(vantor::log::kError, "override-diff", "REFUSED, not armed: the machine has no override registry");
        return;
    }
    // The tester before writes its final report first, so that the new one's report is the last word.
    registry->setDifferentialTester(nullptr);
    registry->setDifferentialTester(std::make_unique<OverrideDifferential>(core, std::move(config)));
}

}  // namespace psx::debug
