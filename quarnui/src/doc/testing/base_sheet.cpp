// The UI's base style-sheet text as the theme ships it, and a generated settings page, for tests
// and benchmarks.
#include <quarndoc_testing/doc_fixture.h>

namespace quarndoc_testing {

// Held as sheet source and parsed when a test sets it. The bar's hover rule excludes :active, so
// hover (0.2) and active (0.3) opacity cannot both apply and their order does not matter. Vertical
// and horizontal scrollbars share colours and opacity, and differ in which side gets the 12dp;
// both arrows are sized to zero.
const char* const kBaseSheetText = R"(
*, *:before, *:after {
  box-sizing: border-box;
}

div, p, h1 {
  display: block;
}

em {
  font-style: italic;
}

strong {
  font-weight: bold;
}

select {
  text-align: left;
}

p {
  text-align: left;
}

input.text, input.password, select, textarea {
  height: auto;
}

input.radio {
  flex: 0;
  width: 0dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

input.checkbox {
  width: 20dp;
  height: 20dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

scrollbarvertical, scrollbarhorizontal {
  margin: 0;
  border: 0;
}

scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {
  background: PrimaryL;
  opacity: 0.05;
}

scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {
  border-radius: 5dp;
  background: PrimaryL;
  opacity: 0.1;
}

scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {
  opacity: 0.2;
}

scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {
  opacity: 0.3;
}

scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc {
  width: 0;
  height: 0;
}

scrollbarvertical {
  width: 12dp;
}

scrollbarvertical slidertrack {
  width: 12dp;
}

scrollbarvertical sliderbar {
  width: 12dp;
}

scrollbarhorizontal {
  height: 12dp;
}

scrollbarhorizontal slidertrack {
  height: 12dp;
}

scrollbarhorizontal sliderbar {
  height: 12dp;
}
)";

} // namespace quarndoc_testing

namespace quarndoc_testing {

// Each row adds ten divs, so 50 rows give 500 on top of the fixed header and footer. A count of
// zero or less leaves the scroll container empty but the page still well formed.
std::string SettingsPageMarkup(int rows) {
    std::string m = "<div id=\"window\"><div class=\"header\"><div class=\"tab\">General</div>"
                    "<div class=\"tab\">Controls</div><div class=\"tab\">Graphics</div></div>"
                    "<div id=\"scroll\" class=\"scroll\">";
    for (int i = 0; i < rows; ++i) {
        std::string n = std::to_string(i);
        // The index goes into both the id and the label: the first row is "row-0" with the text
        // "Option 0", so tests can look up a row by number.
        m += "<div class=\"row\" id=\"row-" + n + "\"><div class=\"label\">Option " + n +
             "</div><div class=\"radios\"><div class=\"radio\">Off</div><div class=\"radio\">On</div></div>"
             "<div class=\"slider\"><div class=\"knob\"></div></div><div class=\"toggle\"><div class=\"knob\">"
             "</div></div><div class=\"focus-border\"></div></div>";
    }
    // The first closing tag ends the scroll container, which makes the footer its sibling and
    // keeps it out of the scrolled content.
    m += "</div><div class=\"footer\"><div class=\"button\">Apply</div><div class=\"button\">Back</div>";
    // Both selects start with value "1", which is the second option, High.
    for (const char* id : {"quality", "language"})
        m += std::string("<select id=\"") + id +
             "\" value=\"1\"><option value=\"0\">Low</option><option value=\"1\">High</option></select>";
    // Closes the footer, then the window.
    m += "</div></div>";
    return m;
}

// Hover rules here change only colours, never a size. The slider is positioned relative so that
// its absolute knob is placed against it, and the focus border is present in every row but
// invisible at opacity 0.
const char* const kSettingsPageSheet = R"(
.row { display: flex; flex-direction: row; height: 40dp; }
.row:hover { background-color: #ffffff10; }
.label { flex: 1 1 auto; color: #cccccc; }
.radio { tab-index: auto; padding: 4dp 8dp; }
.radio:hover { color: #ffffff; }
.slider { position: relative; width: 200dp; }
.knob { position: absolute; width: 16dp; height: 16dp; border-radius: 8dp; }
.focus-border { position: absolute; border: 2dp solid #1d5de2; opacity: 0; }
.button { tab-index: auto; }
.button:hover { background-color: #1d5de2; }
select { display: block; width: 160dp; height: 24dp; tab-index: auto; }
option { display: block; height: 24dp; tab-index: auto; }
)";

} // namespace quarndoc_testing
