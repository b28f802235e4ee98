// The document library's hot paths over a generated settings page of about 500 elements, with
// the recording render interface at 1920x1080 and dp ratio 1. Counters per iteration are the
// goals (no-change frames do no work and allocate nothing); times are figures to compare.
#include <quarndoc/core.h>
#include <quarndoc/factory.h>
#include <quarndoc/font.h>
#include <quarndoc_testing/doc_fixture.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <cstdlib>
#include <new>

#include "counting_allocator.h"

namespace {

using namespace quarndoc;

// Holds one initialised library with one document. The two interfaces are members and the library
// keeps using them until Shutdown, so they must outlive it. SetRenderInterface, Initialise and
// Shutdown act on the library as a whole, not on a context, so a second Page must not be made
// until the first is gone.
struct Page {
    quarndoc_testing::RecordingRenderInterface render;
    quarndoc_testing::RecordingSystemInterface system;
    Context* context = nullptr;
    ElementDocument* document = nullptr;
    Element* window = nullptr;

    // With `lay_out`, the page is styled and laid out once and the counters are reset.
    explicit Page(bool lay_out = true) {
        // The interfaces go in before Initialise so that start-up and the font loads already have
        // them.
        SetSystemInterface(&system);
        SetRenderInterface(&render);
        Initialise();
        // The real engine with the faces Debian installs; a fresh load leaves the shaping cache cold.
        LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", true);
        LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", false);
        context = CreateContext("bench", {1920, 1080});
        document = context->CreateDocument();
        auto base = Factory::InstanceStyleSheetString(quarndoc_testing::kBaseSheetText, "base");
        auto page = Factory::InstanceStyleSheetString(quarndoc_testing::kSettingsPageSheet, "page");
        // The page's rules are combined onto the base sheet, and the result is set before the
        // markup goes in, so the elements are created under their final rules.
        document->SetStyleSheetContainer(base->CombineStyleSheetContainer(*page));
        document->SetInnerRML(quarndoc_testing::SettingsPageMarkup(60));
        document->Show();
        window = document->GetElementById("window");
        // Draw calls are counted, not kept, so a frame allocates nothing for them.
        render.record = false;
        // Returning here leaves the first Update to the caller, with nothing styled or shaped yet.
        // BM_FirstLayout times exactly that step, and the parser benchmarks have no need of it.
        if (!lay_out) return;
        context->Update();
        context->Render();
        // Report divides everything counted since the last reset by the iterations, so the work of
        // this first frame has to be cleared or it would be spread over the loop's figures.
        context->ResetStats();
        render.geometry_calls = 0;
    }
    ~Page() {
        // Shutdown runs while both interfaces are still alive, since members are destroyed only
        // after this body. The pointers are then cleared so that none is left to a dead Page.
        Shutdown();
        SetSystemInterface(nullptr);
        SetRenderInterface(nullptr);
    }
};

// Counts `e` itself and then recurses into its children, so a leaf gives 1.
int CountElements(Element* e) {
    int n = 1;
    for (int i = 0; i < e->GetNumChildren(true); ++i) n += CountElements(e->GetChild(i));
    return n;
}

// Call it after the loop, when the iteration count is final, with `allocations_before` read just
// before the loop. Work a benchmark does between building its Page and the loop lands in these
// figures unless it calls ResetStats first.
void Report(benchmark::State& state, Page& page, long allocations_before) {
    // Read before anything else, because filling state.counters below allocates map nodes that
    // would otherwise be counted against the loop.
    long allocations = static_cast<long>(bench::allocationCount()) - allocations_before;
    const Stats& s = page.context->GetStats();
    // A double, so rare work still shows: one layout in 1000 iterations is reported as 0.001, not
    // 0.
    double n = double(state.iterations());
    state.counters["style_resolutions"] = s.style_resolutions / n;
    state.counters["layouts"] = s.layouts / n;
    state.counters["shaping_calls"] = s.shaping_calls / n;
    state.counters["geometry_builds"] = s.geometry_builds / n;
    state.counters["batch_builds"] = s.batch_builds / n;
    state.counters["texture_calls"] = s.texture_calls / n;
    state.counters["render_geometry_calls"] = s.render_geometry_calls / n;
    state.counters["allocations"] = double(allocations) / n;
}

void BM_FrameWithNoChange(benchmark::State& state) {
    Page page;
    // Taken after the Page is built, so that the allocations of loading, parsing and the first
    // layout stay out of the difference.
    long before = static_cast<long>(bench::allocationCount());
    for (auto _ : state) {
        page.context->Update();
        page.context->Render();
    }
    Report(state, page, before);
    state.counters["elements"] = CountElements(page.document);
    state.counters["atlas_pages"] = GetTextureStatistics().atlas_pages;
    state.counters["element_bytes"] = double(sizeof(Element));
}
BENCHMARK(BM_FrameWithNoChange);

// Style and layout of the whole page with the fonts loaded and the shaping cache cold.
void BM_FirstLayout(benchmark::State& state) {
    // Each iteration's counts die with its Page, so they are added up here and divided by the
    // iterations at the end.
    Stats total;
    for (auto _ : state) {
        state.PauseTiming();
        {
            // Built while the timer is stopped; only the Update below is timed.
            auto page = std::make_unique<Page>(false);
            state.ResumeTiming();
            page->context->Update();
            // Stopped again before the inner block ends, so that destroying the Page, which shuts
            // the library down, is not timed. The timer restarts after the block, since each
            // iteration has to end with it running.
            state.PauseTiming();
            total.layouts += page->context->GetStats().layouts;
            total.shaping_calls += page->context->GetStats().shaping_calls;
        }
        state.ResumeTiming();
    }
    state.counters["layouts"] = double(total.layouts) / double(state.iterations());
    state.counters["shaping_calls"] = double(total.shaping_calls) / double(state.iterations());
}
BENCHMARK(BM_FirstLayout)->Unit(benchmark::kMillisecond);

// The whole page laid out again after a resize: the shaping cache is warm, so nothing is shaped.
void BM_RelayoutAfterResize(benchmark::State& state) {
    Page page;
    bool narrow = false;
    long before = static_cast<long>(bench::allocationCount());
    for (auto _ : state) {
        // The page was laid out at 1920, so the first iteration goes to 1600 and each later one
        // flips the width. No iteration sets the width it already has, which would leave nothing
        // to lay out.
        narrow = !narrow;
        page.context->SetDimensions({narrow ? 1600 : 1920, 1080});
        page.context->Update();
    }
    Report(state, page, before);
}
BENCHMARK(BM_RelayoutAfterResize)->Unit(benchmark::kMicrosecond);

// The toggle's knob is an absolute box: moving it lays out its subtree alone.
void BM_ToggleKnobFrame(benchmark::State& state) {
    Page page;
    // Found by position in the generated markup: a change to the order of a row's children in
    // SettingsPageMarkup would move this to another element.
    Element* knob = page.document->GetElementById("row-3")->GetChild(3)->GetChild(0);
    float left = 0;
    long before = static_cast<long>(bench::allocationCount());
    for (auto _ : state) {
        // Steps 1, 2, ... 21 and then back to 0, so two successive frames never set the same
        // offset.
        left = left > 20 ? 0 : left + 1;
        knob->SetProperty(PropertyId::Left, Property(left, Unit::PX));
        page.context->Update();
    }
    Report(state, page, before);
}
BENCHMARK(BM_ToggleKnobFrame);

// A frame in which 60 elements are given a border colour but only one of them really changes, as
// when a highlight pulses on one row. The counters show what the 59 equal assignments cost beside
// the one real change.
void BM_PulseFrame(benchmark::State& state) {
    Page page;
    std::vector<Element*> borders;
    for (int i = 0; i < 60; ++i) {
        Element* row = page.document->GetElementById("row-" + std::to_string(i));
        borders.push_back(row->GetChild(row->GetNumChildren() - 1));
    }
    const Property same(Colourb{29, 93, 226, 255}, Unit::COLOUR);
    // All the borders get the colour once before timing, so that in the loop the 59 others are set
    // to a value they already hold. The Update and ResetStats after it take this first change out
    // of the counters.
    for (Element* b : borders) b->SetProperty(PropertyId::BorderTopColor, same);
    page.context->Update();
    page.context->ResetStats();
    uint8_t alpha = 0;
    long before = static_cast<long>(bench::allocationCount());
    for (auto _ : state) {
        // The increment comes first, so alpha runs 1, 2, ... 255 and wraps to 0. It differs from
        // the frame before every time, and the first value, 1, differs from the 255 set above.
        borders[0]->SetProperty(PropertyId::BorderTopColor, Property(Colourb{29, 93, 226, ++alpha}, Unit::COLOUR));
        for (size_t i = 1; i < borders.size(); ++i) borders[i]->SetProperty(PropertyId::BorderTopColor, same);
        page.context->Update();
        page.context->Render();
    }
    Report(state, page, before);
}
BENCHMARK(BM_PulseFrame);

void BM_SliderDragFrame(benchmark::State& state) {
    Page page;
    Element* knob = page.document->GetElementById("row-3")->GetChild(2)->GetChild(0);
    // In CSS `left` does not move a statically positioned box, so the knob is made relative first.
    // That change is applied and its counts cleared before the loop.
    knob->SetProperty(PropertyId::Position, Property(int(Style::Position::Relative), Unit::KEYWORD));
    page.context->Update();
    page.context->ResetStats();
    float left = 0;
    long before = static_cast<long>(bench::allocationCount());
    for (auto _ : state) {
        // Grows by half a percent a frame without wrapping: after 200 frames the offset is 100%.
        knob->SetProperty(PropertyId::Left, Property(left += 0.5f, Unit::PERCENT));
        page.context->Update();
    }
    Report(state, page, before);
}
BENCHMARK(BM_SliderDragFrame);

void BM_HoverBetweenButtons(benchmark::State& state) {
    Page page;
    Element* footer = page.window->GetChild(page.window->GetNumChildren() - 1);
    Element* a = footer->GetChild(0);
    Element* b = footer->GetChild(1);
    bool flip = false;
    long before = static_cast<long>(bench::allocationCount());
    for (auto _ : state) {
        flip = !flip;
        // One button gains the hover state as the other loses it, so the Update after these two
        // calls handles both changes in a single pass.
        a->SetPseudoClass(PseudoClass::Hover, flip);
        b->SetPseudoClass(PseudoClass::Hover, !flip);
        page.context->Update();
    }
    Report(state, page, before);
}
BENCHMARK(BM_HoverBetweenButtons);

void BM_TabSwitch(benchmark::State& state) {
    Page page;
    Element* scroll = page.document->GetElementById("scroll");
    // Both markups are built before the loop, so that string building is neither timed nor counted
    // as allocations.
    std::string markups[2];
    for (int k = 0; k < 2; ++k) {
        markups[k].clear();
        for (int i = 0; i < 60; ++i)
            markups[k] += "<div class=\"row\"><div class=\"label\">Tab " + std::to_string(k) + " row " +
                          std::to_string(i) + "</div><div class=\"radio\">A</div><div class=\"radio\">B</div></div>";
    }
    int k = 0;
    long before = static_cast<long>(bench::allocationCount());
    for (auto _ : state) {
        // `k` flips before it is used, so the first frame shows tab 1 and each later one the other
        // tab. Every iteration thus replaces all 60 rows with different text.
        scroll->SetInnerRML(markups[k ^= 1]);
        page.context->Update();
        // Both tabs' glyphs are in the atlas after the first two frames: no more uploads.
        page.context->Render();
    }
    Report(state, page, before);
    state.counters["atlas_pages"] = GetTextureStatistics().atlas_pages;
}
BENCHMARK(BM_TabSwitch)->Unit(benchmark::kMillisecond);

// One icon at one size drawn by 48 elements: one rasterisation and one texture.
void BM_SvgUsedByManyElements(benchmark::State& state) {
    const std::string path = (std::filesystem::temp_directory_path() / "quarndoc_bench_icon.svg").string();
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before any icon reads it.
    std::ofstream(path) << "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24'><circle cx='12' cy='12' "
                           "r='10' fill='currentColor'/></svg>";
    Page page;
    Element* footer = page.window->GetChild(page.window->GetNumChildren() - 1);
    // These statistics belong to the library, not to a context, so ResetStats is no help here and
    // the count is taken as a difference.
    const long rasters_before = GetTextureStatistics().svg_rasterisations;
    for (int i = 0; i < 48; ++i) {
        ElementPtr icon = page.document->CreateElement("svg");
        icon->SetProperty("width", "24dp");
        icon->SetProperty("height", "24dp");
        icon->SetProperty("display", "block");
        icon->SetAttribute("src", path);
        footer->AppendChild(std::move(icon));
    }
    // One frame before timing does the icons' loading and drawing set-up. The loop then measures
    // frames in which the 48 icons are already there.
    page.context->Update();
    page.context->Render();
    const long rasters = GetTextureStatistics().svg_rasterisations - rasters_before;
    // Has to be read before ResetStats clears it. It covers this set-up frame only, while the
    // texture_calls from Report covers the loop.
    const int textures = page.context->GetStats().texture_calls;
    page.context->ResetStats();
    long before = static_cast<long>(bench::allocationCount());
    for (auto _ : state) {
        page.context->Update();
        page.context->Render();
    }
    Report(state, page, before);
    state.counters["rasterisations"] = double(rasters);
    state.counters["svg_texture_calls"] = double(textures);
    std::filesystem::remove(path);
}
BENCHMARK(BM_SvgUsedByManyElements);

void BM_SetPropertyEqual(benchmark::State& state) {
    Page page;
    Element* e = page.document->GetElementById("row-10");
    const Property p(Colourb{1, 2, 3, 255}, Unit::COLOUR);
    // Set once before the loop, so every timed call assigns a value the element already has.
    e->SetProperty(PropertyId::BackgroundColor, p);
    for (auto _ : state) benchmark::DoNotOptimize(e->SetProperty(PropertyId::BackgroundColor, p));
}
BENCHMARK(BM_SetPropertyEqual);

void BM_SetPropertyPaint(benchmark::State& state) {
    Page page;
    Element* e = page.document->GetElementById("row-10")->GetChild(0);
    // The byte wraps from 255 to 0, so each call assigns a colour unlike the last. No Update runs
    // in between: the figure is the setter's cost alone.
    uint8_t v = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            e->SetProperty(PropertyId::BackgroundColor, Property(Colourb{++v, 2, 3, 255}, Unit::COLOUR)));
    }
}
BENCHMARK(BM_SetPropertyPaint);

