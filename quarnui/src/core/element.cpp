// Elements: construction and ownership, mirrored properties, conditional styles, the enabled
// state, queued text, event conversion and navigation targets.
#include "quarnui/element.h"

#include "quarnui/document.h"

#include <quarndoc/controls.h>
#include <quarndoc/element_document.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace quarnui {

using quarndoc::EventId;
using quarndoc::PropertyId;

namespace {

// Wraps a library document element so that widgets can style it, nest it and hear its events. An
// element with a parent gives its document element to the parent's, and children are destroyed
// through the open context. Properties are written both to the library and to the element's own
// style, which is applied again before the conditional styles whenever a state changes. Library
// events enter through ProcessEvent, which opens the context of the event's document, converts the
// event and passes it to handle_event. Text and updates are queued on the current context instead
// of being done at once.
Document* root_of(ContextId context) { return static_cast<Document*>(context.get_root_element()); }

// Only what differs from the document element's own value reaches it: a widget that sets the same
// style every frame (a focus border that is not focused) costs the library nothing.
void set_library_property(quarndoc::Element& base, PropertyId id, const quarndoc::Property& property) {
    const quarndoc::Property* local = base.GetLocalProperty(id);
    if (local == nullptr || !(*local == property)) base.SetProperty(id, property);
}

} // namespace

// Each input character is looked at once, so the '&' of an escape is not escaped again: "a<b"
// followed by a newline becomes "a&lt;b<br/>".
std::string encode_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n': out += "<br/>"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

// Needs an open context, whose document creates the library element. Without a parent that element
// stays in owned_base_; with one, its ownership moves to the parent's library element and base_ is
// just a pointer to it.
Element::Element(ResourceId id, Element* parent, uint32_t events_enabled, const std::string& tag, bool can_set_text)
    : Style(id), can_set_text_(can_set_text) {
    ContextId context = get_current_context();
    owned_base_ = context.get_document()->CreateElement(tag);
    base_ = owned_base_.get();
    if (parent != nullptr) {
        parent_ = parent;
        parent->adopt(this, std::move(owned_base_));
    }
    set_display(Display::Block);
    set_property(PropertyId::BoxSizing,
                 quarndoc::Property(int(quarndoc::Style::BoxSizing::BorderBox), quarndoc::Unit::KEYWORD));
    register_event_listeners(events_enabled);
}

// A wrapper borrows a library element that something else owns. It sets no default style and no
// listeners, and its destructor leaves the library element and the children alone.
Element::Element(ResourceId id, quarndoc::Element* existing) : Style(id), base_(existing), wrapper_(true) {}

void Element::adopt(Element* child, quarndoc::ElementPtr document_element) {
    child->base_ = base_->AppendChild(std::move(document_element));
    // Children of an element whose text can be set are listed too: its new markup destroys their
    // document elements, so they are destroyed first (see ContextId::process_updates).
    children_.push_back(child);
    // A wrapper's child list ends with the wrapper and its destructor skips the children, so the
    // context has to keep track of them.
    if (wrapper_) get_current_context().add_loose_element(child);
}

Element::~Element() {
    if (!wrapper_) {
        if (!children_.empty()) {
            ContextId context = get_current_context();
            // The list is emptied before the loop, so nothing that runs during a child's
            // destruction can find siblings that are already gone.
            std::vector<Element*> children = std::move(children_);
            children_.clear();
            for (Element* child : children) context.destroy_element(child);
        }
        // An empty owned_base_ means the library element sits in the document tree. RemoveChild
        // returns its ownership, and dropping that result frees it. An element that was never
        // attached is freed by owned_base_ itself.
        if (owned_base_ == nullptr && base_ != nullptr) {
            if (quarndoc::Element* parent = base_->GetParentNode()) parent->RemoveChild(base_);
        }
    }
}

void Element::set_property(PropertyId id, const quarndoc::Property& property) {
    set_library_property(*base_, id, property);
    // The own copy is what apply_styles writes back when a conditional style no longer holds.
    Style::set_property(id, property);
}

void Element::clear_property(PropertyId id) {
    base_->RemoveProperty(id);
    Style::clear_property(id);
}

// False means the key was not used here, and ProcessEvent then sends an ordinary Navigate event.
bool Element::handle_navigation_key(quarndoc::Event&) { return false; }
void Element::process_event(const Event&) {}
InputValue Element::get_input_value() { return std::monostate{}; }
void Element::set_input_value(const InputValue&) {}

// ---- Tree ----

