// Labels, icons, pictures, text buttons, launcher options and the pulse colour.
#include "quarnui/label_button.h"

#include "quarnui/containers.h"

#include <cmath>

namespace quarnui {

namespace {

constexpr float kBorder = theme::border_width;
// The event mask shared by the text button and the launcher option. Update is not in it: the focus
// pulse asks for its updates one at a time through queue_update.
constexpr uint32_t kButtonEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                   event_bit(EventType::Hover) | event_bit(EventType::Enable);

Color to_color(ThemeColor color) {
    const ThemeRGBA& c = *get_theme_color(color);
    return Color{c.r, c.g, c.b, c.a};
}

int theme_alpha(ThemeColor color) { return get_theme_color(color)->a; }

// The typography preset of a label style; none past the table.
void apply_label_style(Style& style, LabelStyle label_style) {
    switch (label_style) {
    case LabelStyle::Small: style.set_typography(ThemeTypography::LabelSmall); break;
    case LabelStyle::Normal: style.set_typography(ThemeTypography::Body); break;
    case LabelStyle::Large: style.set_typography(ThemeTypography::Header4); break;
    case LabelStyle::Header: style.set_typography(ThemeTypography::Header2); break;
    }
}

} // namespace

// ---- Colours ----

Color lerp_color(const Color& a, const Color& b, float t) {
    // The cast drops the fraction, so halfway from 0 to 255 gives 127, while t of 0 and 1 give the
    // two ends exactly. Keep t within 0 to 1: beyond it a channel can leave the range of a byte,
    // where the conversion is undefined.
    const auto channel = [t](uint8_t from, uint8_t to) {
        return static_cast<uint8_t>(std::lerp(float(from), float(to), t));
    };
    return Color{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), channel(a.a, b.a)};
}

// The pulse is a triangle wave over the clock, cut into steps so that a new frame is needed only
// when the colour changes. No state is kept: callers with the same period see the same colour at
// the same moment.
Color get_pulse_color(uint32_t period_ms) {
    // With animations asleep no further frame is requested, and the colour rests at the one the
    // wave has at the start of a period.
    if (!animations_awake()) return to_color(ThemeColor::SecondaryL);
    const uint64_t ms = widget_time_ns() / 1'000'000;
    // A period of zero becomes one millisecond, as the remainder and the divisions below need a
    // divisor other than zero.
    const uint64_t period = period_ms != 0 ? period_ms : 1;
    const uint64_t phase = ms % period;
    // The step the phase is in, and the colour at its start (the period's start, middle and end
    // fall on step starts).
    const uint64_t step = phase * pulse_steps_per_period / period;
    const float stepped = float(step) * float(period) / float(pulse_steps_per_period);
    // The next step starts at the first whole millisecond in it (the clock is read in those).
    const uint64_t next_step_ms = ((step + 1) * period + pulse_steps_per_period - 1) / pulse_steps_per_period;
    // The deadline is the start of this period plus the next step's offset, in nanoseconds of the
    // widget clock. The offset is rounded up so that the frame does not land just inside the old
    // step. Taking 4 steps in 750 ms as an example, step 1 begins at 187.5 ms: at 187 the step
    // still computes as 0, at 188 as 1. After the last step the offset equals the period, which is
    // the start of the next one.
    request_animation_frame((ms - phase + next_step_ms) * 1'000'000);
    // Runs from 1 at the start of the period to 0 in the middle and back towards 1. A quarter of
    // the way in, |2 * 0.25 - 1| = 0.5, halfway between the two colours.
    const float t = std::fabs(2.0f * stepped / float(period) - 1.0f);
    return lerp_color(to_color(ThemeColor::Secondary), to_color(ThemeColor::SecondaryL), t);
}