void BM_GetElementById(benchmark::State& state) {
    Page page;
    for (auto _ : state) benchmark::DoNotOptimize(page.document->GetElementById("window"));
}
BENCHMARK(BM_GetElementById);

// The id of the last generated row, numbered from 0. Beside BM_GetElementById it shows whether the
// cost of a look-up depends on where the element sits.
void BM_GetElementByIdLast(benchmark::State& state) {
    Page page;
    for (auto _ : state) benchmark::DoNotOptimize(page.document->GetElementById("row-59"));
}
BENCHMARK(BM_GetElementByIdLast);

void BM_TabWalkOver500Elements(benchmark::State& state) {
    Page page;
    long before = static_cast<long>(bench::allocationCount());
    // Key presses only, with no Update between them, so the counters hold just what handling the
    // key does.
    for (auto _ : state) page.context->ProcessKeyDown(KI_TAB, 0);
    Report(state, page, before);
}
BENCHMARK(BM_TabWalkOver500Elements);

void BM_ParseBaseSheet(benchmark::State& state) {
    // Never used by the loop directly; it keeps the library initialised and its interfaces set
    // while sheets are parsed. Each parsed sheet is released within its iteration, so that is
    // timed too.
    Page page;
    for (auto _ : state)
        benchmark::DoNotOptimize(Factory::InstanceStyleSheetString(quarndoc_testing::kBaseSheetText, "base"));
}
BENCHMARK(BM_ParseBaseSheet);

