// Settings rows over a real configuration store, in one open context: the value shown (pending in
// a store that requires confirmation), what is reported back and what is not, the disabled and
// hidden states, and stored values of the wrong kind.
#include "widget_fixture.h"

#include "quarnui/config_option.h"

#include <gtest/gtest.h>

namespace {

namespace q = quarnui;
namespace qc = quarn::config;

struct Report {
    std::string id;
    qc::ConfigValue value;
    friend bool operator==(const Report&, const Report&) = default;
};

class ConfigRows : public quarnui_testing::WidgetFixture {
protected:
    void make_config(bool requires_confirmation) {
        config = std::make_unique<qc::Config>("General", "general", requires_confirmation);
        config->add_enum_option("mode", "Mode", "", {{0, "A"}, {1, "B"}, {5, "C"}}, 1);
        config->add_number_option("volume", "Volume", "", 0, 100, 1, 0, true, 25);
        config->add_string_option("name", "Name", "", "Ada");
        config->add_bool_option("flag", "", "", false);
    }
    void SetUp() override {
        WidgetFixture::SetUp();
        make_config(false);
    }
    template <typename Row>
    Row* row(const std::string& id) {
        const size_t index = config->get_config_schema().options_by_id.at(id);
        Row* r = ctx.create_element<Row>(
            root, id, index, config.get(),
            [this](const std::string& i, qc::ConfigValue v) {
                reports.push_back({i, v});
            },
            [this](const std::string& i) { descriptions.push_back(i); });
        r->update_disabled();
        r->update_visibility();
        return r;
    }
    static int display_of(q::Element* e) { return e->get_properties().at(quarndoc::PropertyId::Display).Get<int>(); }
    static std::vector<bool> checked(q::Radio* radio) {
        std::vector<bool> out;
        for (q::RadioOption* o : radio->get_options()) out.push_back(o->is_style_enabled("checked"));
        return out;
    }

    std::unique_ptr<qc::Config> config;
    std::vector<Report> reports;
    std::vector<std::string> descriptions;
};

TEST_F(ConfigRows, AStoreThatRequiresConfirmationShowsItsPendingValues) {
    make_config(true);
    config->set_option_value("mode", uint32_t(5));
    config->set_option_value("volume", 70.0);
    config->set_option_value("name", std::string("Grace"));
    config->set_option_value("flag", true);
    ASSERT_EQ(config->get_option_value("mode"), qc::ConfigValue(uint32_t(1))) << "nothing applied";

    EXPECT_EQ(row<q::ConfigOptionEnum>("mode")->get_radio()->get_index(), 2u);
    EXPECT_EQ(row<q::ConfigOptionNumber>("volume")->get_slider()->get_value(), 70.0);
    EXPECT_EQ(row<q::ConfigOptionString>("name")->get_text_input()->get_text(), "Grace");
    EXPECT_TRUE(row<q::ConfigOptionBool>("flag")->get_toggle()->is_checked());
    EXPECT_TRUE(reports.empty()) << "showing values reports nothing";

    // Without confirmation the committed values are shown.
    make_config(false);
    config->set_option_value("volume", 40.0);
    EXPECT_EQ(row<q::ConfigOptionNumber>("volume")->get_slider()->get_value(), 40.0);
}

TEST_F(ConfigRows, AnUnmatchedEnumSelectsNoneAndAChoiceReportsTheEntrysValue) {
    auto* mode = row<q::ConfigOptionEnum>("mode");
    EXPECT_EQ(checked(mode->get_radio()), (std::vector<bool>{false, true, false}));

    config->set_option_value("mode", uint32_t(7));
    mode->update_value();
    EXPECT_EQ(mode->get_radio()->get_index(), 3u);
    EXPECT_EQ(checked(mode->get_radio()), (std::vector<bool>{false, false, false}));
    EXPECT_TRUE(reports.empty());

    // The third entry's value is 5, not its position.
    mode->get_radio()->select_index(2, false, true);
    EXPECT_EQ(reports, (std::vector<Report>{{"mode", uint32_t(5)}}));
    EXPECT_EQ(config->get_option_value("mode"), qc::ConfigValue(uint32_t(7))) << "the row never writes the store";
    // A position past the entries reports nothing.
    mode->get_radio()->select_index(3, false, true);
    EXPECT_EQ(reports.size(), 1u);
}

TEST_F(ConfigRows, ABoolSetFromTheStoreReportsNothingButAClickDoes) {
    auto* flag = row<q::ConfigOptionBool>("flag");
    config->set_option_value("flag", true);
    flag->update_value();
    EXPECT_TRUE(flag->get_toggle()->is_checked());
    EXPECT_TRUE(reports.empty());

    flag->get_toggle()->handle_event({q::EventType::Click, q::EventClick{0, 0}});
    EXPECT_EQ(reports, (std::vector<Report>{{"flag", false}}));
}

TEST_F(ConfigRows, ChangesOfTheOtherControlsAreReportedWithTheirKinds) {
    auto* volume = row<q::ConfigOptionNumber>("volume");
    auto* name = row<q::ConfigOptionString>("name");
    volume->get_slider()->handle_event({q::EventType::Navigate, q::EventNavigate{q::NavDirection::Right}});
    name->get_text_input()->handle_event({q::EventType::Text, q::EventText{"Lin"}});
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0], (Report{"volume", 26.0}));
    EXPECT_EQ(reports[1], (Report{"name", std::string("Lin")}));
}