// Adds zero-width spaces where a long path may wrap. The result is for display only: it holds
// characters the path does not, so it no longer names the file or compares equal to the path.
std::string wrappable_path(std::string_view path) {
    // Breaks within a name come after this many letters without one.
    constexpr int kLettersBetweenBreaks = 12;
    constexpr std::string_view kBreak = "\xE2\x80\x8B"; // U+200B
    std::string out;
    int letters = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // A letter starts at a byte that does not continue a UTF-8 sequence.
        if ((c & 0xC0) != 0x80 && letters == kLettersBetweenBreaks) {
            // Placed before the thirteenth letter rather than after the twelfth, so a name that
            // ends at twelve letters gets no break at its end. Continuation bytes never get here,
            // which keeps a multi-byte character in one piece.
            out += kBreak;
            letters = 0;
        }
        out += path[i];
        if ((c & 0xC0) != 0x80) ++letters;
        // A separator always allows a wrap after it and restarts the count, so each path component
        // is measured from its own first letter.
        if (c == '/' || c == '\\') {
            out += kBreak;
            letters = 0;
        }
    }
    return out;
}

// The four numbers are alphas on one theme colour: border and background at rest, then border and
// background under hover or focus. A value outside the enum gives no scheme, and Button::set_style
// then leaves the colours as they are.
std::optional<ButtonScheme> get_button_scheme(ButtonStyle style) {
    switch (style) {
    case ButtonStyle::Primary: return ButtonScheme{ThemeColor::Primary, 204, 13, 255, 77};
    case ButtonStyle::Secondary: return ButtonScheme{ThemeColor::Secondary, 204, 13, 255, 77};
    case ButtonStyle::Success: return ButtonScheme{ThemeColor::Success, 204, 13, 255, 77};
    case ButtonStyle::Warning: return ButtonScheme{ThemeColor::Warning, 204, 13, 255, 77};
    case ButtonStyle::Danger: return ButtonScheme{ThemeColor::Danger, 204, 13, 255, 77};
    case ButtonStyle::Elevated:
        // Read from the theme each time: the scheme follows the Elevated family's alphas.
        return ButtonScheme{ThemeColor::Elevated, theme_alpha(ThemeColor::ElevatedBorder),
                            theme_alpha(ThemeColor::ElevatedSoft), theme_alpha(ThemeColor::ElevatedBorderHard),
                            theme_alpha(ThemeColor::Elevated)};
    case ButtonStyle::Subtle:
        // Both alphas at rest are zero, so the button shows only its text until it is hovered or
        // focused.
        return ButtonScheme{ThemeColor::Elevated, 0, 0, theme_alpha(ThemeColor::Elevated),
                            theme_alpha(ThemeColor::Elevated)};
    }
    return std::nullopt;
}

// Hover is not switched on for a disabled element, but leaving always switches it off. An element
// disabled while the pointer is over it keeps its hover state, and that is when the combined hover
// and disabled look applies.
void apply_hover_state(Element& element, bool active) {
    element.set_style_enabled("hover", active && element.is_enabled());
}

// Hands the element the addresses of these styles, so they must stay in place for as long as the
// element uses them. Later colour changes are made in the same objects and need no new
// registration; the flag lets set_style call this every time without adding the looks twice.
void PressLooks::register_on(Element& element) {
    if (registered) return;
    registered = true;
    element.add_style(&hover, "hover");
    element.add_style(&focus, "focus");
    element.add_style(&disabled, "disabled");
    element.add_style(&hover_disabled, {"hover", "disabled"});
}

void set_disabled_look(Style& look, ThemeColor color) {
    look.set_color(color);
    look.set_cursor(Cursor::None);
    look.set_opacity(0.5f);
}

// Only fills the looks in; they take effect once the caller has registered them on the element.
void apply_dim_button_looks(Element& element, PressLooks& looks) {
    element.set_border_color(ThemeColor::Transparent);
    element.set_cursor(Cursor::Pointer);
    element.set_color(ThemeColor::TextDim);
    element.set_tab_index_auto();
    element.set_opacity(1.0f);

    looks.hover.set_color(ThemeColor::Text);
    looks.focus.set_color(ThemeColor::Text);
    set_disabled_look(looks.disabled, ThemeColor::TextDim);
    // Repeats the dim colour for the combined state, so that the brighter hover text does not show
    // on a disabled button.
    looks.hover_disabled.set_color(ThemeColor::TextDim);
}