void Element::set_parent(Element* new_parent) {
    if (parent_ == nullptr) return;
    ContextId context = get_current_context();
    // This comes before adopt, which lists the element as loose again if the new parent is a
    // wrapper too.
    if (parent_->wrapper_) context.remove_loose_element(this);
    auto& siblings = parent_->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(),
                           [&](Element* e) { return e->get_resource_id() == get_resource_id(); });
    if (it != siblings.end()) siblings.erase(it);
    // Ownership is held here between the two parents; dropping the returned pointer would free the
    // library element.
    if (quarndoc::Element* old = base_->GetParentNode()) owned_base_ = old->RemoveChild(base_);
    parent_ = new_parent;
    new_parent->adopt(this, std::move(owned_base_));
}

// With destroy false only the list entry goes; the element and its library element stay as they
// are. Returns false when no direct child has that ID.
bool Element::remove_child(ResourceId child, bool destroy) {
    ContextId context = get_current_context();
    auto it =
        std::find_if(children_.begin(), children_.end(), [&](Element* e) { return e->get_resource_id() == child; });
    if (it == children_.end()) return false;
    Element* element = *it;
    children_.erase(it);
    if (destroy) context.destroy_element(element);
    return true;
}

void Element::clear_children() {
    if (children_.empty()) return;
    ContextId context = get_current_context();
    std::vector<Element*> children = std::move(children_);
    children_.clear();
    for (Element* child : children) context.destroy_element(child);
}

void Element::set_id(const std::string& id) {
    id_ = id;
    base_->SetId(id);
}

void Element::register_event_listeners(uint32_t events_enabled) {
    events_enabled_ = events_enabled;
    const auto listen = [&](EventType type, std::initializer_list<EventId> ids) {
        // Enable and Update have no library event in this table: Enable is sent by
        // propagate_disabled, and updates are asked for with queue_update.
        if ((events_enabled & event_bit(type)) == 0) return;
        for (EventId id : ids) base_->AddEventListener(id, this);
    };
    listen(EventType::Click, {EventId::Click});
    listen(EventType::Focus, {EventId::Focus, EventId::Blur});
    listen(EventType::Hover, {EventId::Mouseover, EventId::Mouseout});
    listen(EventType::Drag, {EventId::Drag, EventId::Dragstart, EventId::Dragend});
    listen(EventType::Text, {EventId::Change});
    // Navigation and menu actions share one Keydown listener, so an element with both does not get
    // each key press twice.
    if ((events_enabled & (event_bit(EventType::Navigate) | event_bit(EventType::MenuAction))) != 0) {
        base_->AddEventListener(EventId::Keydown, this);
    }
    listen(EventType::MouseButton, {EventId::Mousedown, EventId::Mouseup});
}

// ---- Conditional styles ----

void Element::add_style(Style* style, std::string_view state) { add_style(style, {state}); }

// A style applies once all its states are enabled, tracked as a count of those still missing: with
// two states and one of them enabled, the count starts at 1. The style is kept by pointer and not
// owned, so it must outlive its use here. Nothing is applied until the next apply_styles.
void Element::add_style(Style* style, std::initializer_list<std::string_view> states) {
    const auto index = static_cast<uint32_t>(styles_.size());
    uint32_t unmet = 0;
    for (std::string_view state : states) {
        // The index is the slot the style takes below. A state named twice is indexed and counted
        // twice, so the count still comes back to 0.
        state_index_.emplace(state, index);
        if (!enabled_states_.contains(state)) ++unmet;
    }
    styles_.push_back(style);
    unmet_counts_.push_back(unmet);
}

