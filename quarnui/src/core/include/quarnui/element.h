// The base of every UI element: it drives one document-library element, mirrors its own style
// properties onto it, turns the library's events into the program's Event records, and keeps
// children, conditional styles, the enabled state, queued text, mod callbacks and the flags the
// root Document builds navigation from.
#pragma once

#include "quarnui/style.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include <quarndoc/element.h>
#include <quarndoc/event.h>

#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

namespace quarnui {

enum class EventType : uint32_t {
    Click = 1,
    Focus = 2,
    Hover = 3,
    Enable = 4,
    Drag = 5,
    Text = 6,
    Update = 7,
    Navigate = 8,
    MouseButton = 9,
    MenuAction = 10
};
constexpr uint32_t event_bit(EventType type) { return 1u << uint32_t(type); }

enum class DragPhase : uint32_t { Start = 1, Move = 2, End = 3 };
enum class MouseButton : uint32_t { Left = 0, Right = 1, Middle = 2 };
enum class NavigationType : uint32_t {
    Free = 1,
    VerticalList = 2,
    HorizontalList = 3,
    VerticalGrid = 4,
    HorizontalGrid = 5
};

struct EventClick {
    float x, y;
};
struct EventFocus {
    bool active;
};
struct EventHover {
    bool active;
};
struct EventEnable {
    bool active;
};
struct EventDrag {
    float x, y;
    DragPhase phase;
};
struct EventText {
    std::string text;
};
struct EventNavigate {
    NavDirection direction;
};
struct EventMouseButton {
    float x, y;
    MouseButton button;
    bool pressed;
};
struct EventMenuAction {
    MenuAction action;
};

using EventPayload = std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText, EventNavigate,
                                  EventMouseButton, EventMenuAction, std::monostate>;

struct Event {
    EventType type;
    EventPayload payload;
};

// A mod callback on an element: the context open when it was registered, the guest function
// and its user data.
struct UICallback {
    ContextId context;
    uint32_t function;
    uint32_t user_data;
};

using InputValue = std::variant<uint32_t, float, double, std::monostate>;

class Element : public Style, public quarndoc::EventListener {
public:
    // A new document element with the tag, under the parent's when one is given; needs the open
    // context (error 5).
    Element(ResourceId id, Element* parent, uint32_t events_enabled, const std::string& tag, bool can_set_text);
    // A wrapper of an existing document element: owns nothing, listens to nothing.
    Element(ResourceId id, quarndoc::Element* existing);
    ~Element() override;

    void set_property(quarndoc::PropertyId id, const quarndoc::Property& property) override;
    void clear_property(quarndoc::PropertyId id) override;
    bool is_element() const override { return true; }

    virtual bool handle_navigation_key(quarndoc::Event& event);
    virtual void process_event(const Event& event);
    virtual InputValue get_input_value();
    virtual void set_input_value(const InputValue& value);
    virtual std::string_view get_type_name() const { return "Element"; }
    // The text with markup characters as entities, as the inner markup on the next UI frame.
    virtual void set_text(std::string_view text);

    void ProcessEvent(quarndoc::Event& event) override;

    // ---- Tree ----
    void set_parent(Element* new_parent);
    bool remove_child(ResourceId child, bool destroy);
    void clear_children();
    void set_id(const std::string& id);
    const std::string& get_id() const { return id_; }
    void register_event_listeners(uint32_t events_enabled);
    Element* get_parent() const { return parent_; }
    const std::vector<Element*>& get_children() const { return children_; }
    quarndoc::Element* get_base() const { return base_; }
    bool is_wrapper() const { return wrapper_; }
    bool can_set_text() const { return can_set_text_; }

    // ---- Conditional styles ----
    void add_style(Style* style, std::string_view state);
    void add_style(Style* style, std::initializer_list<std::string_view> states);
    void set_style_enabled(std::string_view state, bool enable);
    bool is_style_enabled(std::string_view state) const;
    void apply_styles();

    // ---- Enabled state ----
    void set_enabled(bool enabled);
    bool is_enabled() const;

