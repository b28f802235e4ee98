// Every settings page in the real settings modal at the window sizes a person uses, down to the
// smallest window the program opens (640 x 480), and the tab bar above them: each element's box
// stays inside its page (or the tab bar), inside the page's section (header, body, footer) it
// belongs to, and inside the scrollable area of the nearest box that clips it, and a box whose
// content is larger than it scrolls, but only up and down: nothing is wider than its box, every
// tab shows at once and every slider has a track to drag. Text is never drawn below the theme's
// smallest size.
#include "menus_fixture.h"

#include "quarnui/config_page.h"
#include "quarnui/config_page_controls.h"
#include "quarnui/mod_menu.h"
#include "quarnui/tabs.h"
#include "quarnui/theme.h"

#include "quarn/mods.h"
#include "quarninput/game_inputs.h"
#include "quarninput/profiles.h"
#include "quarninput/profiles_file.h"

#include <quarndoc/font.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace q = quarnui;
namespace qm = quarn::mods;
namespace fs = std::filesystem;
using quarndoc::BoxArea;

struct Rect {
    float left, top, right, bottom;
    bool contains(const Rect& r) const {
        constexpr float slack = 0.5f; // rounding of fractional dp
        return r.left >= left - slack && r.top >= top - slack && r.right <= right + slack && r.bottom <= bottom + slack;
    }
};

std::string describe(const Rect& r) {
    std::ostringstream out;
    out << "[" << r.left << "," << r.top << " - " << r.right << "," << r.bottom << "]";
    return out.str();
}

Rect border_box(quarndoc::Element* e) {
    const quarndoc::Vector2f at = e->GetAbsoluteOffset(BoxArea::Border);
    const quarndoc::Vector2f size = e->GetBox().GetSize(BoxArea::Border);
    return {at.x, at.y, at.x + size.x, at.y + size.y};
}

Rect content_box(quarndoc::Element* e) {
    const quarndoc::Vector2f at = e->GetAbsoluteOffset(BoxArea::Content);
    const quarndoc::Vector2f size = e->GetBox().GetSize(BoxArea::Content);
    return {at.x, at.y, at.x + size.x, at.y + size.y};
}

// What a clipping box lets its content reach: its padding box, grown to its scroll size and moved
// by its scroll offset.
Rect scrollable_area(quarndoc::Element* e) {
    const quarndoc::Vector2f at = e->GetAbsoluteOffset(BoxArea::Padding);
    const quarndoc::Vector2f size = e->GetScrollSize();
    return {at.x - e->GetScrollLeft(), at.y - e->GetScrollTop(),
            at.x - e->GetScrollLeft() + std::max(size.x, e->GetClientWidth()),
            at.y - e->GetScrollTop() + std::max(size.y, e->GetClientHeight())};
}

bool clips(quarndoc::Style::Overflow o) { return o != quarndoc::Style::Overflow::Visible; }
bool scrolls(quarndoc::Style::Overflow o) {
    return o == quarndoc::Style::Overflow::Auto || o == quarndoc::Style::Overflow::Scroll;
}

std::string name_of(quarndoc::Element* e) { return e->GetTagName() + "#" + e->GetId(); }

