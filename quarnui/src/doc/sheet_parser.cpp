// Style-sheet text to rules: selectors, declarations and shorthands. The parser never stops on
// bad input: each problem is one warning naming the source and line, and it goes on after it.
#include "internal.h"

#include <quarndoc/core.h>

#include <cctype>

namespace quarndoc {

namespace {

// The cast matters: the cctype functions are undefined for negative values, which a plain char
// holding a UTF-8 byte can have.
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// The result is a view into the caller's text, not a copy. ParseDeclarations relies on this to
// work out where a declaration stands in the source.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
    return s;
}

String Lower(std::string_view s) {
    String out(s);
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Splits at a separator outside quotes and parentheses; the separator ' ' means any whitespace.
std::vector<std::string_view> Split(std::string_view s, char separator) {
    // The parts are trimmed views into `s` and live no longer than its text. Splitting "rgb(1, 2,
    // 3) 4px" at ' ' gives two parts, as the spaces inside the parentheses do not count.
    std::vector<std::string_view> parts;
    int depth = 0;
    char quote = 0;
    size_t start = 0;
    // One step past the end flushes the last part, even when a quote or parenthesis is still open.
    for (size_t i = 0; i <= s.size(); ++i) {
        char c = i < s.size() ? s[i] : separator;
        bool at_end = i == s.size();
        // Inside quotes only the same quote character has a meaning, so "it's; ok" in double
        // quotes stays whole.
        if (!at_end && quote) {
            if (c == quote) quote = 0;
            continue;
        }
        if (!at_end && (c == '"' || c == '\''))
            quote = c;
        else if (!at_end && c == '(')
            ++depth;
        else if (!at_end && c == ')' && depth > 0)
            --depth;
        bool split = at_end || (depth == 0 && (separator == ' ' ? IsSpace(c) : c == separator));
        if (split) {
            std::string_view part = Trim(s.substr(start, i - start));
            // A run of spaces separates once, so its empty parts go. For other separators an empty
            // part is kept: "a,,b" gives "a", "" and "b", and the empty selector can then be
            // reported.
            if (!part.empty() || separator != ' ') parts.push_back(part);
            start = i + 1;
        }
    }
    return parts;
}

// Holds one sheet's text while it is turned into rules. Parse walks the rule blocks and hands
// selectors to ParseSelector and block contents to ParseDeclarations. The parsing methods below
// report failure through `error`, and their callers decide how much to drop and log it with a
// line.
class SheetParser {
public:
    SheetParser(std::string_view text, const String& source) : text_(text), source_(source) {}

    std::shared_ptr<StyleSheetContainer> Parse();
    bool ParseDeclarationPublic(std::string_view name, std::string_view value,
                                std::vector<std::pair<PropertyId, Property>>& out, String& error) {
        return ParseDeclaration(name, value, out, error);
    }

private:
    void Warn(int line, const String& message) {
        Log(LogType::Warning,
            (source_.empty() ? String("[style sheet]") : source_) + ":" + std::to_string(line) + ": " + message);
    }
    int LineAt(size_t pos) { return lines_.LineAt(pos); }

    bool ParseCompound(std::string_view& s, CompoundSelector& out, int& specificity, String& error);
    bool ParseSelector(std::string_view text, ComplexSelector& out, String& error);
    void ParseDeclarations(std::string_view block, size_t block_pos, std::vector<std::pair<PropertyId, Property>>& out);
    bool ParseDeclaration(std::string_view name, std::string_view value,
                          std::vector<std::pair<PropertyId, Property>>& out, String& error);

    // Must be declared before lines_, whose initialiser reads it: members are initialised in
    // declaration order.
    String text_;
    String source_;
    LineCounter lines_{text_};
};

// Comments become spaces, keeping line breaks, so line numbers stay right.
String StripComments(std::string_view in) {
    // The text keeps its length as well, so an offset into the result is also an offset into the
    // source.
    String out(in);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (out[i] == '/' && out[i + 1] == '*') {
            size_t end = out.find("*/", i + 2);
            size_t stop = end == String::npos ? out.size() : end + 2;
            for (size_t j = i; j < stop; ++j)
                if (out[j] != '\n') out[j] = ' ';
            // The loop's increment then goes on at `stop`, the first character after the comment.
            i = stop - 1;
        }
    }
    return out;
}

// Takes one compound such as "div.a:hover" off the front of `s` and leaves the rest there.
// Specificity is added to what the caller passes: 1 for a tag, 100 for a class, attribute or
// pseudo-class, 10000 for an id, so "div.a#b" adds 10101. On failure `out` and `specificity` may
// be partly filled, and the callers discard them.
bool SheetParser::ParseCompound(std::string_view& s, CompoundSelector& out, int& specificity, String& error) {
    bool any = false;
    auto ident = [&]() {
        size_t n = 0;
        while (n < s.size() && IsIdentChar(s[n])) ++n;
        String id(s.substr(0, n));
        s.remove_prefix(n);
        return id;
    };
    while (!s.empty()) {
        char c = s.front();
        // Counts as a compound but adds no test and no specificity.
        if (c == '*') {
            s.remove_prefix(1);
        } else if (IsIdentChar(c)) {
            // Tags are lowercased, while class names and ids keep their case.
            out.tag = Lower(ident());
            specificity += 1;
        } else if (c == '.' || c == '#') {
            s.remove_prefix(1);
            String name = ident();
            if (name.empty()) {
                error = "empty class or id in selector";
                return false;
            }
            if (c == '.')
                out.classes.push_back(name), specificity += 100;
            else
                out.id = name, specificity += 10000;
        } else if (c == '[') {
            size_t close = s.find(']');
            if (close == std::string_view::npos) {
                error = "unclosed attribute selector";
                return false;
            }
            std::string_view name = Trim(s.substr(1, close - 1));
            // An attribute can be tested for presence only. The '=' in "[type=text]" is not a name
            // character, so such a selector is refused rather than matched too widely.
            for (char ch : name) {
                if (!IsIdentChar(ch)) {
                    error = "attribute values in selectors are not supported";
                    return false;
                }
            }
            if (name.empty()) {
                error = "empty attribute selector";
                return false;
            }
            out.attributes.emplace_back(name);
            specificity += 100;
            s.remove_prefix(close + 1);
        } else if (c == ':') {
            s.remove_prefix(1);
            if (!s.empty() && s.front() == ':') s.remove_prefix(1);
            // Pseudo-elements are accepted but marked as never matching. An error would drop the
            // whole rule, so that in "p::before, p" the plain "p" would be lost too.
            String name = Lower(ident());
            if (name == "hover")
                out.pseudo |= uint8_t(PseudoClass::Hover), specificity += 100;
            else if (name == "active")
                out.pseudo |= uint8_t(PseudoClass::Active), specificity += 100;
            else if (name == "focus")
                out.pseudo |= uint8_t(PseudoClass::Focus), specificity += 100;
            else if (name == "checked")
                out.pseudo |= uint8_t(PseudoClass::Checked), specificity += 100;
            else if (name == "before" || name == "after")
                out.never_matches = true, specificity += 1;
            else if (name == "not") {
                if (s.empty() || s.front() != '(') {
                    error = ":not without an argument";
                    return false;
                }
                // The first ')' ends the argument, so a :not nested in another is reported as
                // unclosed.
                size_t close = s.find(')');
                if (close == std::string_view::npos) {
                    error = "unclosed :not(";
                    return false;
                }
                std::string_view inner = Trim(s.substr(1, close - 1));
                CompoundSelector negated;
                int inner_specificity = 0;
                // The argument is parsed from its own view, and `s` moves past it only at the end.
                // Its specificity counts for the whole: "a:not(.b)" is 1 + 100 = 101.
                if (!ParseCompound(inner, negated, inner_specificity, error)) return false;
                // Text left over means a combinator, a list or an unknown character, as in
                // ":not(.a .b)".
                if (!Trim(inner).empty()) {
                    error = ":not takes one compound selector";
                    return false;
                }
                out.nots.push_back(std::move(negated));
                specificity += inner_specificity;
                s.remove_prefix(close + 1);
            } else {
                error = "unsupported pseudo-class :" + name;
                return false;
            }
        } else {
            // Whitespace, '>' and unknown characters end the compound without an error.
            // ParseSelector decides whether they may stand there.
            break;
        }
        any = true;
    }
    if (!any) error = "empty selector";
    return any;
}

// Builds the compounds from left to right with one combinator between neighbours, so
// combinators[i] joins compounds[i] and compounds[i + 1]. "ul > li a" gives three compounds, the
// combinators Child and Descendant, and a specificity of 3.
bool SheetParser::ParseSelector(std::string_view text, ComplexSelector& out, String& error) {
    std::string_view s = Trim(text);
    bool pending_child = false;
    while (!s.empty()) {
        if (s.front() == '>') {
            // Refuses a '>' at the start and two in a row. One at the end is caught after the
            // loop.
            if (out.compounds.empty() || pending_child) {
                error = "misplaced '>'";
                return false;
            }
            pending_child = true;
            s = Trim(s.substr(1));
            continue;
        }
        CompoundSelector compound;
        if (!ParseCompound(s, compound, out.specificity, error)) {
            // The general message is replaced by one quoting up to eight bytes from the spot where
            // parsing stopped. More precise errors pass through unchanged.
            if (error == "empty selector") error = "unsupported selector syntax near '" + String(s.substr(0, 8)) + "'";
            return false;
        }
        if (!out.compounds.empty())
            out.combinators.push_back(pending_child ? Combinator::Child : Combinator::Descendant);
        out.compounds.push_back(std::move(compound));
        pending_child = false;
        // Catches "a+b", where the compound stops right at the '+'. In "a + b" the space passes
        // this test and ParseCompound fails on the '+' in the next round.
        if (!s.empty() && !IsSpace(s.front()) && s.front() != '>') {
            error = "unsupported selector syntax near '" + String(s.substr(0, 8)) + "'";
            return false;
        }
        // Dropping the whitespace here is what makes a plain space a descendant combinator: the
        // next compound finds no pending '>'.
        s = Trim(s);
    }
    if (pending_child || out.compounds.empty()) {
        error = out.compounds.empty() ? "empty selector" : "selector ends in '>'";
        return false;
    }
    return true;
}

// The order of `ids` carries meaning, since the value for each is picked by its index.
struct Shorthand {
    const char* name;
    PropertyId ids[4];
};

// Box shorthands: 1-4 values, in the order top, right, bottom, left (corners: top-left,
// top-right, bottom-right, bottom-left).
const Shorthand kBoxShorthands[] = {
    {"margin", {PropertyId::MarginTop, PropertyId::MarginRight, PropertyId::MarginBottom, PropertyId::MarginLeft}},
    {"padding", {PropertyId::PaddingTop, PropertyId::PaddingRight, PropertyId::PaddingBottom, PropertyId::PaddingLeft}},
    {"border-width",
     {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth, PropertyId::BorderBottomWidth,
      PropertyId::BorderLeftWidth}},
    {"border-color",
     {PropertyId::BorderTopColor, PropertyId::BorderRightColor, PropertyId::BorderBottomColor,
      PropertyId::BorderLeftColor}},
    {"border-radius",
     {PropertyId::BorderTopLeftRadius, PropertyId::BorderTopRightRadius, PropertyId::BorderBottomRightRadius,
      PropertyId::BorderBottomLeftRadius}},
};

// The comparison is exact, so the caller passes lowercase text.
bool IsBorderStyle(const String& v) {
    static const char* const styles[] = {"none", "solid", "hidden", "dotted", "dashed", "double"};
    for (const char* s : styles)
        if (v == s) return true;
    return false;
}

// Turns one declaration into longhand properties, expanding shorthands. It is all or nothing:
// results gather in `parsed` and reach `out` only when every piece is valid, so a shorthand that
// fails halfway leaves `out` as it was.
bool SheetParser::ParseDeclaration(std::string_view name_text, std::string_view value_text,
                                   std::vector<std::pair<PropertyId, Property>>& out, String& error) {
    String name = Lower(Trim(name_text));
    String value(Trim(value_text));
    if (value.empty()) {
        error = "empty value for '" + name + "'";
        return false;
    }
    if (Lower(value).find("!important") != String::npos) {
        error = "!important is not supported";
        return false;
    }
    std::vector<std::pair<PropertyId, Property>> parsed;
    auto parse_one = [&](PropertyId id, std::string_view v) {
        Property p;
        if (!StyleSheetSpecification::ParsePropertyValue(id, String(v), p)) return false;
        parsed.emplace_back(id, std::move(p));
        return true;
    };
    auto fail = [&]() {
        error = "invalid value '" + value + "' for '" + name + "'";
        return false;
    };
    // These are views into `value`, which must not change while they are in use.
    std::vector<std::string_view> values = Split(value, ' ');

    for (const Shorthand& sh : kBoxShorthands) {
        if (name != sh.name) continue;
        if (values.empty() || values.size() > 4) return fail();
        // The row is the number of values less one, the column the side. "4px 8px" uses row {0, 1,
        // 0, 1}: top and bottom get 4px, right and left 8px. With three values the left side
        // repeats the right.
        static const int pick[4][4] = {{0, 0, 0, 0}, {0, 1, 0, 1}, {0, 1, 2, 1}, {0, 1, 2, 3}};
        for (int side = 0; side < 4; ++side)
            if (!parse_one(sh.ids[side], values[pick[values.size() - 1][side]])) return fail();
        out.insert(out.end(), parsed.begin(), parsed.end());
        return true;
    }
    if (name == "border") {
        // Width, an optional style, and colour, in any order; a style alone is dropped.
        const PropertyId widths[] = {PropertyId::BorderTopWidth, PropertyId::BorderRightWidth,
                                     PropertyId::BorderBottomWidth, PropertyId::BorderLeftWidth};
        const PropertyId colours[] = {PropertyId::BorderTopColor, PropertyId::BorderRightColor,
                                      PropertyId::BorderBottomColor, PropertyId::BorderLeftColor};
        if (values.empty() || values.size() > 3) return fail();
        // Each value is tried as a width, then a style, then a colour. "1px solid red" sets four
        // widths, stores nothing for "solid", and sets four colours. A part that is left out adds
        // no property, so "red" alone sets just the colours.
        for (std::string_view v : values) {
            Property p;
            if (StyleSheetSpecification::ParsePropertyValue(PropertyId::BorderTopWidth, String(v), p)) {
                for (PropertyId id : widths) parsed.emplace_back(id, p);
            } else if (IsBorderStyle(Lower(v))) {
                // As styles are not stored, a border that must not show is written as zero width
                // on all four sides.
                if (Lower(v) == "none" || Lower(v) == "hidden") {
                    const Property zero(0.0f, Unit::PX);
                    for (PropertyId id : widths) parsed.emplace_back(id, zero);
                }
            } else if (StyleSheetSpecification::ParsePropertyValue(PropertyId::BorderTopColor, String(v), p)) {
                for (PropertyId id : colours) parsed.emplace_back(id, p);
            } else {
                return fail();
            }
        }
        out.insert(out.end(), parsed.begin(), parsed.end());
        return true;
    }
    if (name == "background") {
        // The value goes in whole, not split at spaces, and sets nothing but the colour.
        if (!parse_one(PropertyId::BackgroundColor, value)) return fail();
        out.insert(out.end(), parsed.begin(), parsed.end());
        return true;
    }
    if (name == "gap" || name == "overflow") {
        PropertyId a = name == "gap" ? PropertyId::RowGap : PropertyId::Overflow_X;
        PropertyId b = name == "gap" ? PropertyId::ColumnGap : PropertyId::Overflow_Y;
        if (values.empty() || values.size() > 2) return fail();
        // With one value front and back are the same, so "gap: 4px" sets both. "gap: 4px 8px"
        // gives rows 4px and columns 8px.
        if (!parse_one(a, values[0]) || !parse_one(b, values.back())) return fail();
        out.insert(out.end(), parsed.begin(), parsed.end());
        return true;
    }
    if (name == "flex") {
        String v = Lower(value);
        std::vector<std::string_view> items = values;
        // What an omitted part gets: "flex: 2" becomes 2 1 0%. The keyword auto becomes 1 1 auto,
        // and none becomes 0 0 auto.
        String grow = "1", shrink = "1", basis = "0%";
        if (v == "auto")
            basis = "auto";
        else if (v == "none")
            grow = "0", shrink = "0", basis = "auto";
        else {
            if (items.empty() || items.size() > 3) return fail();
            Property probe;
            grow = String(items[0]);
            if (items.size() >= 2) {
                // The second of two values may be a shrink factor or a basis, and parsing it as a
                // factor decides. In "1 200px", where 200px is no factor, it becomes the basis and
                // shrink stays 1. With three values it has to be the factor.
                if (StyleSheetSpecification::ParsePropertyValue(PropertyId::FlexShrink, String(items[1]), probe))
                    shrink = String(items[1]);
                else if (items.size() == 2)
                    basis = String(items[1]);
                else
                    return fail();
            }
            if (items.size() == 3) basis = String(items[2]);
        }
        // The grow value has not been checked until here, so a bad first item fails at this point.
        if (!parse_one(PropertyId::FlexGrow, grow) || !parse_one(PropertyId::FlexShrink, shrink) ||
            !parse_one(PropertyId::FlexBasis, basis))
            return fail();
        out.insert(out.end(), parsed.begin(), parsed.end());
        return true;
    }

    // Names not handled above must be single properties, and they take the whole value, spaces
    // included.
    PropertyId id = GetPropertyId(name);
    if (id == PropertyId::Invalid) {
        error = "unknown property '" + name + "'";
        return false;
    }
    if (!parse_one(id, value)) return fail();
    out.insert(out.end(), parsed.begin(), parsed.end());
    return true;
}

// `block_pos` is the block's offset in the whole text, needed to turn a place in the block into a
// line number.
void SheetParser::ParseDeclarations(std::string_view block, size_t block_pos,
                                    std::vector<std::pair<PropertyId, Property>>& out) {
    size_t offset = 0;
    for (std::string_view decl : Split(block, ';')) {
        // Split returns views into `block`, so the pointer difference is the declaration's offset.
        // With the block "a:b; c:d" at 10, the second declaration starts at 15.
        size_t decl_pos = block_pos + (decl.empty() ? offset : size_t(decl.data() - block.data()));
        offset += decl.size() + 1;
        // The ';' after the last declaration leaves an empty part, which deserves no warning.
        if (decl.empty()) continue;
        // The first colon divides name from value, so the value may contain further colons.
        size_t colon = decl.find(':');
        String error;
        if (colon == std::string_view::npos) {
            Warn(LineAt(decl_pos), "declaration without ':' ('" + String(decl) + "')");
            continue;
        }
        // A bad declaration costs only itself; the others in the block still count.
        if (!ParseDeclaration(decl.substr(0, colon), decl.substr(colon + 1), out, error)) Warn(LineAt(decl_pos), error);
    }
}

std::shared_ptr<StyleSheetContainer> SheetParser::Parse() {
    auto container = std::make_shared<StyleSheetContainer>();
    // The order matters: the line counter has to be built from the stripped text, and `s` must
    // view text_ after its last change, because the views below all point into it.
    text_ = StripComments(text_);
    lines_ = LineCounter(text_);
    std::string_view s = text_;
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && IsSpace(s[pos])) ++pos;
        if (pos >= s.size()) break;
        // Looking for either brace finds a stray '}' before it can be taken for part of a
        // selector.
        size_t open = s.find_first_of("{}", pos);
        if (open == std::string_view::npos) {
            Warn(LineAt(pos), "text without a rule block");
            break;
        }
        if (s[open] == '}') {
            Warn(LineAt(open), "unexpected '}'");
            pos = open + 1;
            continue;
        }
        size_t rule_start = pos;
        std::string_view selector_text = s.substr(pos, open - pos);
        size_t close = s.find_first_of("{}", open + 1);
        // Blocks do not nest, so a '{' before the closing brace means this one was never closed.
        // In "a { x:1; b { y:2 }" the first block is " x:1; b ", and parsing resumes at the second
        // '{' with an empty selector, which drops that block with a warning.
        bool unclosed = close == std::string_view::npos || s[close] == '{';
        size_t block_end = close == std::string_view::npos ? s.size() : close;
        if (unclosed) Warn(LineAt(open), "unclosed rule block");
        std::string_view block = s.substr(open + 1, block_end - open - 1);
        // A nested block's opening brace ends this block early; go on from it, as another rule.
        pos = unclosed ? block_end : block_end + 1;