void Element::set_style_enabled(std::string_view state, bool enable) {
    // Setting a state to what it already is must stop here: a second enable would lower the
    // unsigned counts again and wrap them below 0.
    if (enabled_states_.contains(state) == enable) return;
    if (enable) {
        enabled_states_.insert(state);
    } else {
        enabled_states_.erase(state);
    }
    auto [first, last] = state_index_.equal_range(state);
    for (auto it = first; it != last; ++it) {
        if (enable) {
            --unmet_counts_[it->second];
        } else {
            ++unmet_counts_[it->second];
        }
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view state) const { return enabled_states_.contains(state); }

void Element::apply_style(const Style& style) {
    // Nothing is ever removed.
    for (const auto& [id, property] : style.get_properties()) set_library_property(*base_, id, property);
}

void Element::apply_styles() {
    // The own properties go first and the conditional styles follow in the order they were added,
    // so the last one that holds wins. A property that only a conditional style sets keeps its
    // value after the state ends; give it a base value on the element if it should go back.
    apply_style(*this);
    for (size_t i = 0; i < styles_.size(); ++i) {
        if (unmet_counts_[i] == 0) apply_style(*styles_[i]);
    }
}

// ---- Enabled state ----

void Element::set_enabled(bool enabled) {
    enabled_ = enabled;
    propagate_disabled(disabled_from_parent_);
}

bool Element::is_enabled() const { return enabled_ && !disabled_from_parent_; }

// disabled_ is the combined state last announced, so the attribute, the event and the walk down
// happen only when it flips. If a parent is enabled again while this element is disabled itself,
// the parent flag is updated but the combined state stays true, and the subtree is left alone.
void Element::propagate_disabled(bool parent_disabled) {
    disabled_from_parent_ = parent_disabled;
    const bool disabled = parent_disabled || !enabled_;
    if (disabled == disabled_) return;
    disabled_ = disabled;
    if (disabled) {
        base_->SetAttribute("disabled", true);
    } else {
        base_->RemoveAttribute("disabled");
    }
    if ((events_enabled_ & event_bit(EventType::Enable)) != 0) {
        handle_event(Event{EventType::Enable, EventEnable{!disabled}});
    }
    // Children get the combined state, not just the parent's, so a disabled element anywhere above
    // reaches them.
    for (Element* child : children_) child->propagate_disabled(disabled);
}

// ---- Text, attributes, values ----

void Element::set_text(std::string_view text) {
    if (!can_set_text_) return;
    // The text is replaced later by the context, because the new markup destroys the document
    // elements of any children and those must be destroyed first.
    get_current_context().queue_set_text(this, encode_text(text));
}

// The text is taken as markup: a '<' starts a tag here, where set_text would show it.
void Element::set_text_unsafe(std::string_view text) {
    if (!can_set_text_) return;
    get_current_context().queue_set_text(this, std::string(text));
}

void Element::set_attribute(const std::string& name, const std::string& value) { base_->SetAttribute(name, value); }
void Element::set_src(std::string_view src) { base_->SetAttribute("src", std::string(src)); }
std::string Element::get_input_text() { return base_->GetAttribute<std::string>("value", ""); }
void Element::set_input_text(std::string_view text) { base_->SetAttribute("value", std::string(text)); }

void Element::set_select_value(std::string_view value) {
    if (base_->GetTagName() != "select") return;
    if (auto* select = dynamic_cast<quarndoc::ElementFormControlSelect*>(base_)) select->SetValue(std::string(value));
}

// Looks at direct children only and returns the first match as a wrapper, so letting the result go
// does not remove the child.
Element Element::select_child_by_tag(std::string_view tag) {
    const int count = base_->GetNumChildren(true);
    for (int i = 0; i < count; ++i) {
        quarndoc::Element* child = base_->GetChild(i);
        if (child->GetTagName() == tag) return Element(ResourceId{0}, child);
    }
    throw std::runtime_error("Select element has no child with the specified tag name");
}

bool Element::is_pseudo_class_set(const std::string& name) const { return base_->IsPseudoClassSet(name); }

uint32_t Element::get_input_value_u32() {
    InputValue value = get_input_value();
    if (const auto* u = std::get_if<uint32_t>(&value)) return *u;
    // Fractions are cut towards zero: 2.9 gives 2. A value that is none of the three number types,
    // such as the default empty one, gives 0.
    if (const auto* f = std::get_if<float>(&value)) return static_cast<uint32_t>(*f);
    if (const auto* d = std::get_if<double>(&value)) return static_cast<uint32_t>(*d);
    return 0;
}

float Element::get_input_value_float() {
    InputValue value = get_input_value();
    if (const auto* u = std::get_if<uint32_t>(&value)) return static_cast<float>(*u);
    if (const auto* f = std::get_if<float>(&value)) return *f;
    if (const auto* d = std::get_if<double>(&value)) return static_cast<float>(*d);
    return 0.0f;
}

// ---- Geometry ----

float Element::get_absolute_left() { return base_->GetAbsoluteLeft(); }
float Element::get_absolute_top() { return base_->GetAbsoluteTop(); }
float Element::get_offset_top() { return base_->GetOffsetTop(); }
float Element::get_scroll_top() { return base_->GetScrollTop(); }
float Element::get_client_width() { return base_->GetClientWidth(); }
float Element::get_client_height() { return base_->GetClientHeight(); }

// ---- Focus, scrolling, updates ----

void Element::focus() { base_->Focus(false); }

void Element::enable_focus() {
    set_tab_index_auto();
    set_focusable(true);
    for (NavDirection d : {NavDirection::Up, NavDirection::Down, NavDirection::Left, NavDirection::Right})
        set_nav_auto(d);
}

void Element::scroll_into_view(bool smooth) {
    if (base_ == nullptr) return;
    base_->ScrollIntoView({quarndoc::ScrollAlignment::Nearest, quarndoc::ScrollAlignment::Nearest,
                           smooth ? quarndoc::ScrollBehavior::Smooth : quarndoc::ScrollBehavior::Instant});
}

// Brings the nearest ancestor marked to be shown whole into view, then the element itself. The
// element comes last so that it wins when the ancestor is too large to fit.
void Element::reveal() {
    for (Element* e = parent_; e != nullptr; e = e->parent_) {
        if (!e->shown_whole_around_focus_) continue;
        e->scroll_into_view(false);
        break;
    }
    scroll_into_view(false);
}

void Element::queue_update() { get_current_context().queue_element_update(get_resource_id()); }

// ---- Navigation ----

void Element::set_as_navigation_container(NavigationType type) {
    nav_container_ = true;
    nav_type_ = type;
    // The search starts at the parent, so the element does not find itself. The entry only lasts
    // until the next arrow key, when build_navigation_list makes the lists anew.
    if (Element* container = get_nav_container()) container->nav_children_.push_back(this);
}

Element* Element::get_nav_container() const {
    for (Element* e = parent_; e != nullptr; e = e->parent_) {
        if (e->nav_container_) return e;
    }
    return nullptr;
}

void Element::set_nav_wrapping(bool wrapping) { nav_wrapping_ = wrapping; }
void Element::set_as_primary_focus(bool primary) { primary_focus_ = primary; }

// Returns 2 for an element that cannot take focus (hidden, disabled itself or without focus), 1
// for one the arrow keys can stop at, and 0 for one that takes focus but has no automatic tab
// index. A disabled ancestor is not looked at here; the list builders skip its whole subtree
// instead.
int Element::get_focusability() {
    if (!base_->IsVisible(false) || !enabled_) return 2;
    const quarndoc::ComputedValues& values = base_->GetComputedValues();
    if (values.focus() == quarndoc::Style::Focus::None) return 2;
    return values.tab_index() == quarndoc::Style::TabIndex::Auto ? 1 : 0;
}

// The second try for a container whose normal walk found nothing. Unlike that walk it ignores
// container marks, so a nested container dropped for being empty can still be listed as a stop of
// its own.
void Element::collect_tab_stops(Element* container) {
    for (Element* child : children_) {
        if (!child->base_->IsVisible(false) || !child->enabled_) continue;
        const quarndoc::ComputedValues& values = child->base_->GetComputedValues();
        if (values.focus() != quarndoc::Style::Focus::Auto) continue;
        if (values.tab_index() == quarndoc::Style::TabIndex::Auto) {
            container->nav_children_.push_back(child);
        } else {
            child->collect_tab_stops(container);
        }
    }
}

// Fills the lists in child order. The caller clears the container's own list first; those of
// nested containers are cleared on the way down.
void Element::build_navigation_list(Element* container, Element* focused) {
    if (!base_->IsVisible(false)) return;
    for (Element* child : children_) {
        // The focused element is listed even when hidden or disabled, because the search for a
        // target starts by finding it in its container's list.
        if (child == focused) {
            container->nav_children_.push_back(child);
            continue;
        }
        if (!child->base_->IsVisible(false) || !child->enabled_) continue;
        if (child->get_focusability() == 1 || child->nav_container_) {
            container->nav_children_.push_back(child);
            if (child->nav_container_) {
                child->nav_children_.clear();
                child->build_navigation_list(child, focused);
                if (child->nav_children_.empty()) child->collect_tab_stops(child);
                // A container with nothing to stop at is taken out again, or the descent to a leaf
                // would end on it and focus it. It is still the last entry, since its own walk
                // added only to its own list.
                if (child->nav_children_.empty()) container->nav_children_.pop_back();
            }
        } else {
            // An element that is neither a stop nor a container is looked through, and its
            // children join the same list. This matches get_nav_container, which skips such
            // parents on the way up.
            child->build_navigation_list(container, focused);
        }
    }
}

// ---- Events ----

void Element::handle_event(const Event& event) {
    // Callbacks are queued first and the element's own handler runs last, as it may destroy the
    // element.
    for (const UICallback& callback : callbacks_) queue_ui_callback(get_resource_id(), event, callback);
    process_event(event);
}

void Element::register_callback(ContextId context, uint32_t function, uint32_t user_data) {
    callbacks_.push_back(UICallback{context, function, user_data});
}

void Element::ProcessEvent(quarndoc::Event& event) {
    const ContextId previous = try_close_current_context();
    quarndoc::Element* target = event.GetTargetElement();
    ContextId context = get_context_from_document(target != nullptr ? target->GetOwnerDocument() : nullptr);
    // Remembers whether this call opened the context, so that it closes only what it opened.
    const bool opened = context != kNoContext && context.open_if_not_already();

    // Read before any delivery: a handler may destroy this element.
    const uint32_t mask = events_enabled_;
    const float x = event.GetParameter<float>("mouse_x", 0.0f);
    const float y = event.GetParameter<float>("mouse_y", 0.0f);
    // These events are converted in whatever phase they arrive, so a click or key press on a child
    // also reaches a listening parent as it bubbles.
    switch (event.GetId()) {
    case EventId::Mousedown:
    case EventId::Mouseup: {
        const int button = event.GetParameter<int>("button", -1);
        // A missing button reads as -1 and is dropped, as is one above 2, so the cast gets only 0
        // to 2.
        if (button >= 0 && button <= 2) {
            handle_event(Event{EventType::MouseButton,
                               EventMouseButton{x, y, MouseButton(button), event.GetId() == EventId::Mousedown}});
        }
        break;
    }
    case EventId::Click: handle_event(Event{EventType::Click, EventClick{x, y}}); break;
    case EventId::Drag: handle_event(Event{EventType::Drag, EventDrag{x, y, DragPhase::Move}}); break;
    case EventId::Keydown: {
        const int key = event.GetParameter<int>("key_identifier", 0);
        if ((mask & event_bit(EventType::Navigate)) != 0) {
            // A key used up by navigation gives neither a Navigate event nor a menu action.
            // Otherwise one key can give both.
            if (handle_navigation_key(event)) break;
            switch (key) {
            case quarndoc::KI_LEFT: handle_event(Event{EventType::Navigate, EventNavigate{NavDirection::Left}}); break;
            case quarndoc::KI_UP: handle_event(Event{EventType::Navigate, EventNavigate{NavDirection::Up}}); break;
            case quarndoc::KI_RIGHT:
                handle_event(Event{EventType::Navigate, EventNavigate{NavDirection::Right}});
                break;
            case quarndoc::KI_DOWN: handle_event(Event{EventType::Navigate, EventNavigate{NavDirection::Down}}); break;
            default: break;
            }
        }
        if ((mask & event_bit(EventType::MenuAction)) != 0) {
            const MenuAction action = get_menu_action(key);
            if (action != MenuAction::None) handle_event(Event{EventType::MenuAction, EventMenuAction{action}});
        }
        break;
    }
    default: break;
    }

    // These events concern the element itself. Taken while bubbling, they would tell a parent it
    // was focused or hovered when only its child was.
    if (event.GetPhase() == quarndoc::EventPhase::Target) {
        switch (event.GetId()) {
        case EventId::Mouseover:
            handle_event(Event{EventType::Hover, EventHover{true}});
            // Comes after the hover event because, while keys drive the menus, the document may
            // answer with a second event that ends the hover.
            if (context != kNoContext) root_of(context)->track_hovered_element(this);
            break;
        case EventId::Mouseout:
            handle_event(Event{EventType::Hover, EventHover{false}});
            if (context != kNoContext) root_of(context)->hover_ended(this);
            break;
        case EventId::Focus:
            handle_event(Event{EventType::Focus, EventFocus{true}});
            // Scrolls only while the mouse is not driving the menus; otherwise the content would
            // move under the pointer.
            if (const UiState* state = get_ui_state(); state != nullptr && !state->mouse_active) reveal();
            // Focus on the document itself is not recorded, so it does not end hovers or mark a
            // focus change.
            if (context != kNoContext && root_of(context) != this) {
                root_of(context)->focus_moved_to(this);
                root_of(context)->mark_focus_changed();
            }
            break;
        case EventId::Blur: handle_event(Event{EventType::Focus, EventFocus{false}}); break;
        case EventId::Dragstart: handle_event(Event{EventType::Drag, EventDrag{x, y, DragPhase::Start}}); break;
        case EventId::Dragend: handle_event(Event{EventType::Drag, EventDrag{x, y, DragPhase::End}}); break;
        case EventId::Change:
            if ((mask & event_bit(EventType::Text)) != 0) {
                if (const quarndoc::Variant* value = base_->GetAttribute("value")) {
                    handle_event(Event{EventType::Text, EventText{value->Get<std::string>("")}});
                }
            }
            break;
        default: break;
        }
    }

    // From here on only locals are used, since the element may be gone. The event's context is
    // closed before the caller's is opened again.
    if (opened) context.close();
    if (previous != kNoContext) {
        ContextId reopen = previous;
        reopen.open();
    }
}

} // namespace quarnui
