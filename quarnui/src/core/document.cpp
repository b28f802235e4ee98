// The root Document's focus and hover memory.
#include "quarnui/document.h"

namespace quarnui {

Document::Document(ResourceId id, quarndoc::ElementDocument* document) : Element(id, document) {
    // Built as a wrapper of the context's document, then owned by the context like any element:
    // its children are destroyed with it.
    clear_wrapper_flag();
    set_as_navigation_container(NavigationType::VerticalList);
    set_debug_name("Document");
}

void Document::set_root_id(ResourceId id) { set_resource_id(id); }

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !focus_changed_) return;
    focus_changed_ = false;
    ContextId context = get_current_context();
    if (Element* focused = context.get_focused_element()) remembered_focus_ = focused;
}

void Document::track_hovered_element(Element* element) {
    if (element->get_focusability() == 1) remembered_hover_ = element;
}

void Document::mark_focus_changed() {
    if (focus_changed_) return;
    focus_changed_ = true;
    queue_update();
}

void Document::forget_element(Element* element) {
    if (remembered_focus_ == element) remembered_focus_ = nullptr;
    if (remembered_hover_ == element) remembered_hover_ = nullptr;
}

} // namespace quarnui