// The faults of `e` and its subtree against `bounds`, one line each.
void check_subtree(quarndoc::Element* e, const Rect& bounds, const std::string& path, float min_text,
                   std::vector<std::string>& faults) {
    if (!e->IsVisible(false)) return;
    const Rect box = border_box(e);
    const std::string here = path + "/" + name_of(e);
    if (e->GetTagName() == "#text") {
        const float size = e->GetComputedValues().font_size();
        if (size < min_text - 0.01f) faults.push_back(here + ": text of " + std::to_string(size) + " px");
    }
    if (!bounds.contains(box)) faults.push_back(here + " " + describe(box) + " outside " + describe(bounds));
    const auto& values = e->GetComputedValues();
    const bool clip_x = clips(values.overflow_x()), clip_y = clips(values.overflow_y());
    if (e->GetScrollSize().x > e->GetClientWidth() + 0.5f && clip_x && !scrolls(values.overflow_x()))
        faults.push_back(here + ": wider content is cut off");
    if (e->GetScrollSize().y > e->GetClientHeight() + 0.5f && clip_y && !scrolls(values.overflow_y()))
        faults.push_back(here + ": taller content is cut off");
    Rect inner = bounds;
    if (clip_x || clip_y) {
        const Rect area = scrollable_area(e);
        if (clip_x) inner.left = area.left, inner.right = area.right;
        if (clip_y) inner.top = area.top, inner.bottom = area.bottom;
    }
    for (int i = 0; i < e->GetNumChildren(); ++i) check_subtree(e->GetChild(i), inner, here, min_text, faults);
}

// The page inside the modal's window, and each section's elements inside that section.
std::vector<std::string> page_faults(q::ConfigPage* page, q::Element* window) {
    std::vector<std::string> faults;
    quarndoc::Element* base = page->get_base();
    const Rect page_box = border_box(base);
    const Rect window_box = border_box(window->get_base());
    if (!window_box.contains(page_box))
        faults.push_back("the page " + describe(page_box) + " is outside the window " + describe(window_box));
    for (int i = 0; i < base->GetNumChildren(); ++i) {
        quarndoc::Element* section = base->GetChild(i);
        if (!section->IsVisible(false)) continue;
        const Rect section_box = border_box(section);
        if (!page_box.contains(section_box))
            faults.push_back(name_of(section) + " " + describe(section_box) + " outside the page " +
                             describe(page_box));
        check_subtree(section, section_box, "", q::theme::min_text_size, faults);
    }
    return faults;
}

struct Size {
    uint32_t width, height;
};
// From the program's least window (t2::min_window_width x min_window_height) up, in 4:3, wider, and
// narrower shapes (square, and taller than wide).
constexpr Size kSizes[] = {{640, 480}, {700, 700}, {640, 1080}, {768, 576}, {1280, 720}, {1920, 1080}, {2560, 1080}};
constexpr const char* kTabs[] = {"general", "controls", "graphics", "sound", "mods"};

class SettingsFit : public quarnui_testing::MenusFixture {
protected:
    void SetUp() override {
        // Whether a page fits depends on the widths of the program's own glyphs.
        program_fonts = true;
        MenusFixture::SetUp();
        quarninput::set_single_player_mode(true);
        quarninput::create_default_single_player_profiles();
        fs::create_directories(folder.path() / "mods");
        auto context = std::make_unique<qm::ModContext>();
        context->register_game("tovrin2");
        context->set_mods_json_path(folder.path() / "mods.json");
        context->set_mod_config_folder(folder.path() / "mod_config");
        previous_context = qm::replace_mod_context(std::move(context));
    }
    void TearDown() override {
        qm::join_mod_config_thread();
        MenusFixture::TearDown();
        qm::replace_mod_context(std::move(previous_context));
    }

    // The program's tabs, in its order.
    void build_program_tabs() {
        quarn::config::Config& general = q::config::create_general_tab("General");
        general.add_percent_option("mouse_sensitivity", "Mouse Sensitivity",
                                   "Turns the camera with the mouse while a level plays.", 50);
        q::config::create_controls_tab("Controls");
        q::config::create_graphics_tab("Graphics");
        q::config::create_sound_tab("Sound");
        q::config::create_mods_tab("Mods");
    }
    void write_mod(const std::string& id, const std::string& name) {
        const fs::path dir = folder.path() / "mods" / id;
        fs::create_directories(dir);
        std::ofstream(dir / "mod.json") << nlohmann::json{
            {"id", id},
            {"game", "tovrin2"},
            {"display_name", name},
            {"version", "1.0.0"},
            {"short_description",
             name + ", in a few words"}}.dump();
    }
    void scan() {
        testing::internal::CaptureStdout();
        std::lock_guard lock(qm::mod_context_mutex());
        qm::mod_context().scan_mods(folder.path() / "mods");
        testing::internal::GetCapturedStdout();
    }
    // The page the modal shows now.
    q::ConfigPage* shown_page() {
        for (q::Element* child : modal->get_body()->get_children())
            if (auto* page = dynamic_cast<q::ConfigPage*>(child)) return page;
        return nullptr;
    }
    q::Element* modal_window() { return modal->get_body()->get_parent(); }

