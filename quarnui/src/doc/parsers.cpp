// The built-in property parsers and the parser registry.
#include "internal.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace quarndoc {

namespace {

// Turns the text of a property into a typed Property through parsers registered by name.
// ParsePropertyValue looks up the property's definition and tries its parsers in order until one
// accepts the text. The parsers live in Lib().parsers, which the lookup and registration functions
// fill with the built-in ones when they find it empty. The built-in parsers trim the text first
// and write the result only on success, so a refused value leaves the property as it was for the
// next parser.
String Lower(std::string_view s) {
    String out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// A whole-text float; false when anything but the number is left.
bool ParseFloat(std::string_view s, float& out) {
    if (s.empty()) return false;
    // from_chars does not take a leading '+', so it is removed by hand.
    if (s.front() == '+') s.remove_prefix(1);
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    // The end check refuses "12abc", and isfinite refuses "inf" and "nan", which from_chars
    // accepts.
    return ec == std::errc() && ptr == s.data() + s.size() && std::isfinite(out);
}

// Compares in lower case, so the names in the parameter map must be lower case to match. The value
// stored is the number paired with the name, not its place in the map.
class KeywordParser final : public PropertyParser {
public:
    bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const override {
        String key = Lower(Trim(value));
        for (const auto& [name, index] : parameters) {
            if (name == key) {
                property = Property(index, Unit::KEYWORD);
                return true;
            }
        }
        return false;
    }
};

class NumberParser final : public PropertyParser {
public:
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        float v;
        if (!ParseFloat(Trim(value), v)) return false;
        property = Property(v, Unit::NUMBER);
        return true;
    }
};

// px, dp and a bare 0; with percentages when allowed.
class LengthParser final : public PropertyParser {
public:
    // With percent false, a value ending in '%' is refused, which is the only difference between
    // "length" and "length_percent".
    explicit LengthParser(bool percent) : percent_(percent) {}
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        std::string_view s = Trim(value);
        struct Suffix {
            const char* text;
            Unit unit;
        };
        static const Suffix suffixes[] = {{"px", Unit::PX}, {"dp", Unit::DP}, {"%", Unit::PERCENT}};
        for (const Suffix& suffix : suffixes) {
            std::string_view sx = suffix.text;
            // The text must be longer than the suffix, so a lone "px" is no length. For "12PX" the
            // suffix matches in lower case and "12" is left for the number; "12 px" fails because
            // of the space.
            if (s.size() > sx.size() && Lower(s.substr(s.size() - sx.size())) == sx) {
                if (suffix.unit == Unit::PERCENT && !percent_) return false;
                float v;
                if (!ParseFloat(s.substr(0, s.size() - sx.size()), v)) return false;
                property = Property(v, suffix.unit);
                return true;
            }
        }
        float v;
        // A number without a unit passes only when it is zero. "1.5" is refused here, which lets a
        // property that also lists the number parser take it there.
        if (ParseFloat(s, v) && v == 0.0f) {
            property = Property(0.0f, Unit::PX);
            return true;
        }
        return false;
    }

private:
    bool percent_;
};

// Quoted or bare text.
class StringParser final : public PropertyParser {
public:
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        std::string_view s = Trim(value);
        // The size check keeps a single quote character from counting as both ends. Quotes that do
        // not pair up stay part of the text.
        if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
            s = s.substr(1, s.size() - 2);
        // This parser accepts whatever it is given, even empty text, so a property that combines
        // it with others must list it last.
        property = Property(String(s), Unit::STRING);
        return true;
    }
};

struct NamedColour {
    const char* name;
    Colourb colour;
};

// Names are looked up in lower case and must be written so here.
const NamedColour kCssColours[] = {
    {"black", {0, 0, 0, 255}},       {"silver", {192, 192, 192, 255}},     {"gray", {128, 128, 128, 255}},
    {"grey", {128, 128, 128, 255}},  {"white", {255, 255, 255, 255}},      {"maroon", {128, 0, 0, 255}},
    {"red", {255, 0, 0, 255}},       {"orange", {255, 165, 0, 255}},       {"purple", {128, 0, 128, 255}},
    {"fuchsia", {255, 0, 255, 255}}, {"green", {0, 128, 0, 255}},          {"lime", {0, 255, 0, 255}},
    {"olive", {128, 128, 0, 255}},   {"yellow", {255, 255, 0, 255}},       {"navy", {0, 0, 128, 255}},
    {"blue", {0, 0, 255, 255}},      {"teal", {0, 128, 128, 255}},         {"aqua", {0, 255, 255, 255}},
    {"transparent", {0, 0, 0, 0}},   {"whitesmoke", {245, 245, 245, 255}},
};

class ColourParser final : public PropertyParser {
public:
    bool ParseValue(Property& property, const String& value, const ParameterMap&) const override {
        std::string_view s = Trim(value);
        Colourb c;
        // The '#' and rgb forms come first; text they refuse, such as "#12", is then looked up as
        // a name and fails there.
        if (!ParseColourForm(s, c)) {
            String key = Lower(s);
            auto it = std::find_if(std::begin(kCssColours), std::end(kCssColours),
                                   [&](const NamedColour& n) { return key == n.name; });
            if (it == std::end(kCssColours)) return false;
            c = it->colour;
        }
        property = Property(c, Unit::COLOUR);
        return true;
    }
};

// A leading integer ("12abc" gives 12, no digits give 0).
int LeadingInt(std::string_view s) {
    // Starts at 0 because from_chars leaves out alone when it finds no digits or the number does
    // not fit an int.
    int out = 0;
    std::from_chars(s.data(), s.data() + s.size(), out);
    return out;
}

