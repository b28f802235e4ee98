// Theme colours in markup and style sheets: the "quarn-color" element for inline text in an
// accent colour, and a colour parser that also takes every theme colour's name.
#pragma once

#include <quarndoc/element.h>
#include <quarndoc/style_sheet.h>

namespace quarnui {

// Inline text whose attribute primary, secondary, warning, danger or success (by name; the last
// one given wins) sets its colour to that theme colour.
class ElementColor : public quarndoc::Element {
public:
    explicit ElementColor(const quarndoc::String& tag);
    ~ElementColor() override;
    void OnAttributeChange(const quarndoc::ElementAttributes& changed_attributes) override;
};

// Hexadecimal (#rgb, #rgba, #rrggbb, #rrggbbaa), rgb()/rgba() and names: the CSS keywords of the
// table and every theme colour, case-insensitively; a theme name replaces a CSS one (white,
// transparent).
class PropertyParserColorHack : public quarndoc::PropertyParser {
public:
    PropertyParserColorHack();
    bool ParseValue(quarndoc::Property& property, const quarndoc::String& value,
                    const quarndoc::ParameterMap& parameters) const override;
};

// Both are installed at UI start after the library is initialised, in this order, before any
// sheet is parsed. The parser is registered under "color", so every colour property reads it.
void register_color_element();
void install_color_property_parser();

} // namespace quarnui
