// The selector's view of the probed catalog: which titles get panels under a filter as the
// application splits it, the listing, the lookups and their refusal texts.

#include "app/picker/picker_entries.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "config/number_text.hpp"
#include "tests/app/picker_fixture.hpp"

namespace {

using picker_test::Probe;
using picker_test::ProbedCatalog;
using psx::host::PickerEntries;
using psx::host::ProbeStatus;

constexpr ProbeStatus kMissing = ProbeStatus::NotProvisioned;

// Walks the panels by index, so the result shows their order as well as which titles were
// admitted.
std::vector<std::string> panelIds(const PickerEntries& entries) {
    std::vector<std::string> ids;
    for (std::int32_t i = 0; i < entries.panelCount(); ++i) ids.emplace_back(entries.panelEntry(i).title->shortId);
    return ids;
}

TEST(PickerEntriesTest, TheFilterAdmitsTheNamedAvailableTitlesInCatalogOrder) {
    const ProbedCatalog catalog({{"alpha"}, {"beta", kMissing, "Not provisioned"}, {"gamma"}, {"delta"}});
    struct Case {
        const char* filter;
        std::vector<std::string> panels;
    };
    // Beta is unavailable and so appears in no row. Naming delta before gamma and alpha does not
    // reorder the panels, and a repeated name gives one panel. A filter that names nothing usable
    // leaves no panels; it does not fall back to showing all titles as an empty filter does.
    const Case cases[] = {
        {"", {"alpha", "gamma", "delta"}},
        {" \t, ,", {"alpha", "gamma", "delta"}},  // only separators: no filter
        {"delta,,\tgamma  alpha", {"alpha", "gamma", "delta"}},
        {"  delta ,\t, alpha,", {"alpha", "delta"}},
        {"beta,omega", {}},                       // unavailable or unknown: no panels
        {"Alpha gamm", {}},                       // exact and case-sensitive
        {"gamma,gamma", {"gamma"}},
    };
    for (const Case& c : cases) {
        // The pieces are views, so the text they were split from must stay alive while they are
        // used; here it is a string literal.
        const std::vector<std::string_view> filter = psx::host::split_any(c.filter, ", \t");
        const PickerEntries entries(catalog.probed, filter);
        EXPECT_EQ(panelIds(entries), c.panels) << '"' << c.filter << '"';
    }
}

TEST(PickerEntriesTest, ListsEveryProbedTitleWithItsStatus) {
    const ProbedCatalog catalog({{"alpha"}, {"beta", kMissing, "Not provisioned"}});
    const std::vector<std::string_view> filter = {"beta"};
    // The filter names only beta, yet alpha is listed too: the listing ignores the filter, which
    // decides panels alone.
    EXPECT_EQ(PickerEntries(catalog.probed, filter).list(),
              "alpha SERIAL_alpha available\nbeta SERIAL_beta disabled (Not provisioned)\n");
    const ProbedCatalog empty({});
    EXPECT_EQ(PickerEntries(empty.probed, {}).list(), "");
}

TEST(PickerEntriesTest, FindAndPanelOfNameTheTitleOrSayWhyNot) {
    const ProbedCatalog catalog({{"alpha"}, {"beta", kMissing, "Not provisioned"}, {"gamma"}});
    const std::vector<std::string_view> filter = {"gamma"};
    const PickerEntries entries(catalog.probed, filter);

    // The preset text shows that a successful find leaves the reason alone, while each refusal
    // overwrites it.
    std::string reason = "untouched";
    // The result points into the probed catalog itself and is not a copy, so that catalog must
    // outlive the pointers handed out.
    EXPECT_EQ(entries.find("alpha", reason), &catalog.probed[0]) << "found whatever the filter";
    EXPECT_EQ(reason, "untouched");
    EXPECT_EQ(entries.find("beta", reason), nullptr);
    EXPECT_EQ(reason, "beta cannot be started: Not provisioned");
    EXPECT_EQ(entries.find("omega", reason), nullptr);
    EXPECT_EQ(reason, "unknown title 'omega'");

    // Panel numbers count admitted titles only: gamma is row 2 of the catalog but panel 0 here. A
    // title without a panel answers -1, which panelEntry refuses.
    EXPECT_EQ(entries.panelOf("gamma"), 0);
    EXPECT_EQ(entries.panelOf("alpha"), -1) << "the filter left it without a panel";
    EXPECT_EQ(entries.panelOf(""), -1);
}

TEST(PickerEntriesTest, APanelThatDoesNotExistIsRefusedWithItsText) {
    const ProbedCatalog catalog({{"alpha"}, {"beta"}});
    const PickerEntries entries(catalog.probed, {});
    // Two panels make 0 and 1 the valid indexes, so these values lie just below, just past and far
    // past the range.
    for (const std::int32_t panel : {-1, 2, 1 << 30}) {
        try {
            (void)entries.panelEntry(panel);
            ADD_FAILURE() << panel << " was accepted";
        } catch (const std::out_of_range& refusal) {
            EXPECT_STREQ(refusal.what(), "picker panel index outside the panels that exist") << panel;
        }
    }
    // The last valid index still resolves, and to the catalog's own element.
    EXPECT_EQ(&entries.panelEntry(1), &catalog.probed[1]);
}

}  // namespace
