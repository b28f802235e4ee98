// Settings rows over the configuration store.
#include "quarnui/config_option.h"

namespace quarnui {

namespace {

// Shows configuration options as rows, each a name label with a radio, slider, text field or
// toggle under it. Values come in through update_value(), which reads the store with
// shown_value_as(), and go out through the value_changed_ callback; the rows never write to the
// store themselves. The base row handles visibility and focus reports, while each derived row
// fills its control and applies the disabled state. After the store changes, the update methods
// must be called for a row to follow it. A row keeps both the id and the index of its option, and
// the two must name the same one.
constexpr int kNameTypography = 4;
constexpr int kStatusTypography = 6;

// Gives ConfigOptionEnum::entries() something lasting to return by reference when an option has no
// enum data.
const std::vector<quarn::config::EnumOption> kNoEntries;

} // namespace

// ---- The row ----

ConfigOptionElement::ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                                         const quarn::config::Config* config, ConfigValueChanged value_changed,
                                         ConfigOptionFocused description)
    : Element(id, parent, event_bit(EventType::Focus), "div", false), option_id_(std::move(option_id)),
      option_index_(option_index), config_(config), value_changed_(std::move(value_changed)),
      description_(std::move(description)) {
    const quarn::config::ConfigOption& definition = option();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_padding(12, Unit::Dp);
    // Comes after set_padding(), which sets all four sides and would otherwise put the 12 dp back
    // on top.
    if (definition.name.empty()) set_padding_top(0, Unit::Dp);
    set_height_auto();
    set_width(100, Unit::Percent);
    set_as_navigation_container(NavigationType::Free);
    set_shown_whole_around_focus(true);

    name_label_ = get_current_context().create_element<Label>(this, definition.name, kNameTypography);
    name_label_->set_margin_bottom(8, Unit::Dp);
    // Calls the helper and not update_visibility(), which would go on to update_disabled() before
    // the derived row has created its control.
    apply_visibility();
}

// Looks the definition up afresh on each call, so the row stores no reference into the
// configuration, but config_ must outlive the row.
const quarn::config::ConfigOption& ConfigOptionElement::option() const {
    return config_->get_option_by_index(option_index_);
}

// With confirmation required, the row shows the pending value, so an edit stays visible before it
// is confirmed. Otherwise it shows the stored one.
quarn::config::ConfigValue ConfigOptionElement::shown_value() const {
    return config_->get_requires_confirmation() ? config_->get_temp_option_value(option_id_)
                                                : config_->get_option_value(option_id_);
}

// Tries the shown value, then the option's default, and gives nullopt if neither holds a T. The
// type must match exactly: a stored double is not converted for a uint32_t request but passed over
// for the default. Callers supply the last fallback.
template <typename T>
std::optional<T> ConfigOptionElement::shown_value_as() const {
    // Kept in a local because std::get_if returns a pointer into the variant, which must still
    // exist when it is read.
    const quarn::config::ConfigValue value = shown_value();
    if (const T* v = std::get_if<T>(&value)) return *v;
    const quarn::config::ConfigValue default_value = option().default_value();
    if (const T* v = std::get_if<T>(&default_value)) return *v;
    return std::nullopt;
}

// The only way a value leaves the row. Without a callback, the edit goes nowhere and the control
// alone shows it.
void ConfigOptionElement::report_value(quarn::config::ConfigValue value) const {
    if (value_changed_) value_changed_(option_id_, std::move(value));
}

void ConfigOptionElement::report_focus() const {
    if (description_) description_(option_id_);
}

// Hiding also disables the row, and showing enables it, whatever the option's own disabled state.
// The result tells the caller whether the row is shown, and so whether that state has to be
// applied again.
bool ConfigOptionElement::apply_visibility() {
    const bool hidden = config_->is_option_hidden(option_index_);
    set_display(hidden ? Display::None : Display::Flex);
    set_enabled(!hidden);
    return !hidden;
}

// A hidden row skips update_disabled(), since the number row's version would enable it again.
void ConfigOptionElement::update_visibility() {
    // Enabling a shown row must not undo the option's own disabled state, which the number row
    // keeps on the row itself.
    if (apply_visibility()) update_disabled();
}

void ConfigOptionElement::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus:
        // Covers focus on the row itself; the controls report theirs through their own focus
        // callbacks. Losing focus reports nothing, so the last description stays until another
        // option is focused.
        if (const auto* focus = std::get_if<EventFocus>(&event.payload); focus != nullptr && focus->active) {
            report_focus();
        }
        break;
    default: break;
    }
}

// ---- Enum ----

ConfigOptionEnum::ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                                   const quarn::config::Config* config, ConfigValueChanged value_changed,
                                   ConfigOptionFocused description)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(value_changed),
                          std::move(description)) {
    name_label_->set_margin_bottom(4, Unit::Dp);
    ContextId context = get_current_context();
    // The options, and under them the option's status text: beside them, in a settings column,
    // the text would be left a few letters' width at readable sizes.
    auto* line = context.create_element<Element>(this, 0u, std::string("div"), false);
    line->set_display(Display::Flex);
    line->set_flex_direction(FlexDirection::Column);
    line->set_align_items(AlignItems::FlexStart);
    line->set_justify_content(JustifyContent::FlexStart);
    line->set_width(100, Unit::Percent);

    radio_ = context.create_element<Radio>(line);
    radio_->set_flex_shrink(0);
    radio_->set_focus_callback([this](bool active) {
        if (active) report_focus();
    });
    // The radio speaks in positions and the store in values, so the position is translated here. A
    // position past the end, which update_value() uses for no match, is not reported.
    radio_->add_index_changed_callback([this](uint32_t index) {
        const auto& list = entries();
        if (index < list.size()) report_value(list[index].value);
    });
    status_label_ = context.create_element<Label>(line, std::string(), kStatusTypography);
    status_label_->set_color(ThemeColor::Primary);

    // Adds every entry in list order, disabled ones too, because the other methods rely on radio
    // position i being entry i. The entries must be there before update_value() selects one.
    for (const quarn::config::EnumOption& entry : entries()) radio_->add_option(entry.name);
    ConfigOptionEnum::update_value();
    update_disabled_text();
    ConfigOptionEnum::update_disabled();
}

