// The tester's findings: the JSON report, rewritten in full when a verdict changes, the failure
// list a gate reads, and the summary lines at teardown.

#include <algorithm>
#include <format>
#include <string>

#include "debug/override_diff/override_differential.hpp"
#include "support/file_helpers.hpp"
#include "support/json_text.hpp"

namespace psx::debug {

namespace {

using host::jsonQuote;
using vantor::log::logf;

constexpr std::string_view kSchema = "tandrel.override-differential/1";
// Prose copied into every report. Nothing reads it back, so a change to what compareRuns examines
// must be repeated here by hand.
constexpr std::string_view kCompared =
    "MIPS O32 results and callee-saved registers (v0 v1 s0-s7 gp sp s8 ra; v0 v1 not for an override registered as "
    "NativeReturn::Void), the continuation pc, COP0 status, all 64 GTE registers, every main-RAM and scratchpad byte "
    "outside the dead-stack window below the entry sp, and the ordered log of device accesses and host services made "
    "through Core's memory API and guest dispatch";
constexpr std::string_view kNotObserved =
    "device or host state that a native override changes by calling a device model directly instead of through the "
    "Core memory API, and the caller-saved registers (at a0-a3 t0-t9 k0 k1 hi lo)";

// Inserts the elements as they are, so each must already be valid JSON. The indentation is fixed
// for a member of the top-level object in writeJson: four spaces for an element, two for the
// closing bracket.
std::string jsonArray(const std::vector<std::string>& elements) {
    if (elements.empty()) return "[]";
    std::string text = "[";
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (i != 0) text += ',';
        text += "\n    ";
        text += elements[i];
    }
    text += "\n  ]";
    return text;
}

// Returns the members without their braces, which keyJson's format string supplies, so an empty
// map comes out as {}. The map's sorted order keeps the reasons in the same order from one rewrite
// to the next.
std::string reasonsJson(const std::map<std::string, std::uint64_t>& reasons) {
    std::string text;
    for (const auto& [reason, count] : reasons) {
        if (!text.empty()) text += ", ";
        text += std::format("{}: {}", jsonQuote(reason), count);
    }
    return text;
}

// The value is JSON null until a bound record is kept. A bound record does not depend on the
// verdict counts, so this can be filled in while first_mismatch is null.
std::string boundJson(const OverrideDifferential::KeyStats& key) {
    if (!key.firstBound) return "null";
    const cpu::SideEffectJournal::BoundRecord& bound = *key.firstBound;
    return std::format(
        "{{\"call\": {}, \"path\": {}, \"bound\": {}, \"effects_journaled\": {}, \"effects_refused\": {}, "
        "\"stopped_call\": {}, \"offending\": {}}}",
        key.firstBoundCall, jsonQuote(cpu::journalModeName(bound.path)), cpu::kJournalBound, bound.journaled,
        bound.refused, bound.stopped, jsonQuote(cpu::describeEffect(bound.offending)));
}

// Also answers null when a mismatch was kept without a first difference, because the format below
// dereferences it. The mismatch count in keyJson still shows such a call.
std::string mismatchJson(const OverrideDifferential::KeyStats& key) {
    if (!key.firstMismatch || !key.firstMismatch->first) return "null";
    const OverrideDifferential::Verdict& verdict = *key.firstMismatch;
    return std::format(
        "{{\"call\": {}, \"what\": {}, \"original\": {}, \"native\": {}, \"registers_differing\": {}, "
        "\"memory_ranges_differing\": {}, \"memory_bytes_differing\": {}}}",
        key.firstMismatchCall.value_or(0), jsonQuote(verdict.first->what), jsonQuote(verdict.first->original),
        jsonQuote(verdict.first->native), verdict.registersDiffering, verdict.rangesDiffering,
        verdict.bytesDiffering);
}

// The placeholders are positional: a new field must go at the same place in the format string and
// in the argument list. Only strings pass through jsonQuote; boundJson, mismatchJson and
// addressJson return finished JSON and must not be quoted again.
std::string keyJson(const OverrideDifferential::KeyStats& key) {
    return std::format(
        "{{\"name\": {}, \"address\": {}, \"image_id\": {}, \"image_generation\": {}, \"calls_seen\": {}, "
        "\"sampled\": {}, \"match\": {}, \"mismatch\": {}, \"incomparable\": {}, \"incomparable_by_reason\": {{{}}}, "
        "\"dead_stack_bytes_ignored\": {}, \"restored_ranges\": {}, \"largest_sampled_call_effects\": {}, "
        "\"largest_sampled_call_number\": {}, \"effects_bound\": {}, \"journal_bound_faults\": {}, "
        "\"first_journal_bound\": {}, \"first_mismatch\": {}}}",
        jsonQuote(key.name), OverrideDifferential::addressJson(key.address), key.image, key.generation, key.calls,
        key.sampled, key.matches, key.mismatches, key.incomparables, reasonsJson(key.reasons), key.deadStackBytes,
        key.restoredRanges, key.largestEffects, key.largestEffectsCall, cpu::kJournalBound, key.boundFaults,
        boundJson(key), mismatchJson(key));
}

// Two reasons give "a x2; b x1". No reasons give an empty string, which logSummary tests to leave
// out the dash.
std::string reasonsSummary(const std::map<std::string, std::uint64_t>& reasons) {
    std::string text;
    for (const auto& [reason, count] : reasons) text += std::format("{}{} x{}", text.empty() ? "" : "; ", reason, count);
    return text;
}

}  // namespace