    std::unique_ptr<qm::ModContext> previous_context;
};

TEST_F(SettingsFit, EveryPageFitsOrScrollsAtEveryWindowSize) {
    write_mod("lanterns", "Brighter Lanterns");
    write_mod("skip_intro", "Skip the Intro Scenes");
    // The mods page at its fullest: an enabled mod's mark and a skipped file's line.
    std::ofstream(folder.path() / "mods" / "readme.txt") << "not a mod";
    scan();
    {
        std::lock_guard lock(qm::mod_context_mutex());
        ASSERT_TRUE(qm::mod_context().enable_mod("lanterns", true));
    }
    build_program_tabs();
    open_settings();
    for (const char* tab : kTabs) {
        for (const Size& size : kSizes) {
            SCOPED_TRACE(std::string(tab) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
            q::config::set_tab(tab);
            // The tab's page is built at the first frame and laid out at the next.
            frame(size.width, size.height);
            frame(size.width, size.height);
            std::vector<std::string> faults;
            in_settings([&] {
                q::ConfigPage* page = shown_page();
                ASSERT_NE(page, nullptr);
                faults = page_faults(page, modal_window());
                // The tab bar above the page: its tabs inside it, or scrolled to.
                quarndoc::Element* header = modal->get_header()->get_base();
                if (!border_box(modal_window()->get_base()).contains(border_box(header)))
                    faults.push_back("the tab bar is outside the window");
                check_subtree(header, border_box(header), "", q::theme::min_text_size, faults);
                // Each tab holds its whole name, apart from its neighbours.
                float previous_right = -1e9f;
                for (q::Tab* tab : modal->get_tab_set()->get_tabs()) {
                    const Rect box = border_box(tab->get_base());
                    const Rect content = content_box(tab->get_base());
                    quarndoc::Element* label = tab->get_label()->get_base();
                    const Rect name = label->GetNumChildren() > 0 ? border_box(label->GetChild(0)) : content;
                    if (name.right > content.right + 0.5f)
                        faults.push_back("a tab's name " + describe(name) + " spills out of " + describe(content));
                    if (box.left < previous_right - 0.5f) faults.push_back("tabs overlap at " + describe(box));
                    previous_right = box.right;
                }
            });
            in_settings([&] {
                // Usable as it stands: nothing to scroll sideways to, every tab in view.
                const auto wider = [&](quarndoc::Element* e, const std::string& what) {
                    if (e->GetScrollSize().x > e->GetClientWidth() + 0.5f)
                        faults.push_back(what + " " + name_of(e) +
                                         " is wider than its box: " + std::to_string(e->GetScrollSize().x) + " in " +
                                         std::to_string(e->GetClientWidth()));
                };
                wider(modal->get_tab_set()->get_base(), "the tab bar");
                q::ConfigPage* page = shown_page();
                wider(page->get_body()->get_left()->get_base(), "the left column");
                wider(page->get_body()->get_right()->get_base(), "the right column");
                if (q::ConfigPageOptionsMenu* options = q::get_shown_options_page(q::config::find_config(tab))) {
                    for (const auto& option : options->get_config()->get_config_schema().options) {
                        auto* number = dynamic_cast<q::ConfigOptionNumber*>(options->get_option_element(option.id));
                        if (number == nullptr || !number->get_base()->IsVisible(false)) continue;
                        const Rect bar = border_box(number->get_slider()->get_bar()->get_base());
                        if (bar.right - bar.left < 64)
                            faults.push_back(option.id + "'s slider is " + std::to_string(bar.right - bar.left) +
                                             " px wide");
                        // Thinner than a pixel, the track may cover no pixel's centre and not show.
                        const Rect track = border_box(number->get_slider()->get_track()->get_base());
                        if (track.bottom - track.top < 1.0f)
                            faults.push_back(option.id + "'s track is " + std::to_string(track.bottom - track.top) +
                                             " px high");
                    }
                }
            });
            std::string listed;
            for (size_t i = 0; i < faults.size() && i < 12; ++i) listed += faults[i] + "\n";
            EXPECT_TRUE(faults.empty()) << faults.size() << " faults, the first:\n" << listed;
        }
    }
}

} // namespace

