// The colour element and the colour parser with theme names.
#include "quarnui/color.h"

#include "quarnui/element.h"
#include "quarnui/theme.h"

#include <quarndoc/factory.h>
#include <quarndoc/style_sheet.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <unordered_map>

namespace quarnui {

namespace {

// Turns colour text from style sheets into colour values, and gives one tag accent attributes that
// colour it from the theme. The parser looks at how the text starts: '#' goes to the hex reader,
// "rgb" to the function reader, and the rest to a name table shared by the whole process.
// Constructing a parser refills that table from the theme, so the theme's colours must be in place
// before install_color_property_parser runs. The instancer is registered by address and therefore
// has static storage.
quarndoc::ElementInstancerGeneric<ElementColor> g_color_instancer;

// The table is built on first use, and a second parser refills this same one instead of holding
// its own.
std::unordered_map<std::string, quarndoc::Colourb>& color_names() {
    static std::unordered_map<std::string, quarndoc::Colourb> names;
    return names;
}

// Changes ASCII letters only, whatever the locale. Theme names pass through it when stored and
// values when looked up, which makes names match in any case.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// The caller has already seen the '#', which counts in the length. On false, out is untouched.
bool parse_hex(std::string_view text, quarndoc::Colourb& out) {
    const size_t n = text.size();
    if (n != 4 && n != 5 && n != 7 && n != 9) return false;
    const bool short_form = n <= 5;
    // "#1af" has length 4 and gives 3 channels; "#11aaff80" has length 9 and gives 4.
    const size_t channels = short_form ? n - 1 : (n - 1) / 2;
    // Alpha starts at 255 and stays there when the text has only three channels.
    uint8_t values[4] = {0, 0, 0, 255};
    for (size_t i = 0; i < channels; ++i) {
        int v;
        if (short_form) {
            const int d = quarndoc::HexDigit(text[1 + i]);
            if (d < 0) return false;
            // Times 17 repeats the digit: 'a' gives 10 * 17 = 170, the same as "aa".
            v = d * 17;
        } else {
            const int hi = quarndoc::HexDigit(text[1 + 2 * i]);
            const int lo = quarndoc::HexDigit(text[2 + 2 * i]);
            if (hi < 0 || lo < 0) return false;
            v = hi * 16 + lo;
        }
        values[i] = static_cast<uint8_t>(v);
    }
    out = quarndoc::Colourb{values[0], values[1], values[2], values[3]};
    return true;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return std::string(s.substr(b, e - b));
}

// The clamp comes before the narrowing; without it 300 would wrap to 44 instead of stopping at
// 255.
uint8_t clamp_channel(long v) { return static_cast<uint8_t>(std::clamp(v, 0L, 255L)); }

// "N%" is N × 2.55 in single precision, truncated.
bool percent(const std::string& entry, long& out) {
    if (entry.empty() || entry.back() != '%') return false;
    const float n = std::strtof(entry.substr(0, entry.size() - 1).c_str(), nullptr);
    // "50%" gives 127.
    out = static_cast<long>(n * 2.55f);
    return true;
}

bool parse_rgb(std::string_view text, quarndoc::Colourb& out) {
    const size_t open = text.find('(');
    if (open == std::string_view::npos) return false;
    const size_t close = text.find(')', open + 1);
    // A missing ')' is accepted: the arguments then run to the end of the text.
    std::string_view args =
        text.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    std::vector<std::string> entries;
    size_t start = 0;
    for (;;) {
        const size_t comma = args.find(',', start);
        // Blanks around an entry are dropped, and empty entries are kept so that the count check
        // below sees them.
        entries.push_back(
            trim(args.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    const bool rgba = text.size() > 3 && text[3] == 'a';
    if (rgba) {
        if (entries.size() != 4) return false;
    } else {
        if (entries.size() != 3) return false;
        // The added alpha goes through the same scaling as a written one: 255 * 255 = 65025, which
        // the clamp brings back to 255.
        entries.emplace_back("255");
    }
    long channels[4];
    for (int i = 0; i < 3; ++i) {
        if (!percent(entries[i], channels[i])) channels[i] = std::atol(entries[i].c_str());
    }
    if (!percent(entries[3], channels[3])) {
        // Alpha is a fraction, unlike the other channels: "0.5" gives 127.5, cut to 127.
        channels[3] = static_cast<long>(std::strtof(entries[3].c_str(), nullptr) * 255.0f);
    }
    out = quarndoc::Colourb{clamp_channel(channels[0]), clamp_channel(channels[1]), clamp_channel(channels[2]),
                            clamp_channel(channels[3])};
    return true;
}

} // namespace

ElementColor::ElementColor(const quarndoc::String& tag) : quarndoc::Element(tag) {
    SetProperty(quarndoc::PropertyId::Display,
                quarndoc::Property(int(quarndoc::Style::Display::Inline), quarndoc::Unit::KEYWORD));
}

ElementColor::~ElementColor() = default;

void ElementColor::OnAttributeChange(const quarndoc::ElementAttributes& changed_attributes) {
    quarndoc::Element::OnAttributeChange(changed_attributes);
    static constexpr std::pair<const char*, ThemeColor> kAccents[] = {
        {"primary", ThemeColor::Primary}, {"secondary", ThemeColor::Secondary}, {"warning", ThemeColor::Warning},
        {"danger", ThemeColor::Danger},   {"success", ThemeColor::Success},
    };
    for (const auto& [name, value] : changed_attributes) {
        for (const auto& [accent, color] : kAccents) {
            // Only the attribute's name picks the colour; its value is not read.
            if (name != accent) continue;
            // A wrapper sets the colour on this element and leaves it in place.
            quarnui::Element wrapper(ResourceId{0}, this);
            wrapper.set_color(color, -1);
        }
    }
}

PropertyParserColorHack::PropertyParserColorHack() {
    auto& names = color_names();
    names.clear();
    const std::pair<const char*, quarndoc::Colourb> css[] = {
        {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}},     {"gray", {128, 128, 128, 255}},
        {"grey", {128, 128, 128, 255}},  {"white", {255, 255, 255, 255}},      {"maroon", {128, 0, 0, 255}},
        {"red", {255, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},       {"purple", {128, 0, 128, 255}},
        {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},          {"lime", {0, 255, 0, 255}},
        {"olive", {128, 128, 0, 255}},   {"yellow", {255, 255, 0, 255}},       {"navy", {0, 0, 128, 255}},
        {"blue", {0, 0, 255, 255}},      {"teal", {0, 128, 128, 255}},         {"aqua", {0, 255, 255, 255}},
        {"transparent", {0, 0, 0, 0}},   {"whitesmoke", {245, 245, 245, 255}},
    };
    for (const auto& [name, colour] : css) names[name] = colour;
    for (uint32_t i = 0; i < static_cast<uint32_t>(ThemeColor::count); ++i) {
        const ThemeRGBA& c = *get_theme_color(ThemeColor(i));
        // Theme names are written after the CSS ones, so a theme colour with the same name
        // replaces the CSS colour. The values are copies: a later theme change shows only once
        // another parser is constructed.
        names[lower(get_theme_color_name(ThemeColor(i)))] = quarndoc::Colourb{c.r, c.g, c.b, c.a};
    }
}

bool PropertyParserColorHack::ParseValue(quarndoc::Property& property, const quarndoc::String& value,
                                         const quarndoc::ParameterMap&) const {
    if (value.empty()) return false;
    quarndoc::Colourb colour;
    bool ok;
    if (value[0] == '#') {
        ok = parse_hex(value, colour);
    } else if (value.compare(0, 3, "rgb") == 0) {
        ok = parse_rgb(value, colour);
    } else {
        const auto& names = color_names();
        auto it = names.find(lower(value));
        ok = it != names.end();
        if (ok) colour = it->second;
    }
    if (!ok) return false;
    // The property is written only after a successful parse, so a failed one leaves it as it was.
    property.value = colour;
    property.unit = quarndoc::Unit::COLOUR;
    return true;
}

void register_color_element() { quarndoc::Factory::RegisterElementInstancer("quarn-color", &g_color_instancer); }

void install_color_property_parser() {
    quarndoc::StyleSheetSpecification::RegisterParser("color", std::make_unique<PropertyParserColorHack>());
}

} // namespace quarnui
