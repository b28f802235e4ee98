// The root element of every UI context: a wrapper of the context's document that remembers the
// element that last had focus (for returning focus when a context above goes away) and the last
// focusable element under the mouse.
#pragma once

#include "quarnui/element.h"

namespace quarnui {

class Document : public Element {
public:
    Document(ResourceId id, quarndoc::ElementDocument* document);

    std::string_view get_type_name() const override { return "Document"; }
    void process_event(const Event& event) override;

    // The id is given once the context has reserved the root's slot.
    void set_root_id(ResourceId id);

    // Remembers a hovered element that can take focus by navigation.
    void track_hovered_element(Element* element);
    // Asks for an Update, at which the context's focused element is remembered.
    void mark_focus_changed();
    // An element being destroyed is no longer remembered.
    void forget_element(Element* element);

    Element* get_remembered_focus() const { return remembered_focus_; }
    Element* get_remembered_hover() const { return remembered_hover_; }

private:
    Element* remembered_focus_ = nullptr;
    Element* remembered_hover_ = nullptr;
    bool focus_changed_ = false;
};

} // namespace quarnui
