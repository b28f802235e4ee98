// The colour parser with theme names, and the quarn-color element.
#include "quarnui/color.h"
#include "quarnui/theme.h"

#include <quarndoc/factory.h>
#include <quarndoc_testing/doc_fixture.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using quarndoc::Colourb;

// The element and the parser are set up after the base fixture and before any test sets a sheet or
// markup, since both must be in place when those are parsed.
class Colours : public quarndoc_testing::DocFixture {
protected:
    void SetUp() override {
        DocFixture::SetUp();
        quarnui::register_color_element();
        quarnui::install_color_property_parser();
    }
    std::optional<Colourb> parse(const std::string& text) {
        quarndoc::Property p;
        // A refused text becomes nullopt, so accepted and refused inputs can share one table.
        if (!quarndoc::StyleSheetSpecification::GetParser("color")->ParseValue(p, text, {})) return std::nullopt;
        EXPECT_EQ(p.unit, quarndoc::Unit::COLOUR);
        return p.Get<Colourb>();
    }
};

TEST_F(Colours, ParserTable) {
    // Expected theme colours come from the theme table itself, so these rows test the name lookup
    // and stay valid when a theme colour changes.
    const auto theme = [](quarnui::ThemeColor c) {
        const auto* t = quarnui::get_theme_color(c);
        return std::optional<Colourb>(Colourb{t->r, t->g, t->b, t->a});
    };
    // Short hex digits are doubled: in "#f0c8", c becomes 0xCC = 204 and 8 becomes 0x88 = 136.
    // Fractions are cut off, not rounded: 50% of 255 is 127.5 and gives 127. Numbers out of range
    // are clamped, so 300 becomes 255 and -5 becomes 0, but a wrong number of components is
    // refused. Theme names match in any letter case, and an unknown name is refused.
    const std::pair<const char*, std::optional<Colourb>> rows[] = {
        {"#f0c", Colourb{255, 0, 204, 255}},
        {"#f0c8", Colourb{255, 0, 204, 136}},
        {"#FF800080", Colourb{255, 128, 0, 128}},
        {"#102030", Colourb{16, 32, 48, 255}},
        {"#12345", std::nullopt},
        {"#ggg", std::nullopt},
        {"", std::nullopt},
        {"rgb(255, 128, 0)", Colourb{255, 128, 0, 255}},
        {"rgb(100%, 50%, 0%)", Colourb{255, 127, 0, 255}},
        {"rgb(300, -5, 0)", Colourb{255, 0, 0, 255}},
        {"rgba(255, 0, 0, 0.5)", Colourb{255, 0, 0, 127}},
        {"rgba(255, 0, 0, 50%)", Colourb{255, 0, 0, 127}},
        {"rgba(1, 2, 3)", std::nullopt},
        {"rgb(1, 2)", std::nullopt},
        {"rgb 1, 2, 3", std::nullopt},
        {"TextDim", theme(quarnui::ThemeColor::TextDim)},
        {"textdim", theme(quarnui::ThemeColor::TextDim)},
        {"TEXTDIM", theme(quarnui::ThemeColor::TextDim)},
        {"PrimaryA50", theme(quarnui::ThemeColor::PrimaryA50)},
        {"white", theme(quarnui::ThemeColor::White)},
        {"transparent", Colourb{0, 0, 0, 0}},
        {"whitesmoke", Colourb{245, 245, 245, 255}},
        {"orange", Colourb{255, 165, 0, 255}},
        {"cornflowerblue", std::nullopt},
    };
    for (const auto& [text, expected] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(parse(text), expected);
    }
}

TEST_F(Colours, EveryColourPropertyTakesThemeNames) {
    // Only the unknown name may be lost; the two valid declarations in the same rule must still
    // apply.
    SetSheet("#a { color: PrimaryL; border-color: Danger; background-color: nosuchcolour; }");
    EXPECT_EQ(Warnings(), 1) << "the refused name drops its declaration with one line";
    quarndoc::Element* a = Append(document, "div", "a");
    context->Update();
    EXPECT_EQ(a->GetComputedValues().color(), (Colourb{167, 191, 241, 255}));
    // border-color is a shorthand, so reading one side shows that the theme name was passed on to
    // the single border properties.
    EXPECT_EQ(a->GetComputedValues().Get(quarndoc::PropertyId::BorderLeftColor).colour, (Colourb{255, 53, 31, 255}));
}

TEST_F(Colours, BodyRuleAndBaseSheetParseWithoutWarnings) {
    auto sheet = quarndoc::Factory::InstanceStyleSheetString(quarnui::get_body_style_sheet(), "quarnui base styles");
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(Warnings(), 0);
    // A sheet that lost most of its rules without a warning would pass the checks above; the
    // minimum count catches that.
    EXPECT_GT(sheet->GetNumRules(), 20u);
}

TEST_F(Colours, ColourElementTakesItsAccentByAttributeName) {
    SetSheet("body { color: #010203; }");
    // The elements are written without spaces between them, so no text nodes appear and the child
    // indices below match the three elements.
    document->SetInnerRML("<quarn-color secondary=\"no\">a</quarn-color><quarn-color emphasis>b</quarn-color>"
                          "<quarn-color primary danger>c</quarn-color>");
    context->Update();
    ASSERT_EQ(document->GetNumChildren(), 3);
    const auto colour = [&](int i) { return document->GetChild(i)->GetComputedValues().color(); };
    EXPECT_EQ(colour(0), (Colourb{247, 158, 8, 255})) << "the name counts, not the value";
    EXPECT_EQ(colour(1), (Colourb{1, 2, 3, 255})) << "other attributes keep the inherited colour";
    EXPECT_EQ(colour(2), (Colourb{255, 53, 31, 255})) << "the last accent given decides";
    EXPECT_EQ(document->GetChild(0)->GetComputedValues().display(), quarndoc::Style::Display::Inline);
    // The cast shows that the tag created the registered class and not a plain element that
    // happens to have the right colour.
    EXPECT_NE(dynamic_cast<quarnui::ElementColor*>(document->GetChild(0)), nullptr);
}

} // namespace