TEST_F(ConfigRows, AStoredValueOfTheWrongKindShowsTheOptionsDefault) {
    // As a hand-edited file or a mod's store can leave them.
    config->set_option_value("mode", std::string("fast"));
    config->set_option_value("volume", true);
    config->set_option_value("name", 3.5);
    config->set_option_value("flag", uint32_t(1));
    EXPECT_EQ(row<q::ConfigOptionEnum>("mode")->get_radio()->get_index(), 1u);
    EXPECT_EQ(row<q::ConfigOptionNumber>("volume")->get_slider()->get_value(), 25.0);
    EXPECT_EQ(row<q::ConfigOptionString>("name")->get_text_input()->get_text(), "Ada");
    EXPECT_FALSE(row<q::ConfigOptionBool>("flag")->get_toggle()->is_checked());
    EXPECT_TRUE(reports.empty());
}

// The page applies the disabled state and then the visibility; a shown number row stays disabled.
TEST_F(ConfigRows, DisablingGreysTheNumberRowWholeAndOnlyTheControlOfTheOthers) {
    for (const char* id : {"mode", "volume", "name", "flag"}) config->set_option_disabled(id, true);
    auto* mode = row<q::ConfigOptionEnum>("mode");
    auto* volume = row<q::ConfigOptionNumber>("volume");
    auto* name = row<q::ConfigOptionString>("name");
    auto* flag = row<q::ConfigOptionBool>("flag");
    EXPECT_FALSE(volume->get_name_label()->is_enabled());
    EXPECT_FALSE(volume->get_slider()->is_enabled());
    EXPECT_TRUE(name->get_name_label()->is_enabled());
    EXPECT_FALSE(name->get_text_input()->is_enabled());
    EXPECT_TRUE(flag->get_name_label()->is_enabled());
    EXPECT_FALSE(flag->get_toggle()->is_enabled());
    for (q::RadioOption* o : mode->get_radio()->get_options()) EXPECT_FALSE(o->is_enabled());

    // Enabled again, the enum's single values follow the store by their values.
    config->set_option_disabled("mode", false);
    config->set_enum_value_disabled("mode", 5, true);
    mode->update_disabled();
    const auto& options = mode->get_radio()->get_options();
    EXPECT_TRUE(options[0]->is_enabled());
    EXPECT_TRUE(options[1]->is_enabled());
    EXPECT_FALSE(options[2]->is_enabled());

    config->set_option_status_text("mode", "Needs a restart");
    mode->update_disabled_text();
    frame();
    quarndoc::Element* status = mode->get_status_label()->get_base();
    ASSERT_GT(status->GetNumChildren(), 0);
    EXPECT_EQ(static_cast<quarndoc::ElementText*>(status->GetChild(0))->GetText(), "Needs a restart");
}