// About 15 KB of sheet or markup with 80 problems spread through it: 400 numbered rows, every
// fifth with a problem. Each warning names its line, which costs one pass over the text in all,
// not one per warning.
std::string TextWithWarnings(const char* before_number, const char* after_number, const char* problem,
                             const char* close) {
    std::string text;
    for (int i = 0; i < 400; ++i) {
        text += before_number + std::to_string(i) + after_number;
        if (i % 5 == 0) text += problem;
        text += close;
    }
    return text;
}

void BM_ParseSheetWithWarnings(benchmark::State& state) {
    Page page(false);
    const std::string text =
        TextWithWarnings(".row-", " > .label {\n  width: 10px;\n  height: 20px;\n", "  colr: red;\n", "}\n");
    for (auto _ : state) {
        benchmark::DoNotOptimize(Factory::InstanceStyleSheetString(text, "warned.rcss"));
        state.PauseTiming();
        // Overwritten in each iteration, so it ends as the last one's count. That works because
        // the messages are cleared right after; otherwise they would pile up over the run.
        state.counters["warnings"] = double(page.system.messages.size());
        page.system.messages.clear();
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ParseSheetWithWarnings)->Unit(benchmark::kMicrosecond);

void BM_ParseMarkupWithWarnings(benchmark::State& state) {
    Page page(false);
    const std::string text = TextWithWarnings("<div class='row'>\n  <span>label ", "</span>\n", "  </p>\n", "</div>\n");
    // A div of its own, so that each parse replaces only this text and leaves the settings page
    // alone. The document owns it; `root` is just a pointer to it.
    Element* root = page.document->AppendChild(page.document->CreateElement("div"));
    for (auto _ : state) {
        root->SetInnerRML(text);
        state.PauseTiming();
        state.counters["warnings"] = double(page.system.messages.size());
        page.system.messages.clear();
        // Emptied while the timer is stopped, so that the next iteration times parsing the text
        // and not destroying the old rows.
        root->SetInnerRML("");
        state.ResumeTiming();
    }
    state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_ParseMarkupWithWarnings)->Unit(benchmark::kMicrosecond);

} // namespace
