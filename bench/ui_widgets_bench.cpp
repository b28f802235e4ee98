// A settings page built from the widgets (60 option rows of a label with a toggle, a slider or a
// three-way radio, two selects and two buttons) drawn frame after frame: once with one focused
// toggle whose focus border pulses, once with nothing focused. Every focusable widget re-arms
// its focus border's Update each frame, so the unfocused page still does that work; the counters
// show what reaches the library's frame (goal with the pulse: 0 layouts, at most 1 geometry build,
// one in a frame where the pulse steps).
#include "quarnui/color.h"
#include "quarnui/containers.h"
#include "quarnui/label_button.h"
#include "quarnui/select.h"
#include "quarnui/toggle.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"
#include "quarnui/value_widgets.h"

#include <quarndoc/core.h>
#include <quarndoc_testing/doc_fixture.h>

#include <benchmark/benchmark.h>

namespace {

namespace q = quarnui;

uint64_t g_now_ns = 0;

struct SettingsPage {
    quarndoc_testing::RecordingRenderInterface render;
    quarndoc_testing::RecordingSystemInterface system;
    quarndoc::Context* context = nullptr;
    q::ContextId ui;
    q::Toggle* focused = nullptr;

    explicit SettingsPage(bool focus) {
        quarndoc::SetSystemInterface(&system);
        quarndoc::SetRenderInterface(&render);
        quarndoc::Initialise();
        q::register_color_element();
        q::install_color_property_parser();
        quarndoc::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true);
        context = quarndoc::CreateContext("main", {1920, 1080});
        q::set_library_context(context);
        q::set_widget_clock([] { return g_now_ns; });
        ui = q::create_context();
        ui.get_document()->Show();
        ui.open();
        q::Element* root = ui.get_root_element();
        auto* scroll = ui.create_element<q::ScrollContainer>(root, q::ScrollDirection::Vertical);
        for (int r = 0; r < 60; ++r) {
            auto* row =
                ui.create_element<q::Container>(scroll, q::FlexDirection::Row, q::JustifyContent::SpaceBetween, 0u);
            ui.create_element<q::Label>(row, "Option " + std::to_string(r), q::LabelStyle::Normal);
            switch (r % 3) {
            case 0: {
                auto* t = ui.create_element<q::Toggle>(row, false);
                if (focused == nullptr) focused = t;
                break;
            }
            case 1: {
                auto* s = ui.create_element<q::Slider>(row, q::SliderType::Percent);
                s->set_step_value(1);
                s->set_value(r);
                break;
            }
            default: {
                auto* radio = ui.create_element<q::Radio>(row);
                for (const char* text : {"Off", "Low", "High"}) radio->add_option(text);
                break;
            }
            }
        }
        std::vector<q::SelectOption> entries = {{"One", "1", 0}, {"Two", "2", 0}, {"Three", "3", 0}};
        ui.create_element<q::Select>(root, entries, std::string("2"));
        ui.create_element<q::Select>(root, entries, std::string("3"));
        ui.create_element<q::Button>(root, std::string("Apply"), q::ButtonStyle::Primary, 48);
        ui.create_element<q::Button>(root, std::string("Cancel"), q::ButtonStyle::Danger, 48);
        if (focus) focused->set_style_enabled("focus", true);
        ui.close();
        render.record = false;
        for (int warm = 0; warm < 3; ++warm) frame();
        context->ResetStats();
        render.geometry_calls = 0;
    }
    ~SettingsPage() {
        q::destroy_all_contexts();
        q::set_library_context(nullptr);
        q::set_widget_clock(nullptr);
        quarndoc::Shutdown();
        quarndoc::SetSystemInterface(nullptr);
        quarndoc::SetRenderInterface(nullptr);
    }

    void frame() {
        g_now_ns += 16'000'000;
        std::lock_guard lock(q::ui_mutex());
        ui.open();
        ui.process_updates();
        ui.close();
        context->Update();
        context->Render();
    }
};

void BM_SettingsPageFrame(benchmark::State& state) {
    SettingsPage page(state.range(0) != 0);
    for (auto _ : state) page.frame();
    const quarndoc::Stats& s = page.context->GetStats();
    const double n = double(state.iterations());
    state.counters["layouts"] = s.layouts / n;
    state.counters["geometry_builds"] = s.geometry_builds / n;
    state.counters["batch_builds"] = s.batch_builds / n;
    state.counters["style_resolutions"] = s.style_resolutions / n;
    state.counters["render_geometry_calls"] = s.render_geometry_calls / n;
    state.counters["property_sets"] = s.property_sets / n;
}
// 1: one focused, pulsing toggle; 0: nothing focused.
BENCHMARK(BM_SettingsPageFrame)->Arg(1)->Arg(0);

} // namespace