TEST_F(ConfigRows, AHiddenRowTakesNoSpaceAndAnEmptyNameDropsTheTopPadding) {
    auto* flag = row<q::ConfigOptionBool>("flag");
    EXPECT_EQ(prop(flag, quarndoc::PropertyId::PaddingTop), dp(0));
    EXPECT_EQ(prop(row<q::ConfigOptionString>("name"), quarndoc::PropertyId::PaddingTop), dp(12));
    EXPECT_EQ(display_of(flag), int(q::Display::Flex));

    config->add_option_hidden_dependency("flag", "mode", 0, 5);
    config->set_option_value("mode", uint32_t(0));
    flag->update_visibility();
    EXPECT_EQ(display_of(flag), int(q::Display::None));
    EXPECT_FALSE(flag->is_enabled());
    EXPECT_FALSE(flag->get_toggle()->is_enabled());

    // Shown again: the row is enabled, its disabled toggle is not.
    config->set_option_value("mode", uint32_t(1));
    config->set_option_disabled("flag", true);
    flag->update_disabled();
    flag->update_visibility();
    EXPECT_EQ(display_of(flag), int(q::Display::Flex));
    EXPECT_TRUE(flag->is_enabled());
    EXPECT_FALSE(flag->get_toggle()->is_enabled());
}

// The focus reaching a row or any kind of control reports the option once, when gained; the
// pointer over the row itself reports nothing (it reports through the control it marks).
TEST_F(ConfigRows, FocusReportsTheOptionOnlyWhenGainedAndTheBarePointerNothing) {
    auto* volume = row<q::ConfigOptionNumber>("volume");
    auto* mode = row<q::ConfigOptionEnum>("mode");
    auto* name = row<q::ConfigOptionString>("name");
    auto* flag = row<q::ConfigOptionBool>("flag");
    volume->handle_event({q::EventType::Hover, q::EventHover{true}});
    volume->handle_event({q::EventType::Hover, q::EventHover{false}});
    EXPECT_TRUE(descriptions.empty()) << "the pointer over a row";
    const std::pair<q::Element*, const char*> controls[] = {
        {volume, "volume"},           {volume->get_slider(), "volume"},
        {mode->get_radio(), "mode"},  {name->get_text_input(), "name"},
        {flag->get_toggle(), "flag"},
    };
    for (const auto& [control, option] : controls) {
        descriptions.clear();
        control->handle_event({q::EventType::Focus, q::EventFocus{true}});
        control->handle_event({q::EventType::Focus, q::EventFocus{false}});
        EXPECT_EQ(descriptions, std::vector<std::string>{option}) << control->get_type_name();
    }
}

} // namespace

namespace {
// A narrow row with a long status text: the options keep their widths side by side and the text
// wraps beside them.
TEST_F(ConfigRows, AStatusTextBesideTheOptionsNeverSqueezesThemOverOneAnother) {
    config->add_enum_option("api", "Graphics API", "",
                            {{0, "Automatic"}, {1, "Direct3D 12"}, {2, "Vulkan"}, {3, "Metal"}}, 0);
    config->set_option_status_text("api", "Direct3D 12 and Metal are not available on this system.");
    root->set_width(150, q::Unit::Px); // narrower than the options and the text together
    auto* api = row<q::ConfigOptionEnum>("api");
    // The theme's family is not loaded here: the options' text is measured in the test face.
    for (q::RadioOption* option : api->get_radio()->get_options())
        option->set_font_family(quarndoc_testing::kFakeFamily);
    ctx.process_updates(); // the options' texts reach the document here
    ctx.close();
    context->Update();
    float previous_right = -1.0f;
    for (q::RadioOption* option : api->get_radio()->get_options()) {
        quarndoc::Element* box = option->get_base();
        const float left = box->GetAbsoluteOffset(quarndoc::BoxArea::Border).x;
        const float width = box->GetBox().GetSize(quarndoc::BoxArea::Border).x;
        EXPECT_GT(width, 0.0f);
        EXPECT_GE(left, previous_right) << "option at " << left << " width " << width;
        previous_right = left + width;
    }
    ctx.open();
}
} // namespace
