// The frontend menus' own pages (the controls page, the mod menu) in the real settings modal,
// over the menus' fixture (menu_fixture.h: the UI through its init hook, configuration files in a
// temporary folder) and the real input tables.
#pragma once

#include "menu_fixture.h"

#include "quarnui/assign_players_modal.h"
#include "quarnui/config_modal.h"
#include "quarnui/config_tabs.h"
#include "quarnui/menu_input_hooks.h"
#include "quarnui/mod_config_modal.h"
#include "quarnui/modal.h"

#include "quarninput/profiles.h"
#include "quarninput/scanning.h"

#include <functional>
#include <string>
#include <vector>

namespace quarnui_testing {

class MenusFixture : public MenuFixture {
protected:
    void TearDown() override {
        quarninput::cancel_scanning_input();
        quarninput::clear_scan_just_ended();
        quarninput::set_ui_hooks({});
        MenuFixture::TearDown();
        quarnui::forget_assign_players_modal();
        quarnui::forget_mod_config_modal();
    }

    // The settings modal over the tabs registered so far, opened on the first and built by two
    // frames.
    void open_settings() {
        quarnui::config::finalize();
        quarnui::config::init_modal();
        quarnui::config::open();
        modal = quarnui::config::get_modal();
        frame();
        frame();
    }

    void in_settings(const std::function<void()>& body) { in(modal->get_context(), body); }

    void press(quarnui::Element* element) {
        in(context_of(element), [&] { element->handle_event({quarnui::EventType::Click, quarnui::EventClick{0, 0}}); });
    }
    void action(quarnui::Modal* target, quarnui::MenuAction a) {
        in(target->get_context(), [&] {
            target->handle_event({quarnui::EventType::MenuAction, quarnui::EventMenuAction{a}});
        });
    }
    quarnui::ContextId context_of(quarnui::Element* element) {
        std::lock_guard lock(quarnui::ui_mutex());
        return quarnui::get_context_from_document(element->get_base()->GetOwnerDocument());
    }

    // The element's text as last laid out (no queued texts applied).
    static std::string text_of(quarnui::Element* e) {
        quarndoc::Element* base = e->get_base();
        return base->GetNumChildren() > 0 ? static_cast<quarndoc::ElementText*>(base->GetChild(0))->GetText() : "";
    }
    // Each prompt as its label and glyph texts.
    static std::vector<std::vector<std::string>> prompts(quarnui::Modal* m) {
        std::vector<std::vector<std::string>> out;
        if (m->get_prompts_row() == nullptr) return out;
        for (quarnui::Element* prompt : m->get_prompts_row()->get_children()) {
            std::vector<std::string> texts;
            for (quarnui::Element* label : prompt->get_children()) texts.push_back(text_of(label));
            out.push_back(texts);
        }
        return out;
    }
    static SDL_Event key(SDL_Scancode scancode, SDL_Keycode sym) { return key_down(scancode, sym); }

    quarnui::TabbedModal* modal = nullptr;
};

} // namespace quarnui_testing
