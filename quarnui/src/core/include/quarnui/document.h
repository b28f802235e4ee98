// The root element of every UI context. It moves focus for the arrow keys by walking the tree of
// navigation containers the elements declare (lists, grids and free layouts) instead of the
// library's own navigation; it remembers the element that last had focus, so focus can return
// there when a context above goes away; and it remembers the last focusable element under the
// mouse, where key navigation starts after the mouse.
#pragma once

#include "quarnui/element.h"

namespace quarnui {

class Document : public Element {
public:
    Document(ResourceId id, quarndoc::ElementDocument* document);

    bool handle_navigation_key(quarndoc::Event& event) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() const override { return "Document"; }

    // The id is given once the context has reserved the root's slot.
    void set_root_id(ResourceId id);

    // Remembers a hovered element that can take focus by navigation.
    void track_hovered_element(Element* element);
    // Asks for one Update before the next frame, at which the context's focused element is
    // remembered; several changes before it give one Update.
    void mark_focus_changed();
    // An element being destroyed is no longer remembered.
    void forget_element(Element* element);

    Element* get_remembered_focus() const { return remembered_focus_; }
    Element* get_remembered_hover() const { return remembered_hover_; }

private:
    Element* remembered_focus_ = nullptr;
    Element* remembered_hover_ = nullptr;
    bool focus_changed_ = false;
    // An element missing from its container's list is said once per document.
    bool reported_missing_ = false;
};

} // namespace quarnui
