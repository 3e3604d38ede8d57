#pragma once
// The bug-report form the overlay host shows over the menu while a report is filled in. No form
// is built into this program yet: without a maker the host answers that none is available. A
// maker given to the host builds one in its context.

#include <functional>
#include <memory>
#include <span>
#include <string>

namespace psx::rml {
class Context;
}

namespace psx::ui {

class BugReportForm {
public:
    virtual ~BugReportForm() = default;
    // False when its document did not load.
    virtual bool isShown() const = 0;
};

struct BugReportFormOptions {
    std::string fontFamily;
    std::string title;
};

// The report's pictures are the files it attaches.
using BugReportFormMaker = std::function<std::unique_ptr<BugReportForm>(
    rml::Context& context, std::span<const std::string> pictures, const BugReportFormOptions& options)>;

}  // namespace psx::ui