// The address becomes a quoted string because JSON has no hexadecimal numbers. It is padded to
// eight digits: 0x1F00 is written as "0x00001F00".
std::string OverrideDifferential::addressJson(std::uint32_t address) {
    return jsonQuote(std::format("0x{:08X}", address));
}

// One selector can cover several keys, since the same name or address may occur in more than one
// image or generation. A key that two selectors match counts for both, so these sums can exceed
// the number of sampled calls.
std::uint64_t OverrideDifferential::sampledFor(const Selector& selector) const {
    std::uint64_t sampled = 0;
    for (const KeyStats& key : keys_)
        if (matches(selector, key)) sampled += key.sampled;
    return sampled;
}

// Recomputed from the counters on each call, for interim reports too: the report written at
// arming, when no key exists yet, lists every selector as having sampled 0 calls. A key with both
// mismatches and bound faults gets two entries.
std::vector<std::string> OverrideDifferential::failures() const {
    std::vector<std::string> failures;
    for (const Selector& selector : config_.selectors) {
        std::uint64_t matched = 0, sampled = 0, compared = 0;
        for (const KeyStats& key : keys_) {
            if (!matches(selector, key)) continue;
            ++matched;
            sampled += key.sampled;
            // Incomparable calls are left out: 5 sampled calls with 5 incomparable give 0 here and
            // fail the selector, while a single match or mismatch among them is enough to pass
            // this check.
            compared += key.matches + key.mismatches;
        }
        // This test has to come first. With nothing sampled, compared is 0 as well, and the second
        // message would speak of incomparable calls that never took place.
        if (sampled == 0)
            failures.push_back(std::format(
                "selector '{}' sampled 0 calls ({} installed override(s) matched it and were called)", selector.text,
                matched));
        else if (compared == 0)
            failures.push_back(
                std::format("selector '{}' sampled {} call(s) and every one was incomparable", selector.text, sampled));
    }
    for (const KeyStats& key : keys_)
        if (key.mismatches != 0)
            failures.push_back(std::format("{} @0x{:08X}: {} of {} sampled call(s) mismatched", key.name, key.address,
                                           key.mismatches, key.sampled));
    // Reaching the journal bound is a failure of its own, whatever the match and mismatch counts
    // say. The record is optional, hence the fallback text in the last argument.
    for (const KeyStats& key : keys_) {
        if (key.boundFaults == 0) continue;
        failures.push_back(std::format(
            "{} @0x{:08X}: {} of {} sampled call(s) reached the {}-effect per-call journal bound; first at call {}: {}",
            key.name, key.address, key.boundFaults, key.sampled, cpu::kJournalBound, key.firstBoundCall,
            key.firstBound ? cpu::describeBound(*key.firstBound) : std::string("violation not retained")));
    }
    return failures;
}

