// The mod details panel over the real document library.
#include "widget_fixture.h"

#include "quarnui/mod_details.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quarndoc::PropertyId;
namespace q = quarnui;

// Every test gets a fresh panel under the widget fixture's root, with callbacks that record into
// toggles and configures. The class hides the name of the struct it fills, so in here that struct
// is spelled quarn::mods::ModDetails.
class ModDetails : public quarnui_testing::WidgetFixture {
protected:
    void SetUp() override {
        WidgetFixture::SetUp();
        panel = ctx.create_element<q::ModDetailsPanel>(root);
        panel->set_mod_toggled_callback([this](bool on) { toggles.push_back(on); });
        panel->set_mod_configure_pressed_callback([this] { ++configures; });
    }
    // Queued updates are applied first, so a text can be read right after show. The first child is
    // cast to a text node unchecked: pass only elements whose content is plain text. An element
    // with no children reads as empty.
    std::string text_of(q::Element* e) {
        ctx.process_updates();
        if (e->get_base()->GetNumChildren() == 0) return "";
        return static_cast<quarndoc::ElementText*>(e->get_base()->GetChild(0))->GetText();
    }
    static int display_of(q::Element* e) { return prop(e, PropertyId::Display)->Get<int>(); }
    // The suffix follows the numbers with nothing put between them, so the dash is part of it: 1,
    // 2, 3 and "-beta" are shown as 1.2.3-beta.
    static quarn::mods::ModDetails mod(std::vector<std::string> authors = {"Ann"}) {
        quarn::mods::ModDetails d;
        d.mod_id = "lantern";
        d.display_name = "Lantern";
        d.description = "Lights the way.";
        d.version = quarn::Version{1, 2, 3, "-beta"};
        d.authors = std::move(authors);
        return d;
    }
    // Defaults: an enabled, usable mod without status.
    void show(const quarn::mods::ModDetails& d, bool enabled = true, bool toggle_usable = true,
              bool show_status = false, bool configure_usable = true, int block_reason = 0) {
        panel->set_mod_details(d, "?/thumb/lantern", enabled, toggle_usable, show_status, configure_usable,
                               block_reason);
    }

    q::ModDetailsPanel* panel = nullptr;
    // Keeps each reported state, so a test can check both how often the callback ran and with what
    // value.
    std::vector<bool> toggles;
    int configures = 0;
};

TEST_F(ModDetails, TreeOrderAndLooks) {
    EXPECT_EQ(panel->get_type_name(), "ModDetailsPanel");
    ASSERT_EQ(panel->get_children().size(), 3u);
    EXPECT_EQ(panel->get_children()[1], panel->get_body());
    EXPECT_EQ(panel->get_children()[2], panel->get_footer());
    ASSERT_EQ(panel->get_body()->get_children().size(), 2u);
    EXPECT_EQ(panel->get_body()->get_children()[0], panel->get_authors_label());
    EXPECT_EQ(panel->get_body()->get_children()[1], panel->get_description_label());
    EXPECT_TRUE(panel->get_footer()->is_navigation_container());
    EXPECT_EQ(panel->get_footer()->get_navigation_type(), q::NavigationType::HorizontalList);
    EXPECT_EQ(prop(panel, PropertyId::BackgroundColor), colour(q::ThemeColor::BGOverlay));
    EXPECT_EQ(prop(panel->get_status_label(), PropertyId::Color), colour(q::ThemeColor::Primary));
    EXPECT_EQ(text_of(panel->get_configure_button()->get_label()), "Configure");
    EXPECT_FALSE(panel->get_enable_toggle()->is_checked());
}

TEST_F(ModDetails, AuthorsTextForNoneOneAndTwo) {
    struct Case {
        std::vector<std::string> authors;
        const char* text;
    } cases[] = {{{"Ann"}, "Authors: Ann"}, {{}, ""}, {{"Ann", "Bo"}, "Authors: Ann, Bo"}};
    // One panel takes the cases in turn, so their order counts: the empty list after Ann must
    // clear and hide the line, and the two names after it must bring the line back.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        show(mod(c.authors));
        EXPECT_EQ(text_of(panel->get_authors_label()), c.text);
        // Without authors there is no line saying "Authors:" with nothing after it.
        EXPECT_EQ(display_of(panel->get_authors_label()) == int(q::Display::None), c.authors.empty());
    }
}