float LeadingFloat(std::string_view s) {
    float out = 0;
    std::from_chars(s.data(), s.data() + s.size(), out);
    return out;
}

} // namespace

// Gives 0 to 15, or -1 for a character that is not a hex digit; ParseColourForm relies on the
// negative value to refuse the text.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Reads "#rgb", "#rgba", "#rrggbb", "#rrggbbaa", "rgb(...)" and "rgba(...)". The text must already
// be trimmed, colour names are left to the caller, and out is written only on success.
bool ParseColourForm(std::string_view s, Colourb& out) {
    if (s.empty()) return false;
    if (s.front() == '#') {
        size_t n = s.size();
        // The lengths include the '#', so 3, 4, 6 or 8 digits are allowed and the eight slots
        // below are enough.
        if (n != 4 && n != 5 && n != 7 && n != 9) return false;
        int digits[8];
        for (size_t i = 1; i < n; ++i)
            if ((digits[i - 1] = HexDigit(s[i])) < 0) return false;
        // Alpha starts opaque and is overwritten only by the forms with 4 or 8 digits.
        uint8_t ch[4] = {0, 0, 0, 255};
        if (n <= 5) {
            // One digit stands for a doubled pair, and d * 17 equals d * 16 + d: "#f80" gives 255,
            // 136, 0.
            for (size_t i = 0; i + 1 < n; ++i) ch[i] = uint8_t(digits[i] * 17);
        } else {
            for (size_t i = 0; i * 2 + 1 < n; ++i) ch[i] = uint8_t(digits[i * 2] * 16 + digits[i * 2 + 1]);
        }
        out = Colourb{ch[0], ch[1], ch[2], ch[3]};
        return true;
    }
    if (s.size() >= 3 && Lower(s.substr(0, 3)) == "rgb") {
        size_t open = s.find('(');
        if (open == std::string_view::npos) return false;
        size_t close = s.find(')', open);
        // Without a ')' the arguments run to the end of the text.
        std::string_view args =
            s.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1);
        std::vector<std::string_view> entries;
        while (true) {
            size_t comma = args.find(',');
            // At the last entry comma is npos, and substr then takes all that is left. An empty
            // entry is kept and counts, and later reads as 0.
            entries.push_back(Trim(args.substr(0, comma)));
            if (comma == std::string_view::npos) break;
            args.remove_prefix(comma + 1);
        }
        bool has_alpha = s.size() > 3 && std::tolower(static_cast<unsigned char>(s[3])) == 'a';
        if (has_alpha ? entries.size() != 4 : entries.size() != 3) return false;
        // Scales 0 to 100 percent to 0 to 255 and cuts off the fraction: "50%" gives 127.5 and so
        // 127.
        auto percent = [](std::string_view e) { return int(LeadingFloat(e.substr(0, e.size() - 1)) * 2.55f); };
        uint8_t ch[4];
        for (int i = 0; i < 3; ++i) {
            std::string_view e = entries[i];
            int v = !e.empty() && e.back() == '%' ? percent(e) : LeadingInt(e);
            // Clamped before narrowing, so 300 becomes 255 and -5 becomes 0 instead of wrapping
            // round.
            ch[i] = uint8_t(std::clamp(v, 0, 255));
        }
        ch[3] = 255;
        if (has_alpha) {
            std::string_view e = entries[3];
            // A plain alpha is a fraction, unlike the colour channels: 0.5 gives 127, and 1 gives
            // 255.
            int v = !e.empty() && e.back() == '%' ? percent(e) : int(LeadingFloat(e) * 255.0f);
            ch[3] = uint8_t(std::clamp(v, 0, 255));
        }
        out = Colourb{ch[0], ch[1], ch[2], ch[3]};
        return true;
    }
    return false;
}

// These names are the ones the property table uses in its rows; a renamed parser would no longer
// be found by ParsePropertyValue.
void RegisterDefaultParsers() {
    auto& parsers = Lib().parsers;
    parsers["keyword"] = std::make_unique<KeywordParser>();
    parsers["number"] = std::make_unique<NumberParser>();
    parsers["length"] = std::make_unique<LengthParser>(false);
    parsers["length_percent"] = std::make_unique<LengthParser>(true);
    parsers["string"] = std::make_unique<StringParser>();
    parsers["color"] = std::make_unique<ColourParser>();
}

void StyleSheetSpecification::RegisterParser(const String& name, std::unique_ptr<PropertyParser> parser) {
    // The defaults must go in first. Otherwise a custom parser would make the map non-empty and
    // the built-in ones would never be added. It also lets a custom parser replace a built-in one
    // of the same name.
    if (Lib().parsers.empty()) RegisterDefaultParsers();
    if (parser) Lib().parsers[name] = std::move(parser);
}

// The registry keeps ownership; the pointer is good until a parser registered under the same name
// replaces this one. An unknown name gives null.
PropertyParser* StyleSheetSpecification::GetParser(const String& name) {
    if (Lib().parsers.empty()) RegisterDefaultParsers();
    auto it = Lib().parsers.find(name);
    return it == Lib().parsers.end() ? nullptr : it->second.get();
}

// The first parser to accept the text wins, so the order in the definition matters. A name with no
// registered parser is passed over, and an unknown property gives false.
bool StyleSheetSpecification::ParsePropertyValue(PropertyId id, const String& value, Property& out) {
    const PropertyDefinition* def = GetPropertyDefinition(id);
    if (!def) return false;
    for (const auto& [name, keywords] : def->parsers) {
        PropertyParser* parser = GetParser(name);
        if (parser && parser->ParseValue(out, value, keywords)) return true;
    }
    return false;
}

} // namespace quarndoc
