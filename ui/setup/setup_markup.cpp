/*
 * Holds the setup screen's structure and theme as constant texts and turns plain text into markup
 * for it. SetupFileInterface serves the two constants under file names, and SetupView writes
 * escaped texts into the structure's elements by their ids. The theme's class rules answer to
 * classes that SetupView sets from the session's state, so ids and class names must change on both
 * sides together.
 */
#include "ui/setup/setup_markup.hpp"

#include "ui/rml/markup.hpp"

namespace setup_ui {

// SetupView looks up the elements from title to progress-fill by id; screen, panel and actions
// serve the sheet alone. rows stays empty here and is filled with one row for each entry the
// session reports. The wording in the title, message, hint, footer, browse and again elements is
// replaced when the view opens, while the start button keeps the text given here.
const std::string_view kSetupRml = R"(<rml>
<head>
<title>Setup</title>
<link type="text/rcss" href="setup.rcss"/>
</head>
<body>
<div id="screen">
<h1 id="title">Setup</h1>
<p id="message">Choose your files to continue.</p>
<div id="panel">
<div id="rows"></div>
<div id="chooser">
<button id="browse">Choose files</button>
<p id="hint">or one archive</p>
</div>
<div id="progress"><div id="progress-fill"></div></div>
<p id="status"></p>
<div id="actions">
<button id="start">Start</button>
<button id="again">Choose different files</button>
</div>
</div>
<p id="footer"></p>
</div>
</body>
</rml>
)";

// The viewport blocks come after the general rules and refine them, and several may hold at once.
// A viewport 800dp wide and 400dp high meets both height blocks, so by the usual cascade the title
// goes from 32dp to 24dp and ends at 21dp; moving a block changes the outcome. The narrow block
// makes the screen border-box because 100% plus padding would overflow: at 600 wide, 3% on each
// side would make 636. SetupLayout places children side by side only where flex-direction reads
// row. The progress bar is hidden by visibility, so it keeps its height, except in the lowest
// viewports, where it has none until it runs.
const std::string_view kSetupRcss = R"(div, p, h1 { display: block; }
body { display: flex; flex-direction: column; justify-content: center; align-items: center; font-family: setup;
       font-size: 19dp; color: #e8ecf4; background-color: #0b0e14; width: 100%; height: 100%; }
#screen { width: 100%; max-width: 640dp; padding: 3% 4%; }
#title { font-size: 32dp; color: #ffffff; }
#message { color: #8b93a7; margin-top: 6dp; }
#panel { background-color: #141926; border: 1dp #232b3e; padding: 3% 4%; margin-top: 18dp; }
#rows { display: flex; flex-direction: column; }
.row { display: flex; flex-direction: row; align-items: center; width: 100%; min-height: 44dp; padding-top: 6dp;
       padding-bottom: 6dp; }
.row .mark { width: 30dp; height: 30dp; margin-right: 16dp; background-color: #1b2233; border: 2dp #3a4560; }
/* A filled box, not a check glyph. */
.row.provided .mark { background-color: #4fc98a; border: 2dp #4fc98a; }
.row .label { color: #8b93a7; font-size: 20dp; }
.row.provided .label { color: #e8ecf4; }
#chooser { margin-top: 20dp; }
#browse { background-color: #1d2740; border: 1dp #2f3d5c; color: #e8ecf4; font-size: 20dp; padding: 16dp;
          text-align: center; }
#browse:hover { background-color: #253252; }
#hint { color: #8b93a7; font-size: 16dp; margin-top: 10dp; word-break: break-word; }
#progress { height: 10dp; background-color: #232b3e; margin-top: 18dp; visibility: hidden; }
#progress-fill { width: 0%; height: 10dp; background-color: #5aa2ff; }
/* A refusal may quote a path. */
#status { margin-top: 16dp; color: #8b93a7; min-height: 26dp; font-size: 18dp; word-break: break-word; }
#status.rejected { color: #ff6b6b; }
#status.accepted { color: #4fc98a; }
#actions { margin-top: 6dp; }
#start { background-color: #5aa2ff; border: 1dp #5aa2ff; color: #0b0e14; font-size: 20dp; padding: 16dp;
         text-align: center; }
#start:hover { background-color: #6fb0ff; }
#start.disabled { background-color: #2a3348; border: 1dp #2a3348; color: #66708a; }
#again { margin-top: 12dp; background-color: #141926; border: 1dp #2f3d5c; color: #8b93a7; font-size: 18dp;
         padding: 13dp; text-align: center; }
#footer { margin-top: 18dp; color: #66708a; font-size: 16dp; }

/* Short viewports. */
@media (max-height: 560dp) {
#screen { padding: 2% 3%; }
#title { font-size: 24dp; }
#message { font-size: 17dp; margin-top: 2dp; }
#panel { margin-top: 10dp; padding: 2% 3%; }
.row { min-height: 30dp; padding-top: 1dp; padding-bottom: 1dp; }
.row .mark { width: 22dp; height: 22dp; margin-right: 12dp; }
.row .label { font-size: 17dp; }
#chooser { margin-top: 10dp; }
#browse { font-size: 18dp; padding: 11dp; }
#hint { font-size: 15dp; margin-top: 6dp; }
#status { min-height: 20dp; font-size: 16dp; margin-top: 10dp; }
#actions { margin-top: 4dp; }
#start { font-size: 18dp; padding: 11dp; }
#again { font-size: 16dp; padding: 9dp; margin-top: 8dp; }
#footer { margin-top: 8dp; font-size: 14dp; }
}

/* Narrow viewports. */
@media (max-width: 640dp) {
#screen { box-sizing: border-box; padding: 3% 3%; }
#title { font-size: 22dp; }
#message { font-size: 15dp; }
.row { min-height: 34dp; padding-top: 3dp; padding-bottom: 3dp; }
.row .mark { width: 22dp; height: 22dp; margin-right: 12dp; }
.row .label { font-size: 15dp; }
#browse, #start, #again { font-size: 16dp; padding: 12dp; }
#hint, #footer { font-size: 13dp; }
}

/* A phone held sideways. */
@media (max-height: 440dp) {
#screen { padding: 1% 3%; }
#title { font-size: 21dp; }
#message { font-size: 15dp; margin-top: 1dp; }
#panel { margin-top: 6dp; padding: 1% 3%; }
.row { min-height: 26dp; }
#chooser { margin-top: 6dp; }
#browse { font-size: 16dp; padding: 8dp; }
#hint { font-size: 14dp; margin-top: 4dp; }
#progress { height: 0dp; margin-top: 0dp; }
#progress.running { height: 6dp; margin-top: 6dp; }
#progress-fill { height: 100%; }
#status { min-height: 18dp; font-size: 15dp; margin-top: 6dp; }
#start { font-size: 16dp; padding: 8dp; }
#again { font-size: 15dp; padding: 7dp; margin-top: 6dp; }
#footer { margin-top: 6dp; font-size: 13dp; }
}
)";

// The markup layer's own entities, so that what the screen writes reads back as it was.
std::string escapeRml(std::string_view text) { return psx::rml::encodeRml(text); }

// Escapes first and adds the breaks afterwards; the other way round the brackets of the breaks
// would be escaped and show as text. Two line feeds in a row give two breaks, and a carriage
// return passes through unchanged.
std::string escapeRmlLines(std::string_view text) {
    std::string out;
    for (char c : escapeRml(text)) {
        if (c == '\n')
            out += "<br/>";
        else
            out += c;
    }
    return out;
}

}  // namespace setup_ui