TEST_F(ModDetails, ShowsTheModsTextsAsTextNotMarkup) {
    // The tags and the bare ampersands would be swallowed or altered if the panel set these
    // strings as markup without escaping them.
    quarn::mods::ModDetails d = mod({"<b>Ann</b>", "Bo & Co"});
    d.display_name = "Lamp <img src=\"x\"/>";
    d.description = "a < b && c > d";
    show(d);
    EXPECT_EQ(text_of(panel->get_name_label()), "Lamp <img src=\"x\"/>");
    EXPECT_EQ(panel->get_name_label()->get_base()->GetNumChildren(), 1) << "one text node, no img element";
    EXPECT_EQ(text_of(panel->get_version_label()), "1.2.3-beta");
    EXPECT_EQ(text_of(panel->get_authors_label()), "Authors: <b>Ann</b>, Bo & Co");
    EXPECT_EQ(text_of(panel->get_description_label()), "a < b && c > d");
    EXPECT_EQ(panel->get_thumbnail()->get_base()->GetAttribute<std::string>("src", ""), "?/thumb/lantern");
    EXPECT_EQ(panel->get_details().mod_id, "lantern");
}

TEST_F(ModDetails, StatusLineAndUsability) {
    struct Case {
        bool show_status;
        int block_reason;
        const char* status;
    } cases[] = {
        {true, 0, "A currently enabled mod requires this mod"},
        {true, 1, "This mod has already been integrated into the game"},
        {true, 2, "This version of the mod is known to cause issues. Please update it"},
        {true, 3, "This mod is known to cause issues. Please uninstall it"},
        {true, 9, "Reason is unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block_reason);
        // The mod is passed as enabled while both controls are unusable: a switch that is checked
        // and yet disabled shows that the two states are kept apart. Reason 0 gives the dependency
        // text, and 9 the fallback.
        show(mod(), true, false, c.show_status, false, c.block_reason);
        EXPECT_EQ(display_of(panel->get_status_label()), int(q::Display::Block));
        EXPECT_EQ(text_of(panel->get_status_label()), c.status);
        EXPECT_TRUE(panel->get_enable_toggle()->is_checked());
        EXPECT_FALSE(panel->get_enable_toggle()->is_enabled());
        EXPECT_FALSE(panel->get_configure_button()->is_enabled());
    }
    // Hidden again, the last text is kept.
    show(mod());
    // The call above passes reason 0, whose text would be the dependency line, so the old text
    // staying shows that the label is written only along with a shown status.
    EXPECT_EQ(display_of(panel->get_status_label()), int(q::Display::None));
    EXPECT_EQ(text_of(panel->get_status_label()), "Reason is unknown");
    EXPECT_TRUE(panel->get_enable_toggle()->is_enabled());
    EXPECT_TRUE(panel->get_configure_button()->is_enabled());
    // The show above made the toggle usable; this turns it off alone, without passing the details
    // again.
    panel->disable_toggle();
    EXPECT_FALSE(panel->get_enable_toggle()->is_enabled());
}

TEST_F(ModDetails, OnlyTheUsersActionsCallBack) {
    show(mod(), true);
    // The second call moves the switch from on to off, a real change of state that still must not
    // reach the callback.
    show(mod(), false);
    EXPECT_TRUE(toggles.empty()) << "setting the details calls no callback";
    EXPECT_FALSE(panel->get_enable_toggle()->is_checked());

    // The switch stands at off here, so the click turns it on and reports true.
    panel->get_enable_toggle()->handle_event({q::EventType::Click, q::EventClick{}});
    panel->get_configure_button()->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(toggles, (std::vector<bool>{true}));
    EXPECT_EQ(configures, 1);

    // Empty callbacks do nothing.
    panel->set_mod_toggled_callback(nullptr);
    panel->set_mod_configure_pressed_callback(nullptr);
    panel->get_enable_toggle()->handle_event({q::EventType::Click, q::EventClick{}});
    panel->get_configure_button()->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(configures, 1);

    // A mod without settings: the button is disabled and a click does nothing.
    panel->set_mod_configure_pressed_callback([this] { ++configures; });
    // The callback was set again just before, so the count can stay at 1 only because the button
    // is disabled, not because there is nothing to call.
    show(mod(), true, true, false, false);
    panel->get_configure_button()->handle_event({q::EventType::Click, q::EventClick{}});
    EXPECT_EQ(configures, 1);
}

} // namespace
