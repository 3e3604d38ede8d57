#include "ui/setup/setup_markup.hpp"

#include "ui/rml/markup.hpp"

namespace setup_ui {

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

const std::string_view kSetupRcss = R"(div, p, h1 { display: block; }
body { font-family: setup; font-size: 19dp; color: #e8ecf4; background-color: #0b0e14; }
#panel { background-color: #141926; border: 1dp #232b3e; }
#progress { visibility: hidden; }
#status.rejected { color: #ff6b6b; }
#status.accepted { color: #4fc98a; }
#start.disabled { color: #66708a; }
)";

// The markup layer's own entities, so that what the screen writes reads back as it was.
std::string escapeRml(std::string_view text) { return psx::rml::encodeRml(text); }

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
