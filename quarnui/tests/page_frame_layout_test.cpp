// The settings modal's frame as laid out at several window sizes, on the Controls page (its rows
// are taller than any of these windows): the tab bar and the page's bars keep their content's
// height, and the bodies between them take what is left, so the rows scroll inside the window.
#include "menus_fixture.h"

#include "quarnui/config_page_controls.h"
#include "quarninput/profiles.h"
#include "quarninput/profiles_file.h"

#include <quarndoc/element.h>

#include <gtest/gtest.h>

#include <utility>

namespace {

namespace q = quarnui;

struct Span {
    float top, bottom;
};

Span vertical(quarndoc::Element* e) {
    const float top = e->GetAbsoluteTop();
    return {top, top + e->GetBox().GetSize(quarndoc::BoxArea::Border).y};
}

// The first descendant that scrolls vertically and has more to show than its height (the
// page's columns scroll too, but the rows' own list is what holds more than the window).
quarndoc::Element* find_scroller(quarndoc::Element* e) {
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        quarndoc::Element* c = e->GetChild(i);
        if (c->GetComputedValues().overflow_y() == quarndoc::Style::Overflow::Auto &&
            c->GetScrollSize().y > c->GetClientHeight())
            return c;
        if (quarndoc::Element* found = find_scroller(c)) return found;
    }
    return nullptr;
}

// Each child's border box lies within the bar's, top to bottom.
void expect_holds_its_children(q::Element* bar, const char* what) {
    const Span outer = vertical(bar->get_base());
    for (q::Element* child : bar->get_children()) {
        const Span inner = vertical(child->get_base());
        EXPECT_GE(inner.top + 0.01f, outer.top) << what;
        EXPECT_LE(inner.bottom, outer.bottom + 0.01f) << what;
    }
}

class PageFrameLayout : public quarnui_testing::MenusFixture,
                        public ::testing::WithParamInterface<std::pair<uint32_t, uint32_t>> {
protected:
    void SetUp() override {
        MenusFixture::SetUp();
        quarninput::set_single_player_mode(true);
        quarninput::create_default_single_player_profiles();
        q::config::create_controls_tab("Controls");
    }
};

TEST_P(PageFrameLayout, BarsKeepTheirContentAndTallRowsScrollInsideTheWindow) {
    const auto [width, height] = GetParam();
    open_settings();
    frame(width, height);
    frame(width, height);
    q::ConfigPageControls* page = q::ConfigPageControls::get_instance();
    ASSERT_NE(page, nullptr);

    expect_holds_its_children(modal->get_header(), "the tab bar");
    expect_holds_its_children(page->get_header(), "the page's header");
    expect_holds_its_children(page->get_footer(), "the page's footer");

    const Span window = vertical(modal->get_window()->get_base());
    EXPECT_LE(vertical(page->get_footer()->get_base()).bottom, window.bottom + 0.01f);
    quarndoc::Element* rows = find_scroller(page->get_body()->get_base());
    ASSERT_NE(rows, nullptr) << "the rows scroll";
    EXPECT_LE(vertical(rows).bottom, window.bottom + 0.01f);
}

INSTANTIATE_TEST_SUITE_P(WindowSizes, PageFrameLayout,
                         ::testing::Values(std::pair{320u, 240u}, std::pair{768u, 576u}, std::pair{1280u, 720u}),
                         [](const auto& info) {
                             return std::to_string(info.param.first) + "x" + std::to_string(info.param.second);
                         });

} // namespace
