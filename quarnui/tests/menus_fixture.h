// The frontend menus' pages in a settings modal of the tests' own (the config modal is another
// issue's), in the UI started through its init hook (hook_fixture.h) over the real input tables:
// the fake frontend answers the modal's context, and the page tabs are listed and added to it.
#pragma once

#include "hook_fixture.h"

#include "quarnui/assign_players_modal.h"
#include "quarnui/mod_config_modal.h"
#include "quarnui/modal.h"
#include "quarnui/page_tabs.h"

#include "quarninput/profiles.h"
#include "quarninput/scanning.h"

#include <functional>
#include <string>
#include <vector>

namespace quarnui_testing {

class MenusFixture : public HookFixture {
protected:
    void SetUp() override {
        HookFixture::SetUp();
        fake.launcher = quarnui::kNoContext;
        quarnui::config::clear_page_tabs();
    }
    void TearDown() override {
        quarninput::cancel_scanning_input();
        quarninput::clear_scan_just_ended();
        quarninput::set_ui_hooks({});
        HookFixture::TearDown();
        quarnui::forget_assign_players_modal();
        quarnui::forget_mod_config_modal();
        quarnui::config::clear_page_tabs();
    }

    // The settings modal with the listed tabs, opened and built by two frames.
    void open_settings() {
        modal = quarnui::TabbedModal::create(quarnui::ModalType::Default);
        fake.config = modal->get_context();
        in(modal->get_context(), [&] {
            quarnui::config::add_page_tabs(*modal);
            modal->open();
        });
        frame();
        frame();
    }

    // Runs `body` with the context open on the test's thread, as UI-thread code runs.
    template <typename Body>
    void in(quarnui::ContextId context, Body&& body) {
        context.open();
        body();
        context.close();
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
    static SDL_Event key(SDL_Scancode scancode, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = scancode;
        e.key.keysym.sym = sym;
        return e;
    }

    quarnui::TabbedModal* modal = nullptr;
};

} // namespace quarnui_testing
