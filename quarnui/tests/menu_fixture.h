// The frontend menus in the UI started through its own init hook (hook_fixture.h), with the real
// prompt, the configuration files in a temporary folder, and recording seams for what leaves the
// menus: the settings handed to the renderer and the input profiles' loading.
#pragma once

#include "hook_fixture.h"

#include "quarnui/config_modal.h"
#include "quarnui/config_page_options.h"
#include "quarnui/config_tabs.h"
#include "quarnui/graphics_page.h"
#include "quarnui/prompt.h"

#include "harness/temp_folder.h"
#include "quarn/config_path.h"

#include <quarndoc/element.h>

#include <string>
#include <vector>

namespace quarnui_testing {

inline std::vector<kalvane::renderer::GraphicsConfig> g_handed_settings;
inline std::vector<std::filesystem::path> g_profile_loads;

class MenuFixture : public HookFixture {
protected:
    void SetUp() override {
        quarn::set_config_path(folder.path());
        g_handed_settings.clear();
        g_profile_loads.clear();
        quarnui::config::set_graphics_config_sink(
            [](const kalvane::renderer::GraphicsConfig& settings) { g_handed_settings.push_back(settings); });
        quarnui::config::set_profiles_loader(
            [](const std::filesystem::path& path) { g_profile_loads.push_back(path); });
        HookFixture::SetUp();
        quarnui::init_prompt_context();
    }
    void TearDown() override {
        quarnui::set_prompt_opener(nullptr);
        HookFixture::TearDown();
        quarnui::config::reset();
        quarnui::config::set_graphics_config_sink(nullptr);
        quarnui::config::set_profiles_loader(nullptr);
    }

    // The general, graphics and sound pages, loaded, and the modal over them.
    void build_settings() {
        quarnui::config::create_general_tab("General");
        quarnui::config::create_graphics_tab("Graphics");
        quarnui::config::create_sound_tab("Sound");
        quarnui::config::finalize();
        quarnui::config::init_modal();
    }
    // Opens the modal on a tab and draws a frame, so the tab's page is built.
    quarnui::ConfigPageOptionsMenu* show_tab(const std::string& id) {
        quarnui::config::set_tab(id);
        if (!quarnui::is_context_shown(quarnui::config::get_modal_context())) quarnui::config::open();
        frame();
        return quarnui::get_shown_options_page(quarnui::config::find_config(id));
    }
    // With the context open, as UI code runs.
    template <typename Body>
    static void in(quarnui::ContextId context, Body&& body) {
        context.open();
        body();
        context.close();
    }
    static void click(quarnui::ContextId context, quarnui::Element* element) {
        in(context, [&] { element->handle_event({quarnui::EventType::Click, quarnui::EventClick{}}); });
    }
    static std::string text_of(quarnui::ContextId context, quarnui::Element* e) {
        std::string text;
        in(context, [&] {
            context.process_updates();
            if (e->get_base()->GetNumChildren() > 0) {
                text = static_cast<quarndoc::ElementText*>(e->get_base()->GetChild(0))->GetText();
            }
        });
        return text;
    }
    static int display_of(quarnui::Element* e) {
        return e->get_properties().at(quarndoc::PropertyId::Display).Get<int>();
    }
    bool prompt_shown() { return quarnui::is_context_shown(quarnui::get_prompt_context()); }
    std::string prompt_header() { return text_of(quarnui::get_prompt_context(), quarnui::get_prompt_header()); }
    std::string prompt_body() { return text_of(quarnui::get_prompt_context(), quarnui::get_prompt_body()); }
    void press_prompt(int index) { click(quarnui::get_prompt_context(), quarnui::get_prompt_button(index)); }

    harness::TempFolder folder;
};

} // namespace quarnui_testing
