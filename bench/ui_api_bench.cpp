// One style setter reached the way a mod reaches it (base-export lookup done once, then argument
// decoding from the CpuContext and the id lookup in the open context) beside the direct Style
// setter on the same element. The ratio of the two is the figure; both alternate the value so
// every call changes the property.
#include "quarnui/element.h"
#include "quarnui/ui_api.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"

#include "quarn/cpu_context.h"
#include "quarn/overlays.h"
#include "quarn/rdram_block.h"

#include <quarndoc/core.h>
#include <quarndoc_testing/doc_fixture.h>

#include <benchmark/benchmark.h>

#include <bit>

namespace {

struct ModPage {
    quarndoc_testing::RecordingRenderInterface render;
    quarndoc_testing::RecordingSystemInterface system;
    quarndoc::Context* context = nullptr;
    quarnui::ContextId ui;
    quarnui::Element* element = nullptr;
    platform::Reservation block = quarn::reserve_rdram();
    CpuContext cpu{};

    ModPage() {
        quarndoc::SetSystemInterface(&system);
        quarndoc::SetRenderInterface(&render);
        quarndoc::Initialise();
        context = quarndoc::CreateContext("main", {1920, 1080});
        quarnui::set_library_context(context);
        quarnui::register_ui_exports();
        ui = quarnui::create_context();
        ui.get_document()->Show();
        ui.open();
        element = ui.create_element<quarnui::Element>(ui.get_root_element(), 0u, std::string("div"), false);
        render.record = false;
    }
    ~ModPage() {
        ui.close();
        quarnui::destroy_all_contexts();
        quarnui::set_library_context(nullptr);
        quarndoc::Shutdown();
        quarndoc::SetSystemInterface(nullptr);
        quarndoc::SetRenderInterface(nullptr);
    }
};

void BM_StyleSetterThroughExport(benchmark::State& state) {
    ModPage page;
    GameFunction set_width = quarn::overlays::get_base_export("quarnui_set_width");
    const uint32_t widths[2] = {std::bit_cast<uint32_t>(10.0f), std::bit_cast<uint32_t>(20.0f)};
    page.cpu.gpr[reg::a0] = page.element->get_resource_id().value;
    page.cpu.gpr[reg::a2] = 1; // dp
    unsigned i = 0;
    for (auto _ : state) {
        page.cpu.gpr[reg::a1] = widths[i++ & 1];
        set_width(page.block.data(), &page.cpu);
    }
}
BENCHMARK(BM_StyleSetterThroughExport);

void BM_StyleSetterDirect(benchmark::State& state) {
    ModPage page;
    const float widths[2] = {10.0f, 20.0f};
    unsigned i = 0;
    for (auto _ : state) page.element->set_width(widths[i++ & 1], quarnui::Unit::Dp);
}
BENCHMARK(BM_StyleSetterDirect);

} // namespace