        std::vector<ComplexSelector> selectors;
        bool selectors_ok = true;
        for (std::string_view one : Split(selector_text, ',')) {
            ComplexSelector selector;
            String error;
            // One bad selector drops the rule for the whole list, and the declarations are then
            // not parsed either.
            if (!ParseSelector(one, selector, error)) {
                Warn(LineAt(rule_start), error + " (rule dropped)");
                selectors_ok = false;
                break;
            }
            selectors.push_back(std::move(selector));
        }
        // `pos` is already past this block, so the next round starts at the following rule.
        if (!selectors_ok) continue;
        std::vector<std::pair<PropertyId, Property>> declarations;
        ParseDeclarations(block, open + 1, declarations);
        // Each selector in a list gets a rule of its own with a copy of the declarations, because
        // specificity belongs to the selector. The rules are added in source order.
        for (ComplexSelector& selector : selectors) {
            auto rule = std::make_shared<StyleRule>();
            rule->selector = std::move(selector);
            rule->declarations = declarations;
            container->AddRule(std::move(rule));
        }
    }
    return container;
}

} // namespace

// Parses a single declaration outside a sheet. Nothing is logged: a problem comes back in `error`,
// and valid properties are appended to `out`.
bool ParseDeclarationText(std::string_view name, std::string_view value,
                          std::vector<std::pair<PropertyId, Property>>& out, String& error) {
    return SheetParser("", "").ParseDeclarationPublic(name, value, out, error);
}