// Gaining the focus queues the first update, which starts the pulse. Losing it needs no update,
// since the pulse stops by itself once the state is off.
void apply_focus_state(Element& element, bool active) {
    element.set_style_enabled("focus", active);
    if (active) element.queue_update();
}

// One turn of the pulse: recolours the look, applies it and queues the next update. The chain ends
// at the first update that finds the focus state off, and the result tells the caller whether it
// went on. The look passed in has to be the one registered for "focus", or the new colour does not
// show.
bool pulse_while_focused(Element& element, Style& focus_look) {
    if (!element.is_style_enabled("focus")) return false;
    focus_look.set_color(get_pulse_color(750));
    element.apply_styles();
    element.queue_update();
    return true;
}

// Leaves the hover and focus states untouched; they change only with their own events.
void apply_enable_state(Element& element, bool enabled) {
    element.set_style_enabled("disabled", !enabled);
    element.set_cursor(enabled ? Cursor::Pointer : Cursor::None);
    element.set_focusable(enabled);
}

// ---- Label, Svg, Image ----

Label::Label(ResourceId id, Element* parent, LabelStyle style) : Element(id, parent, 0, "div", true) {
    apply_label_style(*this, style);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style) : Label(id, parent, style) {
    set_text(text);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, int typography)
    : Element(id, parent, 0, "div", true) {
    // A number outside the table, such as -1, leaves the typography unset instead of casting to a
    // value that has no preset.
    if (typography >= 0 && typography < int(ThemeTypography::count)) set_typography(ThemeTypography(typography));
    set_text(text);
}

Svg::Svg(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "svg", false) { set_src(src); }

Image::Image(ResourceId id, Element* parent, std::string_view src) : Element(id, parent, 0, "img", false) {
    set_src(src);
}

// ---- Button ----

Button::Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style, int size)
    : Element(id, parent, kButtonEvents, "button", false), style_(style), size_(size) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);

    // Only 32 and 48 are treated as special sizes; any other gets the wide padding here and the
    // large label below.
    const float padding = (size == 32 || size == 48) ? 12.0f - 2 * kBorder : 24.0f - 2 * kBorder;
    set_padding_left(padding, Unit::Dp);
    set_padding_right(padding, Unit::Dp);
    set_width_auto();
    // The size counts the border on both sides: with a border of 1 dp, a size of 48 gives a height
    // of 46. Minimum and maximum are set to the same value so that the content or the parent's
    // layout cannot stretch or squeeze the button.
    const float height = float(size) - 2 * kBorder;
    set_height(height, Unit::Dp);
    set_min_height(height, Unit::Dp);
    set_max_height(height, Unit::Dp);
    set_border_width(kBorder, Unit::Dp);
    set_border_radius(theme::border_radius_md, Unit::Dp);

    // The focus border and the label are created in the current context, so one must be current
    // when a button is built.
    ContextId context = get_current_context();
    auto* focus_border = context.create_element<FocusBorder>(this, true);
    focus_border->set_border_radius(4 * kBorder + theme::border_radius_md, Unit::Dp);

    const LabelStyle label_style = size == 48 ? LabelStyle::Normal : size == 32 ? LabelStyle::Small : LabelStyle::Large;
    label_ = context.create_element<Label>(this, text, label_style);

    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    set_tab_index_auto();
    // Text colours are set once here, because set_style changes only borders and backgrounds. They
    // therefore survive every later change of style.
    looks_.hover.set_color(ThemeColor::Text);
    looks_.focus.set_color(ThemeColor::Text);
    looks_.disabled.set_color(ThemeColor::TextDim, 128);
    looks_.hover_disabled.set_color(ThemeColor::Text, 128);
    // Comes last because it registers the looks and applies them, by which time their text colours
    // are filled in.
    set_style(style);
}

