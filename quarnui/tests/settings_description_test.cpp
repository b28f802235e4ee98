// The description panel of a settings page in the real modal (menu_fixture.h), driven by queued
// window events as a person drives it: whatever moves the mark (Tab, the pointer, the wheel under
// a resting pointer), the panel describes the row whose control wears it.
#include "menu_fixture.h"

#include "quarnui/config_option.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace q = quarnui;
namespace qc = quarnui::config;
using quarnui_testing::key_down;
using quarnui_testing::pointer_at;
using quarnui_testing::wheel_notches;

constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

class SettingsDescription : public quarnui_testing::MenuFixture {
protected:
    void draw() {
        frame(kWidth, kHeight);
        frame(kWidth, kHeight);
    }
    // The option whose row holds the focused element; empty when the focus is outside every row.
    std::string marked_option(q::ConfigPageOptionsMenu* page) {
        std::lock_guard lock(q::ui_mutex());
        const quarndoc::Element* focused = library()->GetFocusElement();
        for (const auto& option : page->get_config()->get_config_schema().options) {
            const quarndoc::Element* row = page->get_option_element(option.id)->get_base();
            for (const quarndoc::Element* e = focused; e != nullptr; e = e->GetParentNode()) {
                if (e == row) return option.id;
            }
        }
        return "";
    }
    std::string described(q::ConfigPageOptionsMenu* page) {
        std::lock_guard lock(q::ui_mutex());
        return page->get_described_option();
    }
};

// Tab through every row of the pages with rows of each kind: the panel follows the focus into a
// slider, a radio and a toggle alike (Downsampling to Developer Mode; Background Input to Debug
// Mode).
TEST_F(SettingsDescription, TabMovesTheDescriptionWithTheFocus) {
    build_settings();
    for (const char* tab : {"general", "graphics"}) {
        SCOPED_TRACE(tab);
        q::ConfigPageOptionsMenu* page = show_tab(tab);
        ASSERT_NE(page, nullptr);
        draw();
        std::vector<std::string> reached;
        for (int press = 0; press < 40; ++press) {
            q::queue_event(key_down(SDL_SCANCODE_TAB, SDLK_TAB));
            draw();
            const std::string marked = marked_option(page);
            if (marked.empty()) continue;
            if (reached.empty() || reached.back() != marked) reached.push_back(marked);
            EXPECT_EQ(described(page), marked) << "after " << press + 1 << " Tab";
        }
        const std::string last = page->get_config()->get_config_schema().options.back().id;
        EXPECT_NE(std::find(reached.begin(), reached.end(), last), reached.end()) << "Tab reached " << last;
    }
}

// The pointer rests over the page while the wheel moves the rows under it, a notch at a time:
// after each, the panel describes the row whose control holds the focus (the one the pointer last
// marked), never a row that merely lies under the pointer now.
TEST_F(SettingsDescription, TheWheelUnderARestingPointerKeepsTheDescriptionOnTheMarkedRow) {
    build_settings();
    q::ConfigPageOptionsMenu* page = show_tab("graphics");
    ASSERT_NE(page, nullptr);
    draw();
    float x = 0, y = 0;
    {
        std::lock_guard lock(q::ui_mutex());
        // Over the first choice of the first row's radio.
        q::Element* choice =
            static_cast<q::ConfigOptionEnum*>(page->get_option_element("res_option"))->get_radio()->get_options().at(0);
        x = choice->get_absolute_left() + 10;
        y = choice->get_absolute_top() + choice->get_client_height() / 2;
    }
    // The window's first report of the pointer only says where it rests; the move that follows
    // hands the menus to the mouse.
    q::queue_event(pointer_at(0, 0));
    draw();
    q::queue_event(pointer_at(x, y));
    draw();
    ASSERT_EQ(marked_option(page), "res_option") << "the pointer at " << x << "," << y << " marks the first row";
    int compared = 0;
    for (int notch = 0; notch < 24; ++notch) {
        q::queue_event(wheel_notches(-1));
        draw();
        const std::string marked = marked_option(page);
        if (marked.empty()) continue;
        ++compared;
        EXPECT_EQ(described(page), marked) << "after " << notch + 1 << " notches";
    }
    EXPECT_GT(compared, 0) << "the pointer marked a row";
}

} // namespace
