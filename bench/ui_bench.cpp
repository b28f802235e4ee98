// The UI core's share of a frame with no change, on a document of about 200 elements built
// through quarnui::Element:
// - the draw hook on the device (lavapipe), as the renderer application calls it: its CPU time,
//   the SetProperty and RemoveProperty calls that reach the library (property_sets: none),
//   dynamic-buffer growths after
//   warm-up (none) and the draws, with the ratio to the library's own no-change frame below;
// - every element's styles re-applied by hand (the diff must reach the library with nothing);
// - the library's own no-change Update and Render on the recording interface.
// Counters per iteration are the goals; times are figures to compare within one run.
#include "quarnui/color.h"
#include "quarnui/element.h"
#include "quarnui/program_config.h"
#include "quarnui/render_interface.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include "quarninput/seams.h"

#include <quarndoc/core.h>
#include <quarndoc/keys.h>
#include <quarndoc_testing/doc_fixture.h>

#if QUARN_UI_BENCH_VULKAN
#include "ostrel/render_interface.h"
#include "render_scene.h"
#endif

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>

namespace {

// 40 rows of a label and three cells, each cell with a hover style: 200 elements.
void build_page(quarnui::ContextId ui, std::vector<quarnui::Element*>& elements) {
    quarnui::Element* root = ui.get_root_element();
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
}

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
        build_page(ui, elements);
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

// The library's no-change frame time, for the draw hook's ratio (its benchmark runs first).
double g_library_frame_ns = 0;

void Report(benchmark::State& state, const quarndoc::Context& context, size_t elements) {
    const quarndoc::Stats& s = context.GetStats();
    const double n = double(state.iterations());
    state.counters["elements"] = double(elements);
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
    Report(state, *page.context, page.elements.size());
}
BENCHMARK(BM_UiNoChangeFrame)->Unit(benchmark::kMicrosecond);

void BM_LibraryNoChangeFrame(benchmark::State& state) {
    UiPage page;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        page.context->Update();
        page.context->Render();
    }
    g_library_frame_ns =
        double(std::chrono::nanoseconds(std::chrono::steady_clock::now() - start).count()) / double(state.iterations());
    Report(state, *page.context, page.elements.size());
}
BENCHMARK(BM_LibraryNoChangeFrame)->Unit(benchmark::kMicrosecond);

#if QUARN_UI_BENCH_VULKAN
// The launcher the draw hook shows when nothing is: the page above (the menus do not exist yet).
struct Launcher {
    quarnui::ContextId id = quarnui::kNoContext;
    std::vector<quarnui::Element*> elements;
};
Launcher g_launcher;

// Frames of the draw hook into a 1920 x 1080 target, each submitted and waited for; the time is
// the hook's call alone (the CPU's share). The argument is the sample-count override (0: the
// device's choice); -1 hands the hook no command list, so the render interface records nothing
// and the time is the UI core's and the library's share alone.
void BM_DrawHookNoChangeFrame(benchmark::State& state) {
    using namespace ostrel;
    // The UI loads its fonts and sheet from the assets folder beside the program.
    std::filesystem::current_path(QUARN_PROGRAM_DIR);
    auto vulkan = CreateVulkanInterface();
    std::unique_ptr<RenderDevice> device = vulkan ? vulkan->createDevice() : nullptr;
    if (!device) {
        state.SkipWithError("no Vulkan device");
        return;
    }
    const bool record = state.range(0) >= 0;
    quarnui::render_testing::set_sample_count_override(record ? uint32_t(state.range(0)) : 0u);
    quarnui::register_primary_font("VelmiroNormal.otf", "Velmiro");
    quarnui::FrontendHooks hooks;
    hooks.init_launcher_menu = [] {
        g_launcher.id = quarnui::create_context();
        g_launcher.id.open();
        build_page(g_launcher.id, g_launcher.elements);
        g_launcher.id.close();
    };
    hooks.get_launcher_context = [] { return g_launcher.id; };
    quarnui::set_frontend_hooks(hooks);
    quarninput::set_runtime_hooks({[] { return false; }, nullptr});
    quarnui::set_message_sink([](const std::string&) {});
    quarnui::init_hook(vulkan.get(), device.get());
    {
        const RenderFormat format = device->getCapabilities().preferredSwapChainFormat;
        auto texture = vktest::makeTexture2D(*device, 1920, 1080, format, RenderTextureFlag::RENDER_TARGET);
        const RenderTexture* attachments[1] = {texture.get()};
        RenderFramebufferDesc desc;
        desc.colorAttachments = attachments;
        desc.colorAttachmentsCount = 1;
        auto framebuffer = device->createFramebuffer(desc);
        auto queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        auto frame = [&] {
            if (!record) {
                const auto start = std::chrono::steady_clock::now();
                quarnui::draw_hook(nullptr, framebuffer.get());
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            }
            list->begin();
            const RenderTextureBarrier to_write{texture.get(), RenderTextureLayout::COLOR_WRITE};
            list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &to_write, 1);
            list->setFramebuffer(framebuffer.get());
            const float clear[4] = {0, 0, 0, 1};
            list->clearColor(0, clear, nullptr, 0);
            const auto start = std::chrono::steady_clock::now();
            quarnui::draw_hook(list.get(), framebuffer.get());
            const auto took = std::chrono::steady_clock::now() - start;
            list->end();
            vktest::submitAndWait(*device, *queue, *list);
            return std::chrono::duration<double>(took).count();
        };
        for (int i = 0; i < 5; ++i) frame();

        quarndoc::Context* context = nullptr;
        quarnui::RmlRenderInterface_Lumo_impl* renderer = nullptr;
        {
            std::lock_guard lock(quarnui::ui_mutex());
            context = quarnui::get_ui_state()->context;
            renderer = static_cast<quarnui::LumoUiRenderer*>(quarnui::get_ui_state()->render_interface.get())
                           ->lumo()
                           .get_impl();
            context->ResetStats();
        }
        const uint64_t growths = renderer->buffer_growths();
        double seconds = 0;
        for (auto _ : state) {
            const double took = frame();
            seconds += took;
            state.SetIterationTime(took);
        }
        Report(state, *context, g_launcher.elements.size());
        state.counters["buffer_growths_after_warm_up"] = double(renderer->buffer_growths() - growths);
        state.counters["samples"] = double(renderer->sample_count());
        const double frame_ns = seconds * 1e9 / double(state.iterations());
        state.counters["cpu_us"] = frame_ns / 1000.0;
        if (g_library_frame_ns > 0) state.counters["ratio_to_library"] = frame_ns / g_library_frame_ns;
    }
    quarnui::deinit_hook();
    g_launcher = {};
    quarnui::set_frontend_hooks({});
    quarnui::set_message_sink(nullptr);
    quarninput::set_runtime_hooks({});
    quarnui::render_testing::set_sample_count_override(0);
}
BENCHMARK(BM_DrawHookNoChangeFrame)->Arg(0)->Arg(4)->Arg(-1)->UseManualTime()->Unit(benchmark::kMicrosecond);
#endif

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