// May be called again at any time to recolour the button. The alphas are read from the scheme at
// this moment, so a changed Elevated alpha reaches an existing button at its next call.
void Button::set_style(ButtonStyle style) {
    style_ = style;
    const std::optional<ButtonScheme> scheme = get_button_scheme(style);
    if (!scheme) return;
    const auto colour = [&](Style& s, int border, int background) {
        s.set_border_color(scheme->color, border);
        s.set_background_color(scheme->color, background);
    };
    colour(*this, scheme->own_border, scheme->own_background);
    colour(looks_.hover, scheme->hover_border, scheme->hover_background);
    colour(looks_.focus, scheme->hover_border, scheme->hover_background);
    // Disabled looks use a quarter of the alpha, rounded down: a border of 204 becomes 51 and a
    // background of 13 becomes 3.
    colour(looks_.disabled, scheme->own_border >> 2, scheme->own_background >> 2);
    colour(looks_.hover_disabled, scheme->hover_border >> 2, scheme->hover_background >> 2);
    looks_.register_on(*this);
    apply_styles();
}

void Button::add_pressed_callback(std::function<void()> callback) { pressed_callbacks_.push_back(std::move(callback)); }

void Button::set_text(std::string_view text) { label_->set_text(text); }

void Button::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled()) run_callbacks(pressed_callbacks_);
        break;
    // Sets the state alone and queues no update, so a focused text button keeps a steady colour,
    // unlike a launcher option.
    case EventType::Focus: set_style_enabled("focus", std::get<EventFocus>(event.payload).active); break;
    case EventType::Hover: apply_hover_state(*this, std::get<EventHover>(event.payload).active); break;
    case EventType::Enable: apply_enable_state(*this, std::get<EventEnable>(event.payload).active); break;
    default: break;
    }
}

// ---- GameOption ----

GameOption::GameOption(ResourceId id, Element* parent, const std::string& text, std::function<void()> action,
                       int alignment)
    : Element(id, parent, kButtonEvents, "button", false), text_(text), action_(std::move(action)) {
    set_opacity(1.0f);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    // Any other alignment leaves the justification at the element's default.
    switch (alignment) {
    case 0: set_justify_content(JustifyContent::FlexStart); break;
    case 1: set_justify_content(JustifyContent::Center); break;
    case 2: set_justify_content(JustifyContent::FlexEnd); break;
    default: break;
    }
    set_height_auto();
    // The disabled look also takes the option out of the tab order, for as long as the state is
    // on.
    looks_.disabled.set_tab_index_none();
    looks_.disabled.set_cursor(Cursor::None);

    label_ = get_current_context().create_element<Label>(this, text, int(ThemeTypography::Header3));

    set_width(100, Unit::Percent);
    set_padding(16, Unit::Dp);
    set_border_radius(theme::border_radius_sm, Unit::Dp);
    set_background_color(ThemeColor::Transparent);
    set_color(ThemeColor::TextDim);
    for (Style* s : {&looks_.hover, &looks_.focus}) {
        s->set_background_color(ThemeColor::Elevated);
        s->set_color(ThemeColor::TextActive);
    }
    for (Style* s : {&looks_.disabled, &looks_.hover_disabled}) {
        s->set_opacity(0.5f);
        // Overrides the raised background of hover and focus, so a disabled option does not light
        // up.
        s->set_background_color(ThemeColor::Transparent);
    }
    looks_.register_on(*this);
}

// Keeps the stored text and the label in step; setting the label directly would leave the stored
// copy behind.
void GameOption::set_option_text(const std::string& text) {
    text_ = text;
    label_->set_text(text);
}

void GameOption::set_callback(std::function<void()> action) { action_ = std::move(action); }

void GameOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (is_enabled() && action_) {
            // A copy: the action may replace itself.
            const std::function<void()> action = action_;
            action();
        }
        break;
    case EventType::Focus: apply_focus_state(*this, std::get<EventFocus>(event.payload).active); break;
    case EventType::Hover: apply_hover_state(*this, std::get<EventHover>(event.payload).active); break;
    case EventType::Enable: apply_enable_state(*this, std::get<EventEnable>(event.payload).active); break;
    // Recolours the registered focus look itself, so the pulse replaces the active text colour
    // given to it in the constructor.
    case EventType::Update: pulse_while_focused(*this, looks_.focus); break;
    default: break;
    }
}

} // namespace quarnui
