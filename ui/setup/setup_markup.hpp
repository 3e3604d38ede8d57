#pragma once
// The setup screen's two embedded texts and how text goes into its markup.

#include <string>
#include <string_view>

namespace setup_ui {

// The structure, title-neutral: the title's wording and rows are written in at run time.
extern const std::string_view kSetupRml;
// The theme the structure links: flat and dark, sized in dp, with no rounded corners or shadows.
extern const std::string_view kSetupRcss;

// ", &, < and > as entities; every other byte as it is.
std::string escapeRml(std::string_view text);
// escapeRml, then every line feed as a line break.
std::string escapeRmlLines(std::string_view text);

}  // namespace setup_ui
