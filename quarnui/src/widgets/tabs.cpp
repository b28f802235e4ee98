// Tabs and tab bars.
#include "quarnui/tabs.h"

namespace quarnui {

// Builds a row of tabs of which at most one is selected. A click on a Tab calls back into its
// TabSet with the tab's index; the set then re-marks all its tabs, scrolls the chosen one into
// view and reports the change. Each Tab only draws its own state, while the TabSet owns the
// selection in active_index_, where -1 means none. Indices are positions in tabs_ and stay fixed,
// since tabs are only appended; a disabled tab is hidden, not removed.
Tab::Tab(ResourceId id, Element* parent, int index, std::string_view label, std::function<void(int)> on_click)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Enable),
              "button", false),
      index_(index), on_click_(std::move(on_click)) {
    set_display(Display::Block);
    set_position(Position::Relative);
    // A tab keeps its name whole; a bar too wide for the window scrolls (TabSet).
    set_flex_shrink(0);
    set_margin(0, Unit::Dp);
    set_padding_top(20, Unit::Dp);
    set_padding_bottom(20, Unit::Dp);
    set_padding_left(24, Unit::Dp);
    set_padding_right(24, Unit::Dp);
    enable_focus();
    set_tab_index_auto();
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::TextInactive);
    set_background_color(ThemeColor::Transparent);
    set_opacity(1.0f);

    hover_style_.set_color(ThemeColor::WhiteA80);
    checked_style_.set_color(ThemeColor::White);
    focus_style_.set_color(ThemeColor::WhiteA80);
    set_disabled_look(disabled_style_, ThemeColor::TextDim);
    // Later styles win: a selected tab stays white under the pointer, focus overrides that, and
    // disabled overrides them all.
    add_style(&hover_style_, "hover");
    add_style(&checked_style_, "checked");
    add_style(&focus_style_, "focus");
    add_style(&disabled_style_, "disabled");

    ContextId context = get_current_context();
    label_ = context.create_element<Label>(this, std::string(label), int(ThemeTypography::Header2));
    // Left and right of 0 stretch the line over the tab's full width. It always exists and is
    // shown by colour alone, so selecting a tab does not change the layout.
    indicator_ = context.create_element<Element>(this, 0u, std::string("div"), false);
    indicator_->set_display(Display::Block);
    indicator_->set_position(Position::Absolute);
    indicator_->set_height(2, Unit::Dp);
    indicator_->set_bottom(2, Unit::Dp);
    indicator_->set_left(0, Unit::Dp);
    indicator_->set_right(0, Unit::Dp);
    indicator_->set_background_color(ThemeColor::Transparent);
}

// Changes this tab only. TabSet calls it on all its tabs, which keeps a single one selected and
// holding the primary focus.
void Tab::mark_selected(bool selected) {
    selected_ = selected;
    set_as_primary_focus(selected);
    set_style_enabled("checked", selected);
    indicator_->set_background_color(selected ? ThemeColor::BorderSolid : ThemeColor::Transparent);
}

void Tab::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (on_click_) {
            // Called through a copy, so the function stays alive even if what it triggers replaces
            // on_click_ or removes this tab.
            const auto on_click = on_click_;
            on_click(index_);
        }
        break;
    case EventType::Focus:
        apply_focus_state(*this, std::get<EventFocus>(event.payload).active);
        // Focus moved by keys can land on a tab outside the visible part of a scrolling bar.
        if (std::get<EventFocus>(event.payload).active) scroll_into_view(false);
        break;
    case EventType::Hover: set_style_enabled("hover", std::get<EventHover>(event.payload).active); break;
    case EventType::Enable: {
        const bool enabled = std::get<EventEnable>(event.payload).active;
        set_style_enabled("disabled", !enabled);
        // A disabled tab hides its underline but keeps selected_, so the line returns if it is
        // enabled while still selected.
        indicator_->set_background_color(enabled && selected_ ? ThemeColor::BorderSolid : ThemeColor::Transparent);
        break;
    }
    case EventType::Update:
        // The underline takes the same pulse while the tab is the active one.
        if (selected_ && is_style_enabled("focus")) indicator_->set_background_color(get_pulse_color(750));
        if (!selected_ && is_style_enabled("focus")) indicator_->set_background_color(ThemeColor::Transparent);
        pulse_while_focused(*this, focus_style_);
        break;
    default: break;
    }
}