    // ---- Text, attributes, values ----
    void set_text_unsafe(std::string_view text);
    void set_attribute(const std::string& name, const std::string& value);
    void set_src(std::string_view src);
    std::string get_input_text();
    void set_input_text(std::string_view text);
    void set_select_value(std::string_view value);
    // A wrapper of the first child (non-document children included) with the tag; throws
    // std::runtime_error when there is none.
    Element select_child_by_tag(std::string_view tag);
    bool is_pseudo_class_set(const std::string& name) const;
    uint32_t get_input_value_u32();
    float get_input_value_float();

    // ---- Geometry (as of the last Update) ----
    float get_absolute_left();
    float get_absolute_top();
    float get_offset_top();
    float get_scroll_top();
    float get_client_width();
    float get_client_height();

    // ---- Focus, scrolling, updates ----
    void focus();
    void enable_focus();
    void scroll_into_view(bool smooth);
    // Scrolls the boxes around the element until it shows: first the nearest enclosing element
    // marked to show whole (a settings row, its name above the control that has the focus), then
    // the element itself. Focus moved by keys or a controller comes here; focus the pointer gave
    // does not (the element is under it, and the list must not move under a wheel or the pointer).
    void reveal();
    void set_shown_whole_around_focus(bool whole) { shown_whole_around_focus_ = whole; }
    void queue_update();

    // ---- Navigation ----
    void set_as_navigation_container(NavigationType type);
    Element* get_nav_container() const;
    void set_nav_wrapping(bool wrapping);
    void set_as_primary_focus(bool primary);
    // 1: can take focus by navigation; 0: focusable with tab-index none; 2: cannot take focus.
    int get_focusability();
    void collect_tab_stops(Element* container);
    void build_navigation_list(Element* container, Element* focused);
    bool is_navigation_container() const { return nav_container_; }
    bool is_nav_wrapping() const { return nav_wrapping_; }
    bool is_primary_focus() const { return primary_focus_; }
    NavigationType get_navigation_type() const { return nav_type_; }
    std::vector<Element*>& get_navigation_children() { return nav_children_; }

    // ---- Events and callbacks ----
    void handle_event(const Event& event);
    void register_callback(ContextId context, uint32_t function, uint32_t user_data);
    uint32_t get_events_enabled() const { return events_enabled_; }
    const std::string& get_debug_name() const { return debug_name_; }
    void set_debug_name(std::string name) { debug_name_ = std::move(name); }

protected:
    void clear_wrapper_flag() { wrapper_ = false; }

private:
    void apply_style(const Style& style);
    void propagate_disabled(bool parent_disabled);
    // Appends a child's document element under this one and lists the child.
    void adopt(Element* child, quarndoc::ElementPtr document_element);

    quarndoc::Element* base_ = nullptr;
    quarndoc::ElementPtr owned_base_;
    uint32_t events_enabled_ = 0;
    std::vector<Style*> styles_;
    std::vector<uint32_t> unmet_counts_;
    std::unordered_set<std::string_view> enabled_states_;
    std::unordered_multimap<std::string_view, uint32_t> state_index_;
    std::vector<UICallback> callbacks_;
    Element* parent_ = nullptr;
    std::vector<Element*> children_;
    std::string id_;
    std::string debug_name_;
    bool wrapper_ = false;
    bool enabled_ = true;
    bool disabled_ = false;
    bool disabled_from_parent_ = false;
    bool can_set_text_ = false;
    bool nav_container_ = false;
    bool nav_wrapping_ = false;
    NavigationType nav_type_ = NavigationType::Free;
    bool primary_focus_ = false;
    bool shown_whole_around_focus_ = false;
    std::vector<Element*> nav_children_;
};

// The markup of set_text: "<br/>" for a line feed, entities for " & < >, every other byte as is.
std::string encode_text(std::string_view text);

template <typename T, typename... Args>
T* ContextId::create_element(Args&&... args) {
    const ResourceId id = reserve_resource_id(true);
    auto element = std::make_unique<T>(id, std::forward<Args>(args)...);
    T* raw = element.get();
    add_resource(id, std::move(element));
    return raw;
}

} // namespace quarnui
