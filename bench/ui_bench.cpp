// The UI core's share of a frame with no change: a document of about 200 elements built through
// quarnui::Element, with every element's styles re-applied (the diff must reach the library with
// nothing), beside the library's own no-change Update and Render on the recording interface.
// Counters per iteration are the goals (property_sets: SetProperty and RemoveProperty calls that
// reached the library); times are figures to compare within one run.
#include "quarnui/color.h"
#include "quarnui/element.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include <quarndoc/core.h>
#include <quarndoc/keys.h>
#include <quarndoc_testing/doc_fixture.h>

#include <benchmark/benchmark.h>

namespace {

struct UiPage {
    quarndoc_testing::RecordingRenderInterface render;
    quarndoc_testing::RecordingSystemInterface system;
    quarndoc::Context* context = nullptr;
    quarnui::ContextId ui;
    std::vector<quarnui::Element*> elements;

    UiPage() {
        quarndoc::SetSystemInterface(&system);
        quarndoc::SetRenderInterface(&render);
        quarndoc::Initialise();
        quarnui::register_color_element();
        quarnui::install_color_property_parser();
        quarndoc::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true);
        context = quarndoc::CreateContext("main", {1920, 1080});
        quarnui::set_library_context(context);
        ui = quarnui::create_context();
        ui.get_document()->Show();
        ui.open();
        quarnui::Element* root = ui.get_root_element();
        // 40 rows of a label and four cells, each with a hover style.
        quarnui::Style* hover = ui.create_style();
        hover->set_background_color(quarnui::ThemeColor::ElevatedSoft, -1);
        for (int r = 0; r < 40; ++r) {
            auto* row = ui.create_element<quarnui::Element>(root, 0u, std::string("div"), false);
            row->set_display(quarnui::Display::Flex);
            row->set_height(40, quarnui::Unit::Dp);
            elements.push_back(row);
            auto* label = ui.create_element<quarnui::Element>(row, 0u, std::string("div"), true);
            label->set_typography(quarnui::ThemeTypography::Body);
            label->set_text("Option " + std::to_string(r));
            elements.push_back(label);
            for (int c = 0; c < 3; ++c) {
                auto* cell = ui.create_element<quarnui::Element>(row, 0u, std::string("div"), false);
                cell->set_width(60, quarnui::Unit::Dp);
                cell->set_border_width(1.1f, quarnui::Unit::Dp);
                cell->set_border_color(quarnui::ThemeColor::Border, -1);
                cell->add_style(hover, "hover");
                elements.push_back(cell);
            }
        }
        ui.process_updates();
        ui.close();
        render.record = false;
        context->Update();
        context->Render();
        context->ResetStats();
        render.geometry_calls = 0;
    }
    ~UiPage() {
        quarnui::destroy_all_contexts();
        quarnui::set_library_context(nullptr);
        quarndoc::Shutdown();
        quarndoc::SetSystemInterface(nullptr);
        quarndoc::SetRenderInterface(nullptr);
    }
};

void Report(benchmark::State& state, UiPage& page) {
    const quarndoc::Stats& s = page.context->GetStats();
    const double n = double(state.iterations());
    state.counters["elements"] = double(page.elements.size());
    state.counters["style_resolutions"] = s.style_resolutions / n;
    state.counters["layouts"] = s.layouts / n;
    state.counters["geometry_builds"] = s.geometry_builds / n;
    state.counters["render_geometry_calls"] = s.render_geometry_calls / n;
    state.counters["property_sets"] = s.property_sets / n;
}

void BM_UiNoChangeFrame(benchmark::State& state) {
    UiPage page;
    for (auto _ : state) {
        std::lock_guard frame(quarnui::ui_mutex());
        page.ui.open();
        page.ui.process_updates();
        for (quarnui::Element* e : page.elements) e->apply_styles();
        page.ui.close();
        page.context->Update();
        page.context->Render();
    }
    Report(state, page);
}
BENCHMARK(BM_UiNoChangeFrame);

void BM_LibraryNoChangeFrame(benchmark::State& state) {
    UiPage page;
    for (auto _ : state) {
        page.context->Update();
        page.context->Render();
    }
    Report(state, page);
}
BENCHMARK(BM_LibraryNoChangeFrame);

// Arrow-key navigation over a wrapping list of 500 focusable elements: each key rebuilds the
// navigation tree, moves focus and is followed by the frame's Update (no layout).
void BM_ArrowKeyNavigation(benchmark::State& state) {
    quarndoc_testing::RecordingRenderInterface render;
    quarndoc_testing::RecordingSystemInterface system;
    quarndoc::SetSystemInterface(&system);
    quarndoc::SetRenderInterface(&render);
    quarndoc::Initialise();
    quarndoc::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true);
    quarndoc::Context* context = quarndoc::CreateContext("main", {1920, 1080});
    quarnui::set_library_context(context);
    {
        quarnui::ContextId ui = quarnui::create_context();
        ui.get_document()->Show();
        ui.open();
        auto* list = ui.create_element<quarnui::Element>(ui.get_root_element(), 0u, std::string("div"), false);
        list->set_as_navigation_container(quarnui::NavigationType::VerticalList);
        list->set_nav_wrapping(true);
        quarnui::Element* first = nullptr;
        for (int i = 0; i < 500; ++i) {
            auto* item = ui.create_element<quarnui::Element>(list, quarnui::event_bit(quarnui::EventType::Focus),
                                                             std::string("div"), false);
            item->set_height(4, quarnui::Unit::Px);
            item->enable_focus();
            if (first == nullptr) first = item;
        }
        ui.process_updates();
        ui.close();
        render.record = false;
        context->Update();
        first->focus();
        context->Update();
        context->ResetStats();
        for (auto _ : state) {
            context->ProcessKeyDown(quarndoc::KI_DOWN, 0);
            context->Update();
        }
        state.counters["layouts"] = context->GetStats().layouts / double(state.iterations());
        quarnui::destroy_all_contexts();
    }
    quarnui::set_library_context(nullptr);
    quarndoc::Shutdown();
    quarndoc::SetSystemInterface(nullptr);
    quarndoc::SetRenderInterface(nullptr);
}
BENCHMARK(BM_ArrowKeyNavigation);

} // namespace