// Falls back to an empty list if the option is not an enum, so the loops over it do nothing and no
// value is reported.
const std::vector<quarn::config::EnumOption>& ConfigOptionEnum::entries() const {
    const auto* data = std::get_if<quarn::config::EnumOptionData>(&option().data);
    return data != nullptr ? data->options : kNoEntries;
}

// Turns the stored value into a position. With entry values 10, 20 and 30, a stored 20 selects
// position 1, while 40 or a missing value gives 3, one past the end. If two entries share a value,
// the first is selected.
void ConfigOptionEnum::update_value() {
    const auto& list = entries();
    const std::optional<uint32_t> stored = shown_value_as<uint32_t>();
    uint32_t position = uint32_t(list.size());
    if (stored) {
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].value == *stored) {
                position = uint32_t(i);
                break;
            }
        }
    }
    radio_->set_index(position);
}

// An entry is enabled only if neither the whole option nor that single value is disabled. The
// state is set on the radio's options and not on the row, so it does not interfere with
// apply_visibility().
void ConfigOptionEnum::update_disabled() {
    const auto& list = entries();
    if (list.empty()) return;
    const bool disabled = config_->is_option_disabled(option_index_);
    const auto& options = radio_->get_options();
    for (size_t i = 0; i < options.size() && i < list.size(); ++i) {
        options[i]->set_enabled(!disabled && !config_->is_enum_value_disabled(option_index_, list[i].value));
    }
}

// Not part of update_disabled(), so a change of status text needs its own call.
void ConfigOptionEnum::update_disabled_text() {
    status_label_->set_text(config_->get_option_status_text(option_index_));
}

// ---- Number ----

ConfigOptionNumber::ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                                       const quarn::config::Config* config, ConfigValueChanged value_changed,
                                       ConfigOptionFocused description)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(value_changed),
                          std::move(description)) {
    const auto* data = std::get_if<quarn::config::NumberOptionData>(&option().data);
    // An option without number data gets a default-constructed range, so the slider can still be
    // built.
    const quarn::config::NumberOptionData range = data != nullptr ? *data : quarn::config::NumberOptionData{};
    slider_ =
        get_current_context().create_element<Slider>(this, range.percent ? SliderType::Percent : SliderType::Double);
    slider_->set_width(100, Unit::Percent);
    slider_->set_max_width(512, Unit::Dp);
    // The range, step and precision are set before update_value() below, so the first value meets
    // the option's own limits.
    slider_->set_min_value(range.min);
    slider_->set_max_value(range.max);
    slider_->set_step_value(range.step);
    slider_->set_precision(range.precision);
    slider_->add_value_changed_callback([this](double value) { report_value(value); });
    slider_->set_focus_callback([this](bool active) {
        if (active) report_focus();
    });
    ConfigOptionNumber::update_value();
    ConfigOptionNumber::update_disabled();
}

void ConfigOptionNumber::update_value() { slider_->set_value(shown_value_as<double>().value_or(0.0)); }

// Writes the same enabled flag of the row as apply_visibility(), so the later of the two calls
// decides. That is why update_visibility() runs this one second, and only for a shown row.
void ConfigOptionNumber::update_disabled() { set_enabled(!config_->is_option_disabled(option_index_)); }

// ---- String ----

ConfigOptionString::ConfigOptionString(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                                       const quarn::config::Config* config, ConfigValueChanged value_changed,
                                       ConfigOptionFocused description)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(value_changed),
                          std::move(description)) {
    name_label_->set_margin_bottom(4, Unit::Dp);
    text_input_ = get_current_context().create_element<TextInput>(this, true);
    text_input_->set_width(100, Unit::Percent);
    text_input_->set_max_width(100, Unit::Percent);
    ConfigOptionString::update_value();
    // Registered after the first update_value(), so filling in the initial text cannot be reported
    // as an edit.
    text_input_->add_text_changed_callback([this](const std::string& text) { report_value(std::string(text)); });
    text_input_->set_focus_callback([this](bool active) {
        if (active) report_focus();
    });
}

void ConfigOptionString::update_value() {
    text_input_->set_text(shown_value_as<std::string>().value_or(std::string()));
}

// Disables the input only; the row's own flag is left to apply_visibility().
void ConfigOptionString::update_disabled() { text_input_->set_enabled(!config_->is_option_disabled(option_index_)); }

// ---- Bool ----

ConfigOptionBool::ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, size_t option_index,
                                   const quarn::config::Config* config, ConfigValueChanged value_changed,
                                   ConfigOptionFocused description)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(value_changed),
                          std::move(description)) {
    name_label_->set_margin_bottom(4, Unit::Dp);
    toggle_ = get_current_context().create_element<Toggle>(this, false);
    ConfigOptionBool::update_value();
    // Added after the initial value for the same reason as in the string row.
    toggle_->add_checked_callback([this](bool checked) { report_value(checked); });
    toggle_->set_focus_callback([this](bool active) {
        if (active) report_focus();
    });
}

// A value and default that both hold no bool leave the toggle off.
void ConfigOptionBool::update_value() { toggle_->set_checked(shown_value_as<bool>().value_or(false)); }

void ConfigOptionBool::update_disabled() { toggle_->set_enabled(!config_->is_option_disabled(option_index_)); }

} // namespace quarnui
