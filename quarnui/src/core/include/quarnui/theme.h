// The theme: the fixed palette and type scale every screen takes its colours and text sizes from,
// and the base style sheet each document receives.
#pragma once

#include <cstdint>
#include <string>

namespace quarnui {

// Indices into the colour table, 0..92.
enum class ThemeColor : uint32_t {
    Background1 = 0,
    Background2,
    Background3,
    BGOverlay,
    ModalOverlay,
    BGShadow,
    BGShadow2,
    Text,
    TextActive,
    TextDim,
    TextInactive,
    TextA5,
    TextA20,
    TextA30,
    TextA50,
    TextA80,
    Primary,
    PrimaryL,
    PrimaryD,
    PrimaryA5,
    PrimaryA20,
    PrimaryA30,
    PrimaryA50,
    PrimaryA80,
    Secondary,
    SecondaryL,
    SecondaryD,
    SecondaryA5,
    SecondaryA20,
    SecondaryA30,
    SecondaryA50,
    SecondaryA80,
    Warning,
    WarningL,
    WarningD,
    WarningA5,
    WarningA20,
    WarningA30,
    WarningA50,
    WarningA80,
    Danger,
    DangerL,
    DangerD,
    DangerA5,
    DangerA20,
    DangerA30,
    DangerA50,
    DangerA80,
    Success,
    SuccessL,
    SuccessD,
    SuccessA5,
    SuccessA20,
    SuccessA30,
    SuccessA50,
    SuccessA80,
    Border,
    BorderSoft,
    BorderHard,
    BorderSolid,
    Elevated,
    ElevatedSoft,
    ElevatedBorder,
    ElevatedBorderHard,
    Transparent,
    A,
    AL,
    AD,
    AA5,
    AA20,
    AA30,
    AA50,
    AA80,
    White,
    WhiteA5,
    WhiteA20,
    WhiteA30,
    WhiteA50,
    WhiteA80,
    BW05,
    BW10,
    BW25,
    BW50,
    BW75,
    BW90,
    Player1,
    Player2,
    Player3,
    Player4,
    Player5,
    Player6,
    Player7,
    Player8,
    count
};
static_assert(static_cast<uint32_t>(ThemeColor::count) == 93);

// Indices into the typography table, 0..7; 7 is the body text.
enum class ThemeTypography : uint32_t {
    Header0 = 0,
    Header1,
    Header2,
    Header3,
    Header4,
    Header5,
    LabelSmall,
    Body,
    count
};

struct ThemeRGBA {
    uint8_t r, g, b, a;
};

// Sizes, heights and spacings in dp; a style other than 0 is italic.
struct ThemeTypographyPreset {
    float font_size;
    float line_height;
    float letter_spacing;
    uint32_t font_weight;
    uint32_t font_style;
};

namespace theme {
inline constexpr float border_width = 1.1f;
inline constexpr float border_radius_sm = 8.0f;
inline constexpr float border_radius_md = 12.0f;
inline constexpr float border_radius_lg = 16.0f;
// The smallest text the UI draws, in px: text scales with the window's height and stops here, so
// that a small window keeps it readable (its line height and letter spacing grow in proportion).
inline constexpr float min_text_size = 14.0f;
} // namespace theme

// The lookups index their tables directly: the index must lie in the table.
const ThemeRGBA* get_theme_color(ThemeColor color);
const char* get_theme_color_name(ThemeColor color);
const ThemeTypographyPreset* get_theme_typography(ThemeTypography typography);

// The body rule built from the body preset and the primary font family, followed by the base
// style-sheet text; built on the first call and kept unchanged for the life of the program.
const std::string& get_body_style_sheet();
// Tests only: forgets the built rule (and so invalidates references to it), so that the next
// get_body_style_sheet builds it again from the family registered then.
void reset_body_style_sheet();

// The base style-sheet text alone (1523 bytes, starting with a line break).
extern const char* const base_style_sheet_text;

} // namespace quarnui
