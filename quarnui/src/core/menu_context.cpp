// Context switches and modal lookup for the frontend menus.
#include "menu_context.h"

namespace quarnui::menus {

// The call that closes the open context also tells which one it was. When it was the target
// itself, switched_ stays false, so the destructor leaves that context open.
ScopedContext::ScopedContext(ContextId target) : target_(target) {
    previous_ = try_close_current_context();
    if (previous_ == target_) {
        target_.open();
        return;
    }
    switched_ = true;
    target_.open();
}

// The target closes before the earlier context reopens; kNoContext means none was open.
ScopedContext::~ScopedContext() {
    if (!switched_) return;
    target_.close();
    if (previous_ != kNoContext) previous_.open();
}

ScopedNoContext::ScopedNoContext() : previous_(try_close_current_context()) {}

ScopedNoContext::~ScopedNoContext() {
    if (previous_ != kNoContext) previous_.open();
}

Modal* find_enclosing_modal(Element* element) {
    for (Element* e = element; e != nullptr; e = e->get_parent()) {
        if (auto* modal = dynamic_cast<Modal*>(e)) return modal;
    }
    return nullptr;
}

} // namespace quarnui::menus
