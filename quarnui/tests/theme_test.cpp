// The theme's tables and the generated body rule.
#include "quarnui/program_config.h"
#include "quarnui/theme.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using quarnui::ThemeColor;

// The rows are a sample, not the whole table. Colour and name are looked up by the same
// enumerator, so a table that slipped by one entry against the enum shows up as a neighbour's
// values.
TEST(Theme, ColourSpotValuesAndNames) {
    struct Row {
        ThemeColor color;
        const char* name;
        quarnui::ThemeRGBA rgba;
    };
    const Row rows[] = {
        {ThemeColor::Background1, "Background1", {2, 7, 18, 255}},
        {ThemeColor::Text, "Text", {242, 242, 242, 255}},
        {ThemeColor::TextA5, "TextA5", {242, 242, 242, 13}},
        {ThemeColor::PrimaryL, "PrimaryL", {167, 191, 241, 255}},
        {ThemeColor::SecondaryA80, "SecondaryA80", {247, 158, 8, 204}},
        {ThemeColor::Transparent, "Transparent", {0, 0, 0, 0}},
        {ThemeColor::AA50, "AA50", {51, 51, 255, 128}},
        {ThemeColor::White, "White", {255, 255, 255, 255}},
        {ThemeColor::Player8, "Player8", {255, 186, 118, 255}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const quarnui::ThemeRGBA* c = quarnui::get_theme_color(row.color);
        EXPECT_EQ(c->r, row.rgba.r);
        EXPECT_EQ(c->g, row.rgba.g);
        EXPECT_EQ(c->b, row.rgba.b);
        EXPECT_EQ(c->a, row.rgba.a);
        EXPECT_STREQ(quarnui::get_theme_color_name(row.color), row.name);
    }
    // These two pin the numbering itself. An enumerator inserted ahead of Transparent moves both
    // values, even if the tables were extended to match.
    EXPECT_EQ(static_cast<int>(ThemeColor::Transparent), 64);
    EXPECT_EQ(static_cast<int>(ThemeColor::Player8), 92);
    // Every alpha step of an accent family is its base colour at 5, 20, 30, 50 and 80 %.
    for (ThemeColor base : {ThemeColor::Primary, ThemeColor::Secondary, ThemeColor::Warning, ThemeColor::Danger,
                            ThemeColor::Success, ThemeColor::A}) {
        const auto* b = quarnui::get_theme_color(base);
        // The steps are percentages of 255, rounded: 5 % is 12.75 and gives 13, 20 % gives 51, 30
        // % is 76.5 and gives 77, 50 % is 127.5 and gives 128, 80 % gives 204.
        const uint8_t steps[] = {13, 51, 77, 128, 204};
        for (int i = 0; i < 5; ++i) {
            // The lookup relies on enum order: the alpha steps sit at offsets 3 to 7 from their
            // base, so base + 3 is the 5 % step and base + 7 the 80 % one.
            const auto* s = quarnui::get_theme_color(ThemeColor(uint32_t(base) + 3 + i));
            EXPECT_EQ(s->r, b->r);
            EXPECT_EQ(s->b, b->b);
            EXPECT_EQ(s->a, steps[i]);
        }
    }
}

TEST(Theme, TypographyPresets) {
    const auto* body = quarnui::get_theme_typography(quarnui::ThemeTypography::Body);
    EXPECT_EQ(body->font_size, 20.0f);
    EXPECT_EQ(body->letter_spacing, 0.0f);
    EXPECT_EQ(body->font_weight, 400u);
    const auto* h0 = quarnui::get_theme_typography(quarnui::ThemeTypography(0));
    EXPECT_EQ(h0->font_size, 68.0f);
    // This is an exact float comparison, so the table has to hold the same literal, 4.76f, and not
    // a value computed at run time that might round differently.
    EXPECT_EQ(h0->letter_spacing, 4.76f);
    EXPECT_EQ(h0->font_weight, 700u);
}

TEST(Theme, BaseSheetTextIsTheShippedSize) {
    // strlen counts the leading newline too. An edit to the sheet that changes its length has to
    // change this number with it.
    EXPECT_EQ(std::strlen(quarnui::base_style_sheet_text), 1523u);
    EXPECT_EQ(quarnui::base_style_sheet_text[0], '\n');
}

TEST(Theme, BodyRuleIsBuiltOnceWithTruncatedNumbers) {
    // The rule is built once per process, by whichever test first makes a document: start afresh
    // with this test's family, and leave the next reader to build its own.
    const std::string saved_file = quarnui::get_primary_font_file();
    // Both names are held as string copies, so the registrations below cannot change what is put
    // back at the end.
    const std::string saved_family = quarnui::get_primary_font_family();
    quarnui::register_primary_font("VelmiroNormal.otf", "Velmiro");
    // The reset comes after the registration. A rule built by an earlier test would otherwise
    // still be returned, with that test's family in it.
    quarnui::reset_body_style_sheet();
    // The Body preset holds floats, yet the rule prints whole numbers: 20.0f becomes "20dp" and
    // 0.0f becomes "0dp". The base sheet follows directly, and its own leading newline adds to the
    // two written here.
    const std::string expected = std::string("body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n"
                                             "  font-size: 20dp;\n  letter-spacing: 0dp;\n  line-height: 20dp;\n"
                                             "  font-style: normal;\n  font-weight: 400;\n"
                                             "  font-family: \"Velmiro\";\n}\n\n") +
                                 quarnui::base_style_sheet_text;
    const std::string& first = quarnui::get_body_style_sheet();
    EXPECT_EQ(first, expected);
    quarnui::register_primary_font("Other.otf", "Other");
    // Registering a font does not rebuild the rule: the same string object comes back, still
    // naming Velmiro, until a reset.
    EXPECT_EQ(&quarnui::get_body_style_sheet(), &first);
    EXPECT_EQ(quarnui::get_body_style_sheet(), expected);
    quarnui::reset_body_style_sheet();
    EXPECT_NE(quarnui::get_body_style_sheet().find("font-family: \"Other\";"), std::string::npos)
        << "a reset builds from the family registered then";
    quarnui::register_primary_font(saved_file, saved_family);
    quarnui::reset_body_style_sheet();
}

} // namespace
