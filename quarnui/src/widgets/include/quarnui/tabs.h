// A horizontal bar of tab buttons with at most one active tab. It reports every change of the
// active tab through one callback; its owner decides what the tabs show.
#pragma once

#include "quarnui/label_button.h"

#include <functional>
#include <string_view>
#include <vector>

namespace quarnui {

class Tab : public Element {
public:
    Tab(ResourceId id, Element* parent, int index, std::string_view label, std::function<void(int)> on_click);
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "Tab"; }

    int get_index() const { return index_; }
    bool is_selected() const { return selected_; }
    bool is_tab_enabled() const { return enabled_; }
    Element* get_indicator() const { return indicator_; }
    Label* get_label() const { return label_; }

private:
    friend class TabSet;
    // Selected: the container's primary focus, "checked", and the solid underline.
    void mark_selected(bool selected);

    Style hover_style_{kNoResource};
    Style checked_style_{kNoResource};
    Style focus_style_{kNoResource};
    Style disabled_style_{kNoResource};
    int index_;
    bool selected_ = false;
    std::function<void(int)> on_click_;
    Label* label_ = nullptr;
    Element* indicator_ = nullptr;
    bool enabled_ = true;
};

class TabSet : public Element {
public:
    TabSet(ResourceId id, Element* parent);
    // The new tab's index. The first tab added becomes the active one, without a callback.
    int add_tab(std::string_view label);
    void set_tab_changed_callback(std::function<void(int)> callback);
    // An index at or past the count, or the active one, changes nothing; below zero leaves no
    // tab active.
    void set_active_tab(int index, bool notify);
    int get_active_tab() const { return active_index_; }
    void focus_active_tab();
    // The next enabled tab from `from` in steps of -1 or +1, wrapping; `from` itself when it is
    // the only enabled one; -1 when none is. Each tab is visited at most once.
    int get_next_enabled_tab(int from, int step) const;
    // Disabling the active tab selects the next enabled one (with the callback).
    void set_tab_enabled(int index, bool enabled);
    const std::vector<Tab*>& get_tabs() const { return tabs_; }
    std::string_view get_type_name() const override { return "TabSet"; }

private:
    std::vector<Tab*> tabs_;
    std::function<void(int)> tab_changed_callback_;
    int32_t active_index_ = -1;
};

} // namespace quarnui