// Builds the whole document from the current counters and changes none of them, so it can run at
// any point between comparisons.
std::string OverrideDifferential::writeJson(bool complete) const {
    std::vector<std::string> selectors;
    for (const Selector& selector : config_.selectors)
        selectors.push_back(std::format(
            "{{\"selector\": {}, \"address\": {}, \"keys_matched\": {}, \"sampled\": {}}}", jsonQuote(selector.text),
            selector.isAddress ? addressJson(selector.address) : std::string("null"),
            std::count_if(keys_.begin(), keys_.end(), [&](const KeyStats& key) { return matches(selector, key); }),
            sampledFor(selector)));
    std::vector<std::string> keys;
    for (const KeyStats& key : keys_) keys.push_back(keyJson(key));
    std::vector<std::string> failed;
    // Failures are plain sentences and need quoting here, whereas the selector and key strings
    // above are already complete JSON objects.
    for (const std::string& failure : failures()) failed.push_back(jsonQuote(failure));

    std::string text = "{\n";
    text += std::format("  \"schema\": {},\n", jsonQuote(kSchema));
    // std::format prints a bool as true or false, which is valid JSON without quotes.
    text += std::format("  \"complete\": {},\n", complete);
    text += std::format("  \"compared\": {},\n", jsonQuote(kCompared));
    text += std::format("  \"not_observed\": {},\n", jsonQuote(kNotObserved));
    text += std::format("  \"config\": {{\"first_calls\": {}, \"every_kth\": {}, \"dead_stack_bytes\": {}}},\n",
                        config_.first, config_.every, config_.deadStack);
    text += std::format("  \"selectors\": {},\n", jsonArray(selectors));
    text += std::format("  \"keys\": {},\n", jsonArray(keys));
    // The last member has no comma after it; one added below needs a comma on this line.
    text += std::format("  \"failures\": {}\n", jsonArray(failed));
    text += "}\n";
    return text;
}

// Replaced through a temporary and a rename, so that a crash mid-write leaves the previous
// report whole instead of a truncated one.
bool OverrideDifferential::writeReport(bool complete) const {
    const std::string text = writeJson(complete);
    std::string error;
    // A failed write is logged and answered with false. The constructor and destructor ignore that
    // answer, so an unwritable path does not stop the comparing.
    if (host::write_file(config_.report, text.data(), text.size(), error)) return true;
    logf(vantor::log::kError, "override-diff", "could not write the report: {}", error);
    return false;
}

void OverrideDifferential::logSummary() const {
    for (const KeyStats& key : keys_) {
        const std::string reasons = reasonsSummary(key.reasons);
        logf(vantor::log::kInfo, "override-diff",
             "summary {} @0x{:08X}: {} call(s) seen, {} sampled: {} match, {} mismatch, {} incomparable{}{}", key.name,
             key.address, key.calls, key.sampled, key.matches, key.mismatches, key.incomparables,
             reasons.empty() ? "" : " — ", reasons);
        // A key exists from its first selected call, sampled or not, so its largest effect count
        // can be 0 simply because nothing was measured. The suffix tells that case from a sampled
        // call that journaled nothing.
        logf(vantor::log::kInfo, "override-diff",
             "summary {} @0x{:08X}: largest sampled call journaled {} effect(s) (call {} of {} sampled) against the "
             "{}-effect per-call bound; {} call(s) reached the bound{}",
             key.name, key.address, key.largestEffects, key.largestEffectsCall, key.sampled, cpu::kJournalBound,
             key.boundFaults, key.sampled == 0 ? " — NOT MEASURED, 0 call(s) were sampled" : "");
    }
    // Taken once, so that the FAILED lines and the count in the closing line agree.
    const std::vector<std::string> failed = failures();
    for (const std::string& failure : failed) logf(vantor::log::kError, "override-diff", "FAILED: {}", failure);
    logf(vantor::log::kInfo, "override-diff", "summary: {} selector(s), {} override key(s) called, {} failure(s); report {}",
         config_.selectors.size(), keys_.size(), failed.size(), config_.report);
}

}  // namespace psx::debug
