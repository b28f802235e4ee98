// The frontend menus' context guard and modal lookup.
#include "menu_context.h"

namespace quarnui::menus {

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
