/*
 * Filters the probed titles once, in the constructor, into a list of their indices, so a panel
 * number is not a catalog position: with titles 0, 1 and 2 and title 1 unavailable, panel 1 is
 * title 2. Panel lookups go through that list, while find() and list() walk the whole probed span
 * and also see titles without a panel.
 */
#include "app/picker/picker_entries.hpp"

#include <algorithm>
#include <format>
#include <stdexcept>

namespace psx::host {

PickerEntries::PickerEntries(std::span<const ProbedTitle> probed, std::span<const std::string_view> filter)
    : probed_(probed.data()), probedCount_(probed.size()) {
    for (std::size_t i = 0; i < probed.size(); ++i) {
        const ProbedTitle& title = probed[i];
        if (title.status != ProbeStatus::Available) continue;
        if (!filter.empty() && std::ranges::find(filter, title.title->shortId) == filter.end()) continue;
        panelOrder_.push_back(static_cast<std::int32_t>(i));
    }
}

const ProbedTitle& PickerEntries::panelEntry(std::int32_t panel) const {
    if (panel < 0 || panel >= panelCount()) throw std::out_of_range("picker panel index outside the panels that exist");
    const std::int32_t index = panelOrder_[static_cast<std::size_t>(panel)];
    if (index < 0 || static_cast<std::uint64_t>(index) >= probedCount_) {
        throw std::out_of_range("picker entry index outside the probed catalog");
    }
    return probed_[index];
}

std::int32_t PickerEntries::panelOf(std::string_view shortId) const {
    // Only panels are searched, so an available title left out by the filter gives -1 here
    // although find() still returns it.
    for (std::int32_t panel = 0; panel < panelCount(); ++panel) {
        if (panelEntry(panel).title->shortId == shortId) return panel;
    }
    return -1;
}

const ProbedTitle* PickerEntries::find(std::string_view name, std::string& reason) const {
    for (const ProbedTitle& title : std::span(probed_, probedCount_)) {
        // The first entry with this short id decides: when it is unavailable its reason is
        // reported and no later duplicate is tried. On success the reason is left untouched.
        if (title.title->shortId != name) continue;
        if (title.status == ProbeStatus::Available) return &title;
        reason = std::format("{} cannot be started: {}", name, title.reason);
        return nullptr;
    }
    reason = std::format("unknown title '{}'", name);
    return nullptr;
}

std::string PickerEntries::list() const {
    std::string text;
    for (const ProbedTitle& title : std::span(probed_, probedCount_)) {
        const bool available = title.status == ProbeStatus::Available;
        text += std::format("{} {} {}{}\n", title.title->shortId, title.title->serial,
                            available ? "available" : "disabled", available ? "" : " (" + title.reason + ")");
    }
    return text;
}

}  // namespace psx::host
