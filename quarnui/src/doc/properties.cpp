// The property table: every property's initial value, inheritance, parsers, accepted units and
// change class. It is the only registry of properties: adding one means adding a row here.
#include <quarndoc/properties.h>

#include <cstring>
#include <deque>
#include <unordered_map>

namespace quarndoc {

namespace {

// Describes the style properties as data and answers lookups on them. Table builds one array of
// definitions on first use, indexed by property id; each row goes through Builder::Add for the
// fixed facts and Parser for the accepted syntax. Names come from the QUARNDOC_PROPERTIES list,
// which serves both directions of the name lookup. Separately, a pool of interned strings gives
// equal texts the same index for the life of the program.
constexpr uint32_t U(Unit u) { return 1u << unsigned(u); }

// A keyword's value is its place in the list: "static" is 0, "relative" 1, "absolute" 2.
// Reordering a list or inserting into it changes the values that the rest of the program compares
// with.
ParameterMap Keywords(std::initializer_list<const char*> names) {
    ParameterMap map;
    int index = 0;
    for (const char* n : names) map.emplace_back(n, index++);
    return map;
}

struct Builder {
    std::array<PropertyDefinition, kNumProperties> table;

    // Returns the slot in the table so that the caller can add parsers and units to it. The
    // reference points into this Builder and must not outlive it.
    PropertyDefinition& Add(PropertyId id, bool inherited, ChangeClass change, Property initial) {
        PropertyDefinition& d = table[size_t(id)];
        d.id = id;
        d.name = GetPropertyName(id);
        d.inherited = inherited;
        d.change = change;
        d.initial = std::move(initial);
        return d;
    }
};

// Appends a parser and adds the units it can produce. Calls on one row set the order in which
// parsers are tried. A name other than these six adds no units, so such a row has to set
// accepted_units itself.
PropertyDefinition& Parser(PropertyDefinition& d, const char* name, ParameterMap keywords = {}) {
    d.parsers.emplace_back(name, std::move(keywords));
    if (!std::strcmp(name, "keyword")) d.accepted_units |= U(Unit::KEYWORD);
    if (!std::strcmp(name, "number")) d.accepted_units |= U(Unit::NUMBER);
    if (!std::strcmp(name, "length")) d.accepted_units |= U(Unit::PX) | U(Unit::DP);
    if (!std::strcmp(name, "length_percent")) d.accepted_units |= U(Unit::PX) | U(Unit::DP) | U(Unit::PERCENT);
    if (!std::strcmp(name, "color")) d.accepted_units |= U(Unit::COLOUR);
    if (!std::strcmp(name, "string")) d.accepted_units |= U(Unit::STRING);
    return d;
}

Property Kw(int index) { return Property(index, Unit::KEYWORD); }
Property Px(float v) { return Property(v, Unit::PX); }
Property Num(float v) { return Property(v, Unit::NUMBER); }
Property Col(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return Property(Colourb{r, g, b, a}, Unit::COLOUR); }

const std::array<PropertyDefinition, kNumProperties>& Table() {
    // Built once, on the first call, and constant from then on, so pointers to its entries stay
    // valid.
    static const std::array<PropertyDefinition, kNumProperties> table = [] {
        Builder b;
        using P = PropertyId;
        using C = ChangeClass;
        auto keyword = [&](P id, bool inherited, C change, int initial, std::initializer_list<const char*> kws) {
            Parser(b.Add(id, inherited, change, Kw(initial)), "keyword", Keywords(kws));
        };
        // Keywords gives "auto" the value 0, and the initial value is Style::kAuto; the two must
        // agree for a written "auto" to equal the initial one.
        auto auto_length = [&](P id, C change) {
            auto& d = b.Add(id, false, change, Kw(Style::kAuto));
            Parser(d, "keyword", Keywords({"auto"}));
            Parser(d, "length_percent");
        };
        // The parser name decides about percentages: paddings and gaps pass "length_percent",
        // border widths and radii "length".
        auto length = [&](P id, C change, const char* parser) { Parser(b.Add(id, false, change, Px(0)), parser); };

        keyword(P::Visibility, true, C::Paint, 0, {"visible", "hidden"});
        keyword(P::Position, false, C::Layout, 0, {"static", "relative", "absolute", "fixed"});
        // Insets: the change class of a relative box; the resolver raises it to layout for an
        // absolute box and drops it for a static one.
        for (P id : {P::Left, P::Top, P::Right, P::Bottom}) auto_length(id, C::Position);
        for (P id : {P::Width, P::Height}) auto_length(id, C::Layout);
        // auto: a flex item's automatic minimum size, 0 for every other box.
        for (P id : {P::MinWidth, P::MinHeight}) auto_length(id, C::Layout);
        for (P id : {P::MaxWidth, P::MaxHeight}) {
            // As with auto, the value of the one keyword has to agree with Style::kNone.
            auto& d = b.Add(id, false, C::Layout, Kw(Style::kNone));
            Parser(d, "keyword", Keywords({"none"}));
            Parser(d, "length_percent");
        }
        for (P id : {P::PaddingTop, P::PaddingRight, P::PaddingBottom, P::PaddingLeft})
            length(id, C::Layout, "length_percent");
        for (P id : {P::MarginTop, P::MarginRight, P::MarginBottom, P::MarginLeft}) {
            // Margins start at 0px, not auto, though auto is accepted; layout treats the two
            // differently when it places a box.
            auto& d = b.Add(id, false, C::Layout, Px(0));
            Parser(d, "keyword", Keywords({"auto"}));
            Parser(d, "length_percent");
        }
        for (P id : {P::BorderTopWidth, P::BorderRightWidth, P::BorderBottomWidth, P::BorderLeftWidth})
            length(id, C::Layout, "length");
        for (P id : {P::BorderTopColor, P::BorderRightColor, P::BorderBottomColor, P::BorderLeftColor})
            Parser(b.Add(id, false, C::Paint, Col(0, 0, 0, 255)), "color");
        for (P id :
             {P::BorderTopLeftRadius, P::BorderTopRightRadius, P::BorderBottomRightRadius, P::BorderBottomLeftRadius})
            length(id, C::Paint, "length");
        Parser(b.Add(P::BackgroundColor, false, C::Paint, Col(0, 0, 0, 0)), "color");
        Parser(b.Add(P::Color, true, C::Paint, Col(255, 255, 255, 255)), "color");
        Parser(b.Add(P::ImageColor, false, C::Paint, Col(255, 255, 255, 255)), "color");
        Parser(b.Add(P::Opacity, false, C::Paint, Num(1)), "number");
        Parser(b.Add(P::Cursor, true, C::Paint, Property(String(), Unit::STRING)), "string");
        // The initial value is an enumerator cast to int, so this list must keep the order of
        // Style::Display. The same holds for align-items below.
        keyword(P::Display, false, C::Layout, int(Style::Display::Inline),
                {"none", "block", "inline", "inline-block", "flow-root", "flex", "inline-flex", "table", "inline-table",
                 "table-row", "table-row-group", "table-column", "table-column-group", "table-cell"});
        keyword(P::BoxSizing, false, C::Layout, 0, {"content-box", "border-box"});
        for (P id : {P::Overflow_X, P::Overflow_Y})
            keyword(id, false, C::Layout, 0, {"visible", "hidden", "auto", "scroll"});
        Parser(b.Add(P::FlexGrow, false, C::Layout, Num(0)), "number");
        Parser(b.Add(P::FlexShrink, false, C::Layout, Num(1)), "number");
        auto_length(P::FlexBasis, C::Layout);
        keyword(P::FlexDirection, false, C::Layout, 0, {"row", "row-reverse", "column", "column-reverse"});
        keyword(P::JustifyContent, false, C::Layout, 0,
                {"flex-start", "flex-end", "center", "space-between", "space-around", "space-evenly"});
        keyword(P::AlignItems, false, C::Layout, int(Style::AlignItems::Stretch),
                {"flex-start", "flex-end", "center", "baseline", "stretch"});
        for (P id : {P::RowGap, P::ColumnGap}) length(id, C::Layout, "length_percent");
        {
            // A family name without a unit is taken as well: the UI's setter stores it so.
            auto& d = b.Add(P::FontFamily, true, C::Layout, Property(String(), Unit::STRING));
            Parser(d, "string");
            d.accepted_units |= U(Unit::UNKNOWN);
        }
        {
            auto& d = b.Add(P::FontSize, true, C::Layout, Px(12));
            Parser(d, "length");
        }
        keyword(P::FontStyle, true, C::Layout, 0, {"normal", "italic"});
        {
            // The keyword's value is the weight itself.
            auto& d = b.Add(P::FontWeight, true, C::Layout, Kw(400));
            // The pairs are written out because the position would be the wrong value here. "bold"
            // and "700" both give 700, while "450" matches no entry and is refused, as no number
            // parser is listed.
            ParameterMap weights{{"normal", 400}, {"bold", 700}};
            for (int w = 100; w <= 900; w += 100) weights.emplace_back(std::to_string(w), w);
            Parser(d, "keyword", std::move(weights));
        }
        {
            auto& d = b.Add(P::LetterSpacing, true, C::Layout, Px(0));
            // "normal" is stored as keyword 0, which differs in unit from the initial 0px.
            Parser(d, "keyword", ParameterMap{{"normal", 0}});
            Parser(d, "length");
        }
        {
            // A bare number multiplies the font size.
            auto& d = b.Add(P::LineHeight, true, C::Layout, Num(1.2f));
            // Length comes before number: "20px" is a length, "1.5" is refused there and becomes a
            // factor, and a bare "0" is taken as 0px. "normal" is keyword 0, whereas the initial
            // value is the factor 1.2.
            Parser(d, "keyword", ParameterMap{{"normal", 0}});
            Parser(d, "length");
            Parser(d, "number");
        }
        keyword(P::TextAlign, true, C::Layout, 0, {"left", "right", "center", "justify"});
        keyword(P::TextTransform, true, C::Layout, 0, {"none", "capitalize", "uppercase", "lowercase"});
        keyword(P::WhiteSpace, true, C::Layout, 0, {"normal", "pre", "nowrap", "pre-wrap", "pre-line"});
        {
            // Set by code only; sheets cannot hold transforms.
            auto& d = b.Add(P::Transform, false, C::Transform, Kw(0));
            Parser(d, "keyword", Keywords({"none"}));
            // No parser produces this unit, so it is added by hand for values set from code.
            d.accepted_units |= U(Unit::TRANSFORM);
        }
        // The initial 1 is the place of "auto" in the list; the same goes for focus.
        keyword(P::PointerEvents, true, C::Paint, 1, {"none", "auto"});
        keyword(P::Drag, false, C::None, 0, {"none", "drag", "drag-drop", "block", "clone"});
        keyword(P::TabIndex, false, C::None, 0, {"none", "auto"});
        keyword(P::Focus, true, C::None, 1, {"none", "auto"});
        for (P id : {P::NavUp, P::NavRight, P::NavDown, P::NavLeft}) {
            auto& d = b.Add(id, false, C::None, Kw(0));
            // The keywords must come before the string parser, which accepts whatever reaches it;
            // text other than these four is kept as a string.
            Parser(d, "keyword", Keywords({"none", "auto", "horizontal", "vertical"}));
            Parser(d, "string");
        }
        return b.table;
    }();
    return table;
}

// The empty first entry shifts the names by one, so that a property's id is also its index here.
const char* const kNames[] = {"",
#define QUARNDOC_NAME(id, name) name,
                              QUARNDOC_PROPERTIES(QUARNDOC_NAME)
#undef QUARNDOC_NAME
};

struct StringPool {
    // A deque, because adding at the end does not move the strings already there and the keys of
    // index are views into them. In a vector, growth would leave those views dangling. It must
    // also be declared before index, whose first key reads it.
    std::deque<String> strings{String()};
    std::unordered_map<std::string_view, uint32_t> index{{std::string_view(strings.front()), 0}};
};

StringPool& Pool() {
    static StringPool pool;
    return pool;
}

} // namespace

const PropertyDefinition* GetPropertyDefinition(PropertyId id) {
    // Invalid and ids past the end have no definition, so callers have to check for null.
    if (id == PropertyId::Invalid || size_t(id) >= kNumProperties) return nullptr;
    return &Table()[size_t(id)];
}

PropertyId GetPropertyId(std::string_view name) {
    static const std::unordered_map<std::string_view, PropertyId> ids = [] {
        std::unordered_map<std::string_view, PropertyId> m;
        // Starts at 1 to leave out the empty name, so "" gives Invalid. The keys are views of
        // string literals and need no storage.
        for (size_t i = 1; i < kNumProperties; ++i) m.emplace(kNames[i], PropertyId(i));
        return m;
    }();
    auto it = ids.find(name);
    return it == ids.end() ? PropertyId::Invalid : it->second;
}

const char* GetPropertyName(PropertyId id) { return size_t(id) < kNumProperties ? kNames[size_t(id)] : ""; }

bool operator==(const ComputedValue& a, const ComputedValue& b) {
    // Values in different units are never equal, even 0px and 0dp; the switch can then rely on
    // both sides using the same member.
    if (a.unit != b.unit) return false;
    switch (a.unit) {
    case Unit::COLOUR: return a.colour == b.colour;
    case Unit::KEYWORD: return a.keyword == b.keyword;
    case Unit::STRING: return a.string == b.string;
    case Unit::TRANSFORM: return true; // compared through ComputedValues::transform()
    default: return a.number == b.number;
    }
}

// Equal texts give the same index, so indices can be compared in place of the strings. Entries are
// never removed, and index 0 is the empty string from the start.
uint32_t InternString(std::string_view s) {
    StringPool& pool = Pool();
    auto it = pool.index.find(s);
    if (it != pool.index.end()) return it->second;
    pool.strings.emplace_back(s);
    uint32_t index = uint32_t(pool.strings.size() - 1);
    // The key must view the pooled copy, not s, whose characters belong to the caller and may be
    // gone after the call.
    pool.index.emplace(std::string_view(pool.strings.back()), index);
    return index;
}

const String& GetInternedString(uint32_t index) {
    StringPool& pool = Pool();
    // An index past the end gives the empty string. The reference stays valid when more strings
    // are added.
    return index < pool.strings.size() ? pool.strings[index] : pool.strings.front();
}

} // namespace quarndoc
