// Property parsers, their registry, and style-sheet containers.
#pragma once

#include <quarndoc/properties.h>
#include <quarndoc/types.h>

#include <memory>

namespace quarndoc {

class PropertyParser {
public:
    virtual ~PropertyParser() = default;
    // Parses one value text. On success fills the property and returns true.
    virtual bool ParseValue(Property& property, const String& value, const ParameterMap& parameters) const = 0;
};

// Reads the hexadecimal (#rgb, #rgba, #rrggbb, #rrggbbaa) and functional (rgb(), rgba()) colour
// forms. Colour parsers that add names of their own use it for everything else.
bool ParseColourForm(std::string_view text, Colourb& out);

// The value of one hexadecimal digit of either case, or -1 for any other character.
int HexDigit(char c);

// The registry of parsers, by name ("keyword", "number", "length", "length_percent", "color",
// "string"). Property definitions refer to a parser by name, so registering a new parser under a
// name that is in use changes how every property of that kind is read from sheets.
class StyleSheetSpecification {
public:
    static void RegisterParser(const String& name, std::unique_ptr<PropertyParser> parser);
    static PropertyParser* GetParser(const String& name);
    // Parses a declaration value for one property, trying its parsers in order.
    static bool ParsePropertyValue(PropertyId id, const String& value, Property& out);
};

struct StyleRule;

// An ordered list of rules. Rules later in the list win at equal specificity.
class StyleSheetContainer {
public:
    StyleSheetContainer() = default;

    // Appends the other container's rules after this one's.
    void MergeStyleSheetContainer(const StyleSheetContainer& other);
    // A new container holding this container's rules, then the other's.
    std::shared_ptr<StyleSheetContainer> CombineStyleSheetContainer(const StyleSheetContainer& other) const;

    size_t GetNumRules() const { return rules_.size(); }
    // True when some rule tests a class, an attribute, an id or a pseudo-class of an ancestor, so
    // that a state change must re-match the element's descendants too.
    bool DependsOnAncestorState() const { return ancestor_state_; }

    const std::vector<std::shared_ptr<const StyleRule>>& GetRules() const { return rules_; }
    void AddRule(std::shared_ptr<const StyleRule> rule);

private:
    std::vector<std::shared_ptr<const StyleRule>> rules_;
    bool ancestor_state_ = false;
};

// Parses sheet text. Every problem is logged once as a warning "source:line: ..." and skipped;
// the rest of the text is still read.
std::shared_ptr<StyleSheetContainer> ParseStyleSheet(std::string_view text, const String& source_url);

} // namespace quarndoc