namespace {

// The keyboard reaches every row: moving down to the Graphics page's last row scrolls its column
// until the row shows whole above the footer.
TEST_F(SettingsFit, TheLastGraphicsRowScrollsIntoViewWhenFocused) {
    build_program_tabs();
    open_settings();
    q::config::set_tab("graphics");
    for (const Size& size : {Size{768, 576}, Size{1280, 720}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        frame(size.width, size.height);
        frame(size.width, size.height);
        q::ConfigPageOptionsMenu* page = q::get_shown_options_page(q::config::find_config("graphics"));
        ASSERT_NE(page, nullptr);
        q::ConfigOptionElement* last = page->get_option_element("ds_option");
        ASSERT_NE(last, nullptr);
        // From the first row down to the last, as the keys move.
        in_settings([&] { page->get_option_element("res_option")->focus(); });
        frame(size.width, size.height);
        in_settings([&] { last->focus(); });
        frame(size.width, size.height);
        in_settings([&] {
            quarndoc::Element* column = page->get_body()->get_left()->get_base();
            const quarndoc::Vector2f at = column->GetAbsoluteOffset(BoxArea::Padding);
            const Rect visible{at.x, at.y, at.x + column->GetClientWidth(), at.y + column->GetClientHeight()};
            EXPECT_GT(column->GetScrollTop(), 0.0f) << "the column scrolled";
            EXPECT_TRUE(visible.contains(border_box(last->get_base())))
                << describe(border_box(last->get_base())) << " in " << describe(visible);
            const Rect footer = border_box(page->get_base()->GetChild(page->get_base()->GetNumChildren() - 1));
            EXPECT_LE(border_box(last->get_base()).bottom, footer.top + 0.5f) << "above the footer";
        });
    }
}

} // namespace

namespace {

// ---- Scrolling pages as a person moves through them ----

using quarnui_testing::left_button;
using quarnui_testing::pointer_at;
using quarnui_testing::wheel_notches;

// Where the element lies outside a box that clips it (its own scrolled content aside), or empty.
std::string hidden_by_a_clip(quarndoc::Element* e) {
    const Rect box = border_box(e);
    for (quarndoc::Element* a = e->GetParentNode(); a != nullptr; a = a->GetParentNode()) {
        const auto& values = a->GetComputedValues();
        if (!clips(values.overflow_x()) && !clips(values.overflow_y())) continue;
        const quarndoc::Vector2f at = a->GetAbsoluteOffset(BoxArea::Padding);
        const Rect client{at.x, at.y, at.x + a->GetClientWidth(), at.y + a->GetClientHeight()};
        if (!client.contains(box))
            return name_of(e) + " " + describe(box) + " outside " + name_of(a) + describe(client);
    }
    return {};
}

struct PageCase {
    const char* tab;
    // The element the keys must reach (its debug-free identity: the test finds it by this).
    const char* last;
};

// Down from the tab bar through every row of each page that scrolls at this size: whatever the
// keys focus is in view, inside every box that clips it, and the keys reach the page's last row.
TEST_F(SettingsFit, KeysBringTheFocusedElementIntoViewOnEveryScrollingPage) {
    for (int i = 0; i < 14; ++i) write_mod("mod" + std::to_string(10 + i), "Mod number " + std::to_string(10 + i));
    scan();
    build_program_tabs();
    open_settings();
    for (const Size& size : {Size{640, 480}, Size{1280, 720}}) {
        for (const char* tab : {"graphics", "controls", "mods"}) {
            SCOPED_TRACE(std::string(tab) + " at " + std::to_string(size.width) + "x" + std::to_string(size.height));
            q::config::set_tab(tab);
            frame(size.width, size.height);
            frame(size.width, size.height);
            in_settings([&] { modal->get_tab_set()->focus_active_tab(); });
            frame(size.width, size.height);
            std::vector<quarndoc::Element*> visited;
            float scrolled = 0;
            for (int press = 0; press < 60; ++press) {
                q::queue_event(key(SDL_SCANCODE_DOWN, SDLK_DOWN));
                frame(size.width, size.height);
                frame(size.width, size.height);
                std::lock_guard lock(q::ui_mutex());
                quarndoc::Element* focused = library()->GetFocusElement();
                ASSERT_NE(focused, nullptr);
                if (std::find(visited.begin(), visited.end(), focused) == visited.end()) visited.push_back(focused);
                const std::string hidden = hidden_by_a_clip(focused);
                EXPECT_TRUE(hidden.empty()) << "after " << press + 1 << " Down: " << hidden;
                // A settings row shows whole, its name above the control that has the focus.
                if (q::ConfigPageOptionsMenu* options = q::get_shown_options_page(q::config::find_config(tab))) {
                    for (const auto& option : options->get_config()->get_config_schema().options) {
                        quarndoc::Element* base = options->get_option_element(option.id)->get_base();
                        bool inside = false;
                        for (quarndoc::Element* e = focused; e != nullptr && !inside; e = e->GetParentNode())
                            inside = e == base;
                        if (inside) {
                            EXPECT_EQ(hidden_by_a_clip(base), "") << "after " << press + 1 << " Down";
                        }
                    }
                }
                for (quarndoc::Element* a = focused; a != nullptr; a = a->GetParentNode())
                    scrolled = std::max(scrolled, a->GetScrollTop());
            }
            EXPECT_GT(visited.size(), 6u) << "the keys moved through the page";
            EXPECT_GT(scrolled, 0.0f) << "the page scrolled to follow the keys";
        }
    }
}

class WheelOnGraphics : public SettingsFit {
protected:
    static constexpr uint32_t kWidth = 960, kHeight = 720;
    void SetUp() override {
        SettingsFit::SetUp();
        build_program_tabs();
        open_settings();
        q::config::set_tab("graphics");
        frame(kWidth, kHeight);
        frame(kWidth, kHeight);
        page = q::get_shown_options_page(q::config::find_config("graphics"));
        ASSERT_NE(page, nullptr);
        column = page->get_body()->get_left()->get_base();
    }
    void send(const SDL_Event& e) {
        q::queue_event(e);
        frame(kWidth, kHeight);
        frame(kWidth, kHeight);
    }
    float scroll() {
        std::lock_guard lock(q::ui_mutex());
        return column->GetScrollTop();
    }
    float range() {
        std::lock_guard lock(q::ui_mutex());
        return column->GetScrollSize().y - column->GetClientHeight();
    }
    quarndoc::Vector2f centre_of(q::Element* e) {
        std::lock_guard lock(q::ui_mutex());
        const Rect box = border_box(e->get_base());
        return {(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    }

    q::ConfigPageOptionsMenu* page = nullptr;
    quarndoc::Element* column = nullptr;
};

// A notch moves the list about three lines of its text (20 dp at this window), and the pointer
// moving over the rows between notches (each row it enters takes the focus) never pulls it back;
// the same notches up bring it back to the top.
TEST_F(WheelOnGraphics, ANotchScrollsThreeLinesAndThePointerNeverPullsTheListBack) {
    const float line = 20.0f * float(kHeight) / 1080.0f;
    ASSERT_GT(range(), 4 * line) << "the list scrolls at this size";
    const quarndoc::Vector2f over = centre_of(page->get_body()->get_left());
    send(pointer_at(over.x, over.y));
    float before = scroll();
    int notches = 0;
    while (before < range() - 0.5f && notches < 40) {
        send(wheel_notches(-1));
        ++notches;
        const float after = scroll();
        const float moved = after - before;
        if (after < range() - 0.5f) {
            EXPECT_GE(moved, 2.5f * line) << "notch " << notches;
            EXPECT_LE(moved, 3.5f * line) << "notch " << notches;
        } else {
            EXPECT_GT(moved, 0.0f) << "notch " << notches;
        }
        // The pointer goes on over the rows, as a hand on a mouse does.
        send(pointer_at(over.x, over.y + float(notches % 2 ? 9 : -9)));
        EXPECT_EQ(scroll(), after) << "the pointer's move after notch " << notches << " moved the list";
        before = scroll();
    }
    EXPECT_NEAR(scroll(), range(), 0.5f) << "the list's end was reached";
    for (int i = 0; i < notches; ++i) send(wheel_notches(+1));
    EXPECT_EQ(scroll(), 0.0f);
}

// A click on Developer Mode, at the foot of the scrolled list, changes it and leaves the list where
// it was.
TEST_F(WheelOnGraphics, ChangingAnOptionKeepsTheListWhereItIs) {
    const quarndoc::Vector2f over = centre_of(page->get_body()->get_left());
    send(pointer_at(over.x, over.y));
    for (int i = 0; i < 20; ++i) send(wheel_notches(-1));
    const float scrolled = scroll();
    ASSERT_GT(scrolled, 0.0f);
    auto* row = static_cast<q::ConfigOptionBool*>(page->get_option_element("developer_mode"));
    ASSERT_NE(row, nullptr);
    const quarndoc::Vector2f toggle = centre_of(row->get_toggle());
    send(pointer_at(toggle.x, toggle.y));
    send(left_button(true, toggle.x, toggle.y));
    send(left_button(false, toggle.x, toggle.y));
    for (int i = 0; i < 30; ++i) frame(kWidth, kHeight); // the knob's travel and the Apply prompt
    EXPECT_TRUE(row->get_toggle()->is_checked()) << "the click reached the toggle";
    EXPECT_EQ(scroll(), scrolled);
}

} // namespace

namespace {

// The empty mods list names the mods folder: a long path is never cut, at every size from the
// least window up. It wraps inside the list, and its letters are all there.
TEST_F(SettingsFit, TheModsFolderShowsWholeOnTheEmptyList) {
    const fs::path data = folder.path() / "a data folder of a rather long name, as a home on a network share has" /
                          "Tovrin2QuarniledWithoutASpaceInItsVeryLongName";
    fs::create_directories(data / "mods");
    quarn::set_config_path(data);
    {
        std::lock_guard lock(qm::mod_context_mutex());
        qm::mod_context().scan_mods(data / "mods");
    }
    build_program_tabs();
    open_settings();
    q::config::set_tab("mods");
    for (const Size& size : kSizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        frame(size.width, size.height);
        frame(size.width, size.height);
        in_settings([&] {
            q::ModMenu* menu = q::ModMenu::get_instance();
            ASSERT_NE(menu, nullptr);
            ASSERT_NE(menu->get_empty_hint(), nullptr);
            quarndoc::Element* hint = menu->get_empty_hint()->get_base();
            ASSERT_GT(hint->GetNumChildren(), 0);
            std::string text = static_cast<quarndoc::ElementText*>(hint->GetChild(0))->GetText();
            for (size_t at; (at = text.find("\xE2\x80\x8B")) != std::string::npos;) text.erase(at, 3);
            EXPECT_NE(text.find((data / "mods").string()), std::string::npos) << text;
            quarndoc::Element* list = hint->GetParentNode();
            const Rect area = scrollable_area(list);
            const Rect shown{area.left, area.top, area.left + list->GetClientWidth(), area.bottom};
            for (quarndoc::Element* e : {hint, hint->GetChild(0)}) {
                EXPECT_TRUE(shown.contains(border_box(e))) << describe(border_box(e)) << " in " << describe(shown);
            }
        });
    }
}

} // namespace

namespace {

// ---- The controls page as one table ----

// At the least window and the next size up: Tab down to the last row brings the whole row into
// view; every row's key cells and buttons stand in the same columns (the rows that cannot be
// cleared keep a clear button that stays disabled); every input's name fits on one line.
TEST_F(SettingsFit, TheControlsPageReadsAsOneTable) {
    build_program_tabs();
    open_settings();
    q::config::set_tab("controls");
    for (const Size& size : {Size{640, 480}, Size{768, 576}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        frame(size.width, size.height);
        frame(size.width, size.height);
        q::ConfigPageControls* page = nullptr;
        {
            std::lock_guard lock(q::ui_mutex());
            page = q::ConfigPageControls::get_instance();
        }
        ASSERT_NE(page, nullptr);
        const auto& rows = page->get_rows();
        ASSERT_FALSE(rows.empty());
        in_settings([&] { rows.front().slots[0]->focus(); });
        frame(size.width, size.height);
        for (int press = 0; press < 8 * int(rows.size()); ++press) {
            bool at_last = false;
            in_settings([&] {
                const q::Element* focused = q::get_current_context().get_focused_element();
                for (const q::Element* e = focused; e != nullptr && !at_last; e = e->get_parent())
                    at_last = e == rows.back().row;
            });
            if (at_last) break;
            q::queue_event(key(SDL_SCANCODE_TAB, SDLK_TAB));
            frame(size.width, size.height);
            frame(size.width, size.height);
        }
        in_settings([&] {
            EXPECT_EQ(hidden_by_a_clip(rows.back().row->get_base()), "") << "the last row, reached by Tab";
            const Rect first_cell = border_box(rows.front().slots[0]->get_base());
            const float line =
                border_box(rows.front().name->get_base()).bottom - border_box(rows.front().name->get_base()).top;
            for (const auto& r : rows) {
                const std::string name = quarninput::get_input_name(r.input);
                EXPECT_NEAR(border_box(r.slots[0]->get_base()).left, first_cell.left, 0.5f) << name;
                ASSERT_NE(r.clear, nullptr) << name;
                EXPECT_NEAR(border_box(r.clear->get_base()).left, border_box(rows.front().clear->get_base()).left, 0.5f)
                    << name;
                EXPECT_EQ(r.clear->is_enabled(), quarninput::is_input_clearable(r.input)) << name;
                const Rect label = border_box(r.name->get_base());
                EXPECT_NEAR(label.bottom - label.top, line, 0.5f) << name << " wraps";
                // Where the name's words are drawn, whatever the width of its box.
                float ink_right = label.left;
                quarndoc::Element* base = r.name->get_base();
                for (int i = 0; i < base->GetNumChildren(); ++i) {
                    auto* text = dynamic_cast<quarndoc::ElementText*>(base->GetChild(i));
                    if (text == nullptr) continue;
                    const float left = text->GetAbsoluteOffset(BoxArea::Border).x;
                    for (const quarndoc::TextFragment& word : text->GetFragments())
                        if (word.text) ink_right = std::max(ink_right, left + word.origin.x + word.text->width);
                }
                EXPECT_GT(ink_right, label.left) << name << " drew no words";
                EXPECT_LE(ink_right, border_box(r.slots[0]->get_base()).left + 0.5f)
                    << name << " runs into its first key cell";
            }
        });
    }
}

} // namespace