std::shared_ptr<StyleSheetContainer> ParseStyleSheet(std::string_view text, const String& source_url) {
    return SheetParser(text, source_url).Parse();
}

void StyleSheetContainer::AddRule(std::shared_ptr<const StyleRule> rule) {
    const ComplexSelector& sel = rule->selector;
    // The last compound is left out, as it tests the element itself. "a:hover b" sets the flag
    // because a change of state on one element can then alter the match of another below it; "a
    // b:hover" does not.
    for (size_t i = 0; i + 1 < sel.compounds.size(); ++i)
        if (sel.compounds[i].TestsState()) ancestor_state_ = true;
    rules_.push_back(std::move(rule));
}

void StyleSheetContainer::MergeStyleSheetContainer(const StyleSheetContainer& other) {
    // Copy first: merging a container into itself appends its rules once.
    auto rules = other.rules_;
    // Going through AddRule keeps ancestor_state_ right for the merged rules. The copied list
    // shares the rule objects, it does not duplicate them.
    for (auto& rule : rules) AddRule(std::move(rule));
}

std::shared_ptr<StyleSheetContainer>
StyleSheetContainer::CombineStyleSheetContainer(const StyleSheetContainer& other) const {
    // Works on a copy, so neither input changes. The rules of `other` come after this container's
    // own.
    auto combined = std::make_shared<StyleSheetContainer>(*this);
    combined->MergeStyleSheetContainer(other);
    return combined;
}

} // namespace quarndoc
