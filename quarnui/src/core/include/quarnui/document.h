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

    // The mouse entered the element: remembered when it can take focus by navigation; while the
    // mouse drives the menus it takes the keyboard focus too (unless a text field or an open list
    // holds it, or a button is held down), so the highlighted element is the one a key acts on.
    void track_hovered_element(Element* element);
    // The mouse left the element.
    void hover_ended(Element* element);
    // The element took the focus: every other hovered element outside its ancestors loses its
    // hover look, so two elements never look as if a key would act on them.
    void focus_moved_to(Element* element);
    // The context is being hidden because something else takes the screen over (a modal its
    // focused option opened): a focus change not yet remembered is remembered now, without
    // waiting for the Update, and the next show gives the focus back there. Needs the context
    // open.
    void keep_focus_to_return();
    // The element kept by keep_focus_to_return (once), else null.
    Element* take_focus_to_return();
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
    // The elements with a hover look, in the order the mouse entered them.
    std::vector<Element*> hovered_;
    bool focus_changed_ = false;
    bool return_focus_ = false;
    // An element missing from its container's list is said once per document.
    bool reported_missing_ = false;
};

} // namespace quarnui
