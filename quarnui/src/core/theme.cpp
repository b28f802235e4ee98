// The theme's tables and the generated body rule.
#include "quarnui/theme.h"

#include "quarnui/program_config.h"

#include <memory>
#include <mutex>
#include <string>

namespace quarnui {

namespace {

// Accent families: base, light, dark, then the base at alpha 5, 20, 30, 50 and 80 % of 255.
constexpr ThemeRGBA kColors[] = {
    {2, 7, 18, 255},      // 0 Background1
    {7, 15, 34, 255},     // 1 Background2
    {18, 24, 38, 255},    // 2 Background3
    {182, 194, 221, 26},  // 3 BGOverlay
    {2, 7, 18, 229},      // 4 ModalOverlay
    {0, 0, 0, 89},        // 5 BGShadow
    {2, 7, 18, 184},      // 6 BGShadow2
    {242, 242, 242, 255}, // 7 Text
    {245, 245, 245, 255}, // 8 TextActive
    {204, 204, 204, 255}, // 9 TextDim
    {255, 255, 255, 153}, // 10 TextInactive
    {242, 242, 242, 13},  // 11 TextA5
    {242, 242, 242, 51},  // 12 TextA20
    {242, 242, 242, 77},  // 13 TextA30
    {242, 242, 242, 128}, // 14 TextA50
    {242, 242, 242, 204}, // 15 TextA80
    {29, 93, 226, 255},   // 16 Primary
    {167, 191, 241, 255}, // 17 PrimaryL
    {0, 38, 117, 255},    // 18 PrimaryD
    {29, 93, 226, 13},    // 19 PrimaryA5
    {29, 93, 226, 51},    // 20 PrimaryA20
    {29, 93, 226, 77},    // 21 PrimaryA30
    {29, 93, 226, 128},   // 22 PrimaryA50
    {29, 93, 226, 204},   // 23 PrimaryA80
    {247, 158, 8, 255},   // 24 Secondary
    {255, 215, 148, 255}, // 25 SecondaryL
    {224, 141, 0, 255},   // 26 SecondaryD
    {247, 158, 8, 13},    // 27 SecondaryA5
    {247, 158, 8, 51},    // 28 SecondaryA20
    {247, 158, 8, 77},    // 29 SecondaryA30
    {247, 158, 8, 128},   // 30 SecondaryA50
    {247, 158, 8, 204},   // 31 SecondaryA80
    {255, 254, 0, 255},   // 32 Warning
    {255, 254, 143, 255}, // 33 WarningL
    {197, 163, 2, 255},   // 34 WarningD
    {255, 254, 0, 13},    // 35 WarningA5
    {255, 254, 0, 51},    // 36 WarningA20
    {255, 254, 0, 77},    // 37 WarningA30
    {255, 254, 0, 128},   // 38 WarningA50
    {255, 254, 0, 204},   // 39 WarningA80
    {255, 53, 31, 255},   // 40 Danger
    {255, 149, 138, 255}, // 41 DangerL
    {163, 16, 0, 255},    // 42 DangerD
    {255, 53, 31, 13},    // 43 DangerA5
    {255, 53, 31, 51},    // 44 DangerA20
    {255, 53, 31, 77},    // 45 DangerA30
    {255, 53, 31, 128},   // 46 DangerA50
    {255, 53, 31, 204},   // 47 DangerA80
    {40, 238, 32, 255},   // 48 Success
    {155, 247, 151, 255}, // 49 SuccessL
    {18, 157, 12, 255},   // 50 SuccessD
    {40, 238, 32, 13},    // 51 SuccessA5
    {40, 238, 32, 51},    // 52 SuccessA20
    {40, 238, 32, 77},    // 53 SuccessA30
    {40, 238, 32, 128},   // 54 SuccessA50
    {40, 238, 32, 204},   // 55 SuccessA80
    {255, 255, 255, 51},  // 56 Border
    {255, 255, 255, 26},  // 57 BorderSoft
    {255, 255, 255, 77},  // 58 BorderHard
    {255, 255, 255, 153}, // 59 BorderSolid
    {182, 194, 221, 26},  // 60 Elevated
    {182, 194, 221, 13},  // 61 ElevatedSoft
    {182, 194, 221, 204}, // 62 ElevatedBorder
    {182, 194, 221, 255}, // 63 ElevatedBorderHard
    {0, 0, 0, 0},         // 64 Transparent
    {51, 51, 255, 255},   // 65 A
    {178, 178, 255, 255}, // 66 AL
    {32, 32, 172, 255},   // 67 AD
    {51, 51, 255, 13},    // 68 AA5
    {51, 51, 255, 51},    // 69 AA20
    {51, 51, 255, 77},    // 70 AA30
    {51, 51, 255, 128},   // 71 AA50
    {51, 51, 255, 204},   // 72 AA80
    {255, 255, 255, 255}, // 73 White
    {255, 255, 255, 13},  // 74 WhiteA5
    {255, 255, 255, 51},  // 75 WhiteA20
    {255, 255, 255, 77},  // 76 WhiteA30
    {255, 255, 255, 128}, // 77 WhiteA50
    {255, 255, 255, 204}, // 78 WhiteA80
    {13, 13, 13, 255},    // 79 BW05
    {26, 26, 26, 255},    // 80 BW10
    {64, 64, 64, 255},    // 81 BW25
    {128, 128, 128, 255}, // 82 BW50
    {191, 191, 191, 255}, // 83 BW75
    {229, 229, 229, 255}, // 84 BW90
    {0, 185, 253, 255},   // 85 Player1
    {253, 76, 0, 255},    // 86 Player2
    {253, 194, 0, 255},   // 87 Player3
    {147, 253, 0, 255},   // 88 Player4
    {0, 253, 164, 255},   // 89 Player5
    {253, 0, 189, 255},   // 90 Player6
    {140, 74, 255, 255},  // 91 Player7
    {255, 186, 118, 255}, // 92 Player8
};
// Colors are looked up with the enum value as the index, so there must be one row per ThemeColor.
// The rows 0 to 92 need ThemeColor::count to be 93, and a new enumerator without a row stops the
// build. Just the number is checked: two swapped rows still compile and give each other's color.
static_assert(std::size(kColors) == static_cast<size_t>(ThemeColor::count));

// Parallel to kColors: entry i names row i, so an insertion here needs the same insertion at the
// same place in kColors and in the enum. The sheets in this file write colors by these spellings,
// Text in the body rule and PrimaryL for the scrollbars, so look there too before renaming an
// entry.
constexpr const char* kColorNames[] = {
    "Background1",
    "Background2",
    "Background3",
    "BGOverlay",
    "ModalOverlay",
    "BGShadow",
    "BGShadow2",
    "Text",
    "TextActive",
    "TextDim",
    "TextInactive",
    "TextA5",
    "TextA20",
    "TextA30",
    "TextA50",
    "TextA80",
    "Primary",
    "PrimaryL",
    "PrimaryD",
    "PrimaryA5",
    "PrimaryA20",
    "PrimaryA30",
    "PrimaryA50",
    "PrimaryA80",
    "Secondary",
    "SecondaryL",
    "SecondaryD",
    "SecondaryA5",
    "SecondaryA20",
    "SecondaryA30",
    "SecondaryA50",
    "SecondaryA80",
    "Warning",
    "WarningL",
    "WarningD",
    "WarningA5",
    "WarningA20",
    "WarningA30",
    "WarningA50",
    "WarningA80",
    "Danger",
    "DangerL",
    "DangerD",
    "DangerA5",
    "DangerA20",
    "DangerA30",
    "DangerA50",
    "DangerA80",
    "Success",
    "SuccessL",
    "SuccessD",
    "SuccessA5",
    "SuccessA20",
    "SuccessA30",
    "SuccessA50",
    "SuccessA80",
    "Border",
    "BorderSoft",
    "BorderHard",
    "BorderSolid",
    "Elevated",
    "ElevatedSoft",
    "ElevatedBorder",
    "ElevatedBorderHard",
    "Transparent",
    "A",
    "AL",
    "AD",
    "AA5",
    "AA20",
    "AA30",
    "AA50",
    "AA80",
    "White",
    "WhiteA5",
    "WhiteA20",
    "WhiteA30",
    "WhiteA50",
    "WhiteA80",
    "BW05",
    "BW10",
    "BW25",
    "BW50",
    "BW75",
    "BW90",
    "Player1",
    "Player2",
    "Player3",
    "Player4",
    "Player5",
    "Player6",
    "Player7",
    "Player8",
};
// Ties the names to the colors, and through the assert on kColors to the enum. A forgotten comma
// between two names would join them into one string, and the lower count is caught here.
static_assert(std::size(kColorNames) == std::size(kColors));

constexpr ThemeTypographyPreset kTypography[] = {
    {68, 68, 4.76f, 700, 0}, {52, 52, 3.64f, 700, 0}, {36, 36, 2.52f, 700, 0}, {36, 36, 3.96f, 700, 0},
    {28, 28, 3.08f, 700, 0}, {20, 20, 2.8f, 700, 0},  {18, 18, 2.52f, 400, 0}, {20, 20, 0, 400, 0},
};
// A preset is fetched by enum value without a range check, so a table shorter than the enum would
// be read past its end; this turns that into a build error.
static_assert(std::size(kTypography) == static_cast<size_t>(ThemeTypography::count));

} // namespace

// Adjacent literals join into one string that opens with a line break and ends without one. The
// sliderbar opacity has three states: 0.1 at rest, 0.2 under the pointer, 0.3 while pressed. The
// hover rule excludes :active, so a bar that is both hovered and pressed matches just one of the
// two state rules, and the result does not hang on their order.
const char* const base_style_sheet_text =
    "\n"
    "*, *:before, *:after {\n"
    "  box-sizing: border-box;\n"
    "}\n"
    "div, p, h1 {\n"
    "  display: block;\n"
    "}\n"
    "em {\n"
    "  font-style: italic;\n"
    "}\n"
    "strong {\n"
    "  font-weight: bold;\n"
    "}\n"
    "select {\n"
    "  text-align: left;\n"
    "}\n"
    "p {\n"
    "  text-align: left;\n"
    "}\n"
    "input.text, input.password, select, textarea {\n"
    "  height: auto;\n"
    "}\n"
    "input.radio {\n"
    "  flex: 0;\n"
    "  width: 0dp;\n"
    "  nav-up: auto;\n"
    "  nav-right: auto;\n"
    "  nav-down: auto;\n"
    "  nav-left: auto;\n"
    "  tab-index: auto;\n"
    "  focus: auto;\n"
    "}\n"
    "input.checkbox {\n"
    "  width: 20dp;\n"
    "  height: 20dp;\n"
    "  nav-up: auto;\n"
    "  nav-right: auto;\n"
    "  nav-down: auto;\n"
    "  nav-left: auto;\n"
    "  tab-index: auto;\n"
    "  focus: auto;\n"
    "}\n"
    "scrollbarvertical, scrollbarhorizontal {\n"
    "  margin: 0;\n"
    "  border: 0;\n"
    "}\n"
    "scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {\n"
    "  background: PrimaryL;\n"
    "  opacity: 0.05;\n"
    "}\n"
    "scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {\n"
    "  border-radius: 5dp;\n"
    "  background: PrimaryL;\n"
    "  opacity: 0.1;\n"
    "}\n"
    "scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {\n"
    "  opacity: 0.2;\n"
    "}\n"
    "scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {\n"
    "  opacity: 0.3;\n"
    "}\n"
    "scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, "
    "scrollbarhorizontal sliderarrowinc {\n"
    "  width: 0;\n"
    "  height: 0;\n"
    "}\n"
    "scrollbarvertical {\n"
    "  width: 12dp;\n"
    "}\n"
    "scrollbarvertical slidertrack {\n"
    "  width: 12dp;\n"
    "}\n"
    "scrollbarvertical sliderbar {\n"
    "  width: 12dp;\n"
    "}\n"
    "scrollbarhorizontal {\n"
    "  height: 12dp;\n"
    "}\n"
    "scrollbarhorizontal slidertrack {\n"
    "  height: 12dp;\n"
    "}\n"
    "scrollbarhorizontal sliderbar {\n"
    "  height: 12dp;\n"
    "}";

// Points into the constant table, so the result stays valid for the whole run and must not be
// freed. The color has to be a real enumerator below count, as the index is used unchecked.
const ThemeRGBA* get_theme_color(ThemeColor color) { return &kColors[static_cast<size_t>(color)]; }

// The name is a literal with static lifetime; the range rule of get_theme_color holds here too.
const char* get_theme_color_name(ThemeColor color) { return kColorNames[static_cast<size_t>(color)]; }

const ThemeTypographyPreset* get_theme_typography(ThemeTypography typography) {
    return &kTypography[static_cast<size_t>(typography)];
}

namespace {

// Writes the body rule from the Body preset, then appends the fixed rules. A preset with size 20,
// line height 20, spacing 0, weight 400 and style 0 gives font-size: 20dp, letter-spacing: 0dp,
// line-height: 20dp, font-style: normal and font-weight: 400. It runs with g_body_sheet_lock held,
// so nothing it calls may ask for the body sheet again.
std::string build_body_style_sheet() {
    const ThemeTypographyPreset& body = *get_theme_typography(ThemeTypography::Body);
    std::string s = "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: ";
    // The cast writes 20 where std::to_string of a float would write 20.000000.
    s += std::to_string(static_cast<int>(body.font_size));
    s += "dp;\n  letter-spacing: ";
    // The cast cuts the fraction off instead of rounding: a spacing of 2.52 or 2.8 would be
    // written as 2dp.
    s += std::to_string(static_cast<int>(body.letter_spacing));
    s += "dp;\n  line-height: ";
    s += std::to_string(static_cast<int>(body.line_height));
    s += "dp;\n  font-style: ";
    s += body.font_style != 0 ? "italic" : "normal";
    s += ";\n  font-weight: ";
    s += std::to_string(body.font_weight);
    s += ";\n  font-family: \"";
    // The family is read at this moment and becomes plain text in the result, so a later change
    // shows up only in a sheet built after reset_body_style_sheet.
    s += get_primary_font_family();
    s += "\";\n}\n";
    s += "\n";
    // The one base rule that matches body, through the * selector, sets box-sizing, so nothing
    // appended here overrides the properties written above.
    s += base_style_sheet_text;
    return s;
}

std::mutex g_body_sheet_lock;
// Null until the first request and again after a reset. The string is const, so once built it can
// be read without the lock.
std::unique_ptr<const std::string> g_body_sheet;

} // namespace

// The returned reference outlives the lock and stays good until reset_body_style_sheet frees the
// string; a caller that may run across a reset needs its own copy.
const std::string& get_body_style_sheet() {
    // Built once: a later change of the primary family does not reach documents made before it.
    std::lock_guard lock(g_body_sheet_lock);
    // The test and the build share one lock, so two threads that ask first get one build and the
    // same string. If the build throws, the pointer stays null and the next call tries again.
    if (!g_body_sheet) g_body_sheet = std::make_unique<const std::string>(build_body_style_sheet());
    return *g_body_sheet;
}

// Frees the cached text, and the next get_body_style_sheet builds it with the family then in
// force. A sheet that load_base_style_sheet parsed from the old text keeps its rules until that
// function is called again.
void reset_body_style_sheet() {
    std::lock_guard lock(g_body_sheet_lock);
    g_body_sheet.reset();
}

} // namespace quarnui