TabSet::TabSet(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_justify_content(JustifyContent::FlexStart);
    set_align_items(AlignItems::Stretch);
    set_gap(0, Unit::Dp);
    set_as_navigation_container(NavigationType::HorizontalList);
    // In a window too narrow for every tab the bar scrolls sideways to the chosen one.
    set_min_width(0, Unit::Dp);
    set_overflow_x(Overflow::Auto);
}

// Returns the index that the other methods take. The first tab becomes the selection at once,
// without running the changed callback; a tab added while nothing is selected does the same.
int TabSet::add_tab(std::string_view label) {
    const int index = int(tabs_.size());
    auto* tab =
        get_current_context().create_element<Tab>(this, index, label, [this](int i) { set_active_tab(i, true); });
    tabs_.push_back(tab);
    if (active_index_ < 0) {
        active_index_ = index;
        tab->mark_selected(true);
    } else {
        tab->mark_selected(false);
    }
    return index;
}

void TabSet::set_tab_changed_callback(std::function<void(int)> callback) {
    tab_changed_callback_ = std::move(callback);
}

void TabSet::set_active_tab(int index, bool notify) {
    // Choosing the current tab again does nothing, so it causes no second notification.
    if (index >= int(tabs_.size()) || index == active_index_) return;
    // A negative index clears the selection: no tab has index -1, so the loop unmarks them all.
    active_index_ = index < 0 ? -1 : index;
    for (Tab* tab : tabs_) tab->mark_selected(tab->get_index() == active_index_);
    if (active_index_ >= 0) tabs_[size_t(active_index_)]->scroll_into_view(false);
    if (notify && tab_changed_callback_) {
        // The copy lets the callback install a different one while it runs.
        const auto callback = tab_changed_callback_;
        callback(active_index_);
    }
}

void TabSet::focus_active_tab() {
    if (active_index_ >= 0 && active_index_ < int(tabs_.size())) tabs_[size_t(active_index_)]->focus();
}

// Looks for an enabled tab from the one after from, going round the ends, and returns -1 if there
// is none. With four tabs, from 3 and step +1, i becomes 4, wraps to 0, and tab 0 is tried first.
int TabSet::get_next_enabled_tab(int from, int step) const {
    const int count = int(tabs_.size());
    if (count == 0) return -1;
    int i = from;
    for (int visited = 0; visited < count; ++visited) {
        i += step;
        if (i < 0) i = count - 1;
        if (i >= count) i = 0;
        // Back at the start, all others were disabled, so only from itself is left to answer.
        if (i == from) return tabs_[size_t(from)]->is_tab_enabled() ? from : -1;
        if (tabs_[size_t(i)]->is_tab_enabled()) return i;
    }
    // Reached when from is no tab's index, such as -1: the walk then never meets it and ends after
    // count tries.
    return -1;
}

void TabSet::set_tab_enabled(int index, bool enabled) {
    if (index < 0 || index >= int(tabs_.size())) return;
    Tab* tab = tabs_[size_t(index)];
    tab->enabled_ = enabled;
    tab->set_enabled(enabled);
    tab->set_focusable(enabled);
    if (enabled) {
        tab->set_display(Display::Block);
        return;
    }
    tab->set_display(Display::None);
    tab->set_as_primary_focus(false);
    // Runs after the tab is marked disabled, so the search does not return it. If tab 2 of three
    // is active and goes, tab 0 follows; if no tab is left, the callback receives -1. Enabling a
    // tab later does not select it.
    if (index == active_index_) set_active_tab(get_next_enabled_tab(index, +1), true);
}

} // namespace quarnui
