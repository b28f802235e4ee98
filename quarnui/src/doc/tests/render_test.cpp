// Rendering: the recorded triangles drawn by the software rasteriser, the recorded calls, and the
// textures behind them (the glyph atlas, loaded images, SVG rasters).
#include "../render.h"

#include <quarndoc/core.h>
#include <quarndoc/debugger.h>
#include <quarndoc/factory.h>
#include <quarndoc_testing/doc_fixture.h>
#include <quarndoc_testing/pixel_table.h>

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

namespace {

using namespace quarndoc;
using quarndoc_testing::RasterImage;

using quarndoc_testing::kHalvesSvg;
using quarndoc_testing::kPixelSheet;

// The tests build a small document, run frames on it and check what reached the renderer, either
// as recorded draw calls, as counters or as pixels. Build sets the sheet, replaces the markup and
// runs one frame. Frame empties the recorded calls before it updates and renders, so
// render.geometry holds the last frame alone, while render.generated, render.released and
// render.loaded_sources keep growing and are compared by difference or by total. Raster draws the
// calls already recorded and runs no frame itself, so a change needs a Frame before it shows in
// the pixels.
class RenderTest : public quarndoc_testing::DocFixture {
public:
    void SetUp() override {
        DocFixture::SetUp();
        // One folder, named for the test: a parameterised test's name ("Pixels/3") holds a slash,
        // which would make a folder inside another that the removal leaves behind.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '_');
        // The seed and the test's name make up the folder name, so tests with different names do
        // not share files.
        dir_ = std::filesystem::temp_directory_path() /
               ("quarndoc_render_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" + name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // Teardown runs in the reverse order of SetUp: the files stay on disk until the base
        // fixture has finished.
        DocFixture::TearDown();
        std::filesystem::remove_all(dir_);
    }
    String WriteFile(const String& name, const String& text) {
        const auto path = dir_ / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // file is complete before its path is handed to a caller.
        std::ofstream(path) << text;
        return path.string();
    }
    void Build(const String& sheet, const String& markup) {
        // The test's rules come after the shared ones and add to them. Many tests rely on the
        // shared sheet for #a, a red box at 10, 10 that is 100 by 50 px, so it covers x 10 to 110
        // and y 10 to 60.
        SetSheet(String(kPixelSheet) + sheet);
        document->SetInnerRML(markup);
        Frame();
    }
    void Frame() {
        // Without this, calls from earlier frames would stay in the list. Tests that expect no
        // calls, or the same number as before, depend on starting from an empty one.
        render.geometry.clear();
        context->Update();
        context->Render();
    }
    // The image is 200 by 200, so the points a test probes must have both coordinates below 200.
    RasterImage Raster() { return RasterImage(render, {200, 200}); }
    // Static, so that lambdas without a capture can call it too. The settings page steps below
    // need that, as they are plain function pointers.
    static void SetTransform(Element* e, std::vector<TransformPrimitive> primitives) {
        e->SetProperty(PropertyId::Transform,
                       Property(std::make_shared<Transform>(std::move(primitives)), Unit::TRANSFORM));
    }

    std::filesystem::path dir_;
};

constexpr Colourb kRed{255, 0, 0, 255};
constexpr Colourb kClear{0, 0, 0, 0};

// Each row of the pixel table runs as a test of its own, with its own document and folder.
class PixelTableTest : public RenderTest, public ::testing::WithParamInterface<quarndoc_testing::PixelCase> {};

TEST_P(PixelTableTest, Pixels) {
    const quarndoc_testing::PixelCase& c = GetParam();
    Build(c.sheet, c.markup);
    // A row may have no adjust step. One that has it gets the document, the test's folder and a
    // callback that runs a frame, so it can make several changes with frames between them. The
    // Frame after it makes the raster show the final state.
    if (c.adjust) {
        c.adjust(document, dir_.string(), [this] { Frame(); });
        Frame();
    }
    RasterImage image = Raster();
    for (const auto& [at, colour] : c.expected) {
        const Colourb got = image.At(at.x, at.y);
        // EXPECT lets the loop go on, so one run reports each wrong pixel of the row. The channels
        // are cast to int to print as numbers instead of characters.
        EXPECT_EQ(got, colour) << c.name << " at (" << at.x << ", " << at.y << "): got " << int(got.red) << ","
                               << int(got.green) << "," << int(got.blue) << "," << int(got.alpha);
    }
}

// Half of 255 is 127.5, so both roundings are accepted. Red must remain 255: the colour is
// straight, and opacity lowers the alpha only.
bool AlphaIsHalf(Colourb c) { return c.red == 255 && (c.alpha == 127 || c.alpha == 128); }

// The row's name becomes part of the test's name, so GoogleTest needs it to be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PixelTableTest, ::testing::ValuesIn(quarndoc_testing::PixelTable()),
                         [](const auto& info) { return String(info.param.name); });

// The opacity is set on the outer box, which paints nothing here, and is read from the inner box,
// which has none of its own. An alpha of 255 at 5, 5 would mean that the value stopped at #o.
TEST_F(RenderTest, OpacityMultipliesDownTheSubtree) {
    Build("#o { opacity: 0.5; } #c { width: 20px; height: 20px; background-color: #ff0000; }",
          "<div id='o'><div id='c'/></div>");
    const Colourb c = Raster().At(5, 5);
    EXPECT_TRUE(AlphaIsHalf(c)) << int(c.red) << "," << int(c.alpha);
}

TEST_F(RenderTest, SvgWithoutTransformKeepsItsHalves) {
    const String path = WriteFile("halves.svg", kHalvesSvg);
    Build("svg { display: block; width: 40px; height: 20px; }", "");
    ElementPtr svg = document->CreateElement("svg");
    svg->SetAttribute("src", path);
    document->AppendChild(std::move(svg));
    // The element was appended after Build had run its frame, so it needs another one to be laid
    // out and drawn.
    Frame();
    RasterImage image = Raster();
    // The box is 40 px wide, so its halves meet at x 20. One probe at 5 and one at 35 would catch
    // an image that is mirrored or filled with a single colour.
    EXPECT_EQ(image.At(5, 10), kRed);
    EXPECT_EQ(image.At(35, 10), (Colourb{0, 0, 255, 255}));
}

TEST_F(RenderTest, BoxAndItsTextShareOneBatch) {
    Build("", "<div id='a'>Hello</div>");
    ASSERT_EQ(render.geometry.size(), 1u);
    EXPECT_NE(render.geometry[0].texture, 0u) << "the atlas page, whose white texel draws the box";
    // The box shows where the text does not cover it.
    RasterImage image = Raster();
    // The box ends at 110, 60, so this point is 5 px inside its lower right corner, away from the
    // text.
    EXPECT_EQ(image.At(105, 55), kRed);
}

TEST_F(RenderTest, FrameWithNoChangeOnlyReplays) {
    Build("#a { border-width: 1px; border-color: #00ff00; }", "<div id='a'>Hello <div>world</div></div>");
    const size_t calls = render.geometry.size();
    const int generated = render.generated;
    // The counters still hold the work of the first frame. They are cleared here so that the zeros
    // below speak of the second frame alone.
    context->ResetStats();
    Frame();
    const Stats& s = context->GetStats();
    EXPECT_EQ(s.style_resolutions, 0);
    EXPECT_EQ(s.layouts, 0);
    EXPECT_EQ(s.geometry_builds, 0);
    EXPECT_EQ(s.batch_builds, 0);
    EXPECT_EQ(s.texture_calls, 0);
    // Frame emptied the list first, so an equal count means that the calls were issued again and
    // not left over.
    EXPECT_EQ(render.geometry.size(), calls);
    EXPECT_EQ(render.generated, generated);
}

TEST_F(RenderTest, PaintChangeRebuildsOneElementAndTransformChangeOnlyItsMatrix) {
    Build("", "<div id='a'/><div id='b'>x</div>");
    Element* a = document->GetElementById("a");
    // The box gets its transform before anything is counted, so the later step from 5 to 7 px
    // changes an existing matrix and does not add the first one.
    SetTransform(a, {Translate2D{5, 0, Unit::PX}});
    Frame();
    context->ResetStats();
    a->SetProperty(PropertyId::BackgroundColor, Property(Colourb{0, 0, 255, 255}, Unit::COLOUR));
    Frame();
    EXPECT_EQ(context->GetStats().layouts, 0);
    EXPECT_EQ(context->GetStats().geometry_builds, 1);
    // The same number of vertices: they are rewritten in place.
    EXPECT_EQ(context->GetStats().batch_builds, 0);
    // The new colour reaches the renderer through one rewrite of the existing batch, with one
    // element's geometry built again and no layout.
    EXPECT_EQ(context->GetStats().batch_rewrites, 1);

    context->ResetStats();
    SetTransform(a, {Translate2D{7, 0, Unit::PX}});
    Frame();
    EXPECT_EQ(context->GetStats().transform_updates, 1);
    EXPECT_EQ(context->GetStats().geometry_builds, 0);
    EXPECT_EQ(context->GetStats().batch_builds, 0);
    ASSERT_FALSE(render.geometry.empty());
    // The box starts at x 10 and is moved by 7, so its left edge is at 17. Blue at 17 and nothing
    // at 15 tell the new offset from the old one, under which x 15 would already be blue.
    EXPECT_EQ(Raster().At(17, 15), (Colourb{0, 0, 255, 255}));
    EXPECT_EQ(Raster().At(15, 15), kClear);
}

// Frames that rebuild only what changed draw exactly what a document built afresh in the final
// state draws: a scrolled container and its nested offset parents, text that moves them, a box
// resized by layout, a relative box shifted over an absolute one placed against an outer box, a
// recoloured box.
TEST_F(RenderTest, ChangedFramesDrawWhatAFreshDocumentDraws) {
    const String sheet = "#w { position: relative; width: 150px; border-width: 2px; border-color: #00ff00; } "
                         "#k { position: absolute; left: 1px; top: 2px; width: 6px; height: 6px; "
                         "background-color: #ff00ff; } "
                         "#s { width: 120px; height: 40px; overflow-y: auto; } "
                         "#n { position: relative; left: 3px; top: 4px; } "
                         ".row { height: 16px; background-color: #336699; } ";
    // Only the text of #t varies. The second run can therefore start with the two lines that the
    // first run reaches by a change.
    auto markup = [](const String& text) {
        return "<div id='w'><div id='t'>" + text +
               "</div><div id='s'><div class='row'>one</div>"
               "<div id='n' class='row'><div class='row'>two</div><div id='k'/></div>"
               "<div class='row'>three</div><div class='row'>four</div></div></div>";
    };
    auto set_width = [&] { document->GetElementById("w")->SetProperty(PropertyId::Width, Property(170.0f, Unit::PX)); };
    auto shift = [&] { document->GetElementById("n")->SetProperty(PropertyId::Left, Property(6.0f, Unit::PX)); };
    auto set_colour = [&] {
        document->GetElementById("n")->SetProperty(PropertyId::BackgroundColor,
                                                   Property(Colourb{200, 10, 10, 255}, Unit::COLOUR));
    };
    // Runs a frame and copies its calls, since the next Frame empties the list. The texture is not
    // copied, so this comparison covers vertices, indices and scissors.
    auto record = [&] {
        Frame();
        std::vector<std::tuple<std::vector<Vertex>, std::vector<int>, std::optional<std::array<int, 4>>>> calls;
        for (const auto& c : render.geometry) calls.emplace_back(c.vertices, c.indices, c.scissor);
        return calls;
    };
    // Positions, colours and texture coordinates must match exactly, without a tolerance, and the
    // calls must come in the same order.
    auto same_vertices = [](const auto& a, const auto& b) {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); ++i) {
            const auto &x = std::get<0>(a[i]), &y = std::get<0>(b[i]);
            // The vertex counts are compared before the loop below, which indexes both lists by
            // the length of the first.
            if (x.size() != y.size() || std::get<1>(a[i]) != std::get<1>(b[i]) ||
                std::get<2>(a[i]) != std::get<2>(b[i]))
                return false;
            for (size_t k = 0; k < x.size(); ++k)
                if (x[k].position != y[k].position || x[k].colour != y[k].colour || x[k].tex_coord != y[k].tex_coord)
                    return false;
        }
        return true;
    };

    // The changes come in an order that moves boxes already placed: the scrolled content moves
    // down again when the text above it gains a line.
    Build(sheet, markup("Hello"));
    // Four rows of 16 px make 64 px of content in a box 40 px high, so 10 is within the scroll
    // range of 24.
    document->GetElementById("s")->SetScrollTop(10);
    Frame();
    document->GetElementById("t")->SetInnerRML("Hello<div>there</div>");
    Frame();
    set_width();
    Frame();
    shift();
    Frame();
    set_colour();
    // The recording runs the frame for the recolouring, so each of the five changes has had a
    // frame of its own.
    const auto changed = record();

    // New markup replaces the elements along with the properties set on them, so width, shift and
    // colour are set again, this time all before one frame.
    document->SetInnerRML(markup("Hello<div>there</div>"));
    set_width();
    shift();
    set_colour();
    Frame();
    // The new #s starts unscrolled. It is scrolled after a frame, as in the first run, so that
    // both end at the same offset.
    document->GetElementById("s")->SetScrollTop(10);
    const auto fresh = record();
    // Two empty recordings would compare as equal, so an empty one has to fail here.
    ASSERT_FALSE(fresh.empty());
    EXPECT_TRUE(same_vertices(changed, fresh));
}

TEST_F(RenderTest, ReleaseTexturesCreatesEachAgainWithANewHandle) {
    Build("img { display: block; width: 10px; height: 10px; }", "<div id='a'>Hi</div><img src='x.png'/>");
    std::set<TextureHandle> before;
    for (const auto& call : render.geometry) before.insert(call.texture);
    ASSERT_EQ(before.size(), 2u) << "the atlas page and the image";
    const int generated = render.generated;
    const size_t loads = render.loaded_sources.size();
    // Both textures are released at once, but nothing is created until the next frame draws with
    // them. That frame generates the atlas page again and loads the image again, once each.
    ReleaseTextures();
    EXPECT_EQ(render.released.size(), 2u);
    Frame();
    EXPECT_EQ(render.generated, generated + 1);
    EXPECT_EQ(render.loaded_sources.size(), loads + 1);
    // A call that still used a handle from before the release would draw with a texture that no
    // longer exists.
    for (const auto& call : render.geometry) EXPECT_EQ(before.count(call.texture), 0u) << "a new handle";
}

TEST_F(RenderTest, ImageSourcesResolveAgainstTheDocument) {
    // The source has to be set before Build, whose frame already loads the images. A relative path
    // is joined to the document's folder, so icons/X.png becomes assets/icons/X.png, while paths
    // that start with ? or / are passed on unchanged.
    document->SetSourceURL("assets/doc.rml");
    Build("img { display: block; width: 10px; height: 10px; }",
          "<img src='icons/X.png'/><img src='?/mod_api/3'/><img src='/abs/y.png'/>");
    EXPECT_THAT(render.loaded_sources,
                ::testing::UnorderedElementsAre("assets/icons/X.png", "?/mod_api/3", "/abs/y.png"));
}

TEST_F(RenderTest, ImageDimensionsBecomeTheIntrinsicSize) {
    // Registered before Build so that the first load finds it. The pixels take four bytes each, 30
    // * 20 * 4 = 2400 in all.
    render.images["big.png"] = {{30, 20}, std::vector<uint8_t>(30 * 20 * 4, 255)};
    Build("img { display: block; }", "<img id='i' src='big.png'/>");
    Frame();
    Element* img = document->GetElementById("i");
    // The sheet gives the image no width or height, so 30 by 20 can only come from the loaded
    // picture. Two frames have run by now, the one in Build and the one above.
    EXPECT_EQ(img->GetBox().GetSize(), (Vector2f{30, 20}));
}

TEST_F(RenderTest, ReleaseTextureBySourceReloadsAtTheNextRender) {
    Build("img { display: block; width: 10px; height: 10px; }", "<img src='x.png'/><img src='x.png'/>");
    EXPECT_EQ(render.loaded_sources.size(), 1u) << "one handle per source";
    EXPECT_TRUE(ReleaseTexture("x.png"));
    // The result tells whether a loaded texture was let go. The second call finds none left, and a
    // source that was never loaded gives false as well.
    EXPECT_FALSE(ReleaseTexture("x.png"));
    EXPECT_FALSE(ReleaseTexture("never.png"));
    Frame();
    // Two elements use the source, yet the count rises by one: the reloaded texture is shared
    // again.
    EXPECT_EQ(render.loaded_sources.size(), 2u);
}

TEST_F(RenderTest, MissingImageWarnsOnceAndDrawsNothing) {
    render.missing.push_back("gone.png");
    Build("img { display: block; width: 10px; height: 10px; }", "<img src='gone.png'/>");
    Frame();
    EXPECT_EQ(Warnings(), 1);
    // The failed attempt is recorded as a load too. The count stays at 1 over two frames because
    // the failure is remembered.
    EXPECT_EQ(render.loaded_sources.size(), 1u) << "not tried again every frame";
}

TEST_F(RenderTest, OneSvgAtOneSizeIsRasterisedOnceForAllItsUsers) {
    const String path = WriteFile("q.svg", kHalvesSvg);
    // The counter is not reset between tests, so only the difference from this value is checked.
    const long before = GetSvgRasterisations();
    Build("svg { display: block; width: 16px; height: 16px; } .big { width: 32px; }", "");
    for (int i = 0; i < 4; ++i) {
        ElementPtr svg = document->CreateElement("svg");
        svg->SetAttribute("src", path);
        document->AppendChild(std::move(svg));
    }
    Frame();
    EXPECT_EQ(GetSvgRasterisations() - before, 1);
    std::set<TextureHandle> handles;
    for (const auto& call : render.geometry) handles.insert(call.texture);
    EXPECT_EQ(handles.size(), 1u);
    // The class changes the width alone, so this element becomes 32 by 16 px. The other three stay
    // at 16 by 16 and keep the raster they share.
    document->GetChild(0)->SetClass("big", true);
    Frame();
    EXPECT_EQ(GetSvgRasterisations() - before, 2) << "a new size rasterises again";
}

TEST_F(RenderTest, BrokenSvgWarnsOnceNamingTheFileAndDrawsNothing) {
    const String path = WriteFile("broken.svg", "<svg><rect");
    Build("svg { display: block; width: 16px; height: 16px; }", "");
    for (int i = 0; i < 2; ++i) {
        ElementPtr svg = document->CreateElement("svg");
        // Two kinds of failure: a file that breaks off in the middle of a tag, and a path at which
        // there is no file.
        svg->SetAttribute("src", i == 0 ? path : path + ".missing");
        document->AppendChild(std::move(svg));
    }
    Frame();
    Frame();
    // Two frames and two bad sources give two warnings, not four. The assertion also stops the
    // test before messages[0] is read from an empty list.
    ASSERT_EQ(Warnings(), 2);
    EXPECT_THAT(system.messages[0].second, ::testing::HasSubstr("broken.svg"));
    EXPECT_TRUE(render.geometry.empty());
}

TEST_F(RenderTest, SvgUsingCurrentColorIsTintedByColor) {
    const String path =
        WriteFile("tint.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><rect width='10' "
                              "height='10' fill='currentColor'/></svg>");
    // A white image-color leaves the colours as they are, so the green pixel can only come from
    // color through currentColor.
    Build("svg { display: block; width: 10px; height: 10px; color: #00ff00; image-color: #ffffff; }", "");
    ElementPtr svg = document->CreateElement("svg");
    svg->SetAttribute("src", path);
    document->AppendChild(std::move(svg));
    Frame();
    EXPECT_EQ(Raster().At(5, 5), (Colourb{0, 255, 0, 255}));
}

TEST(UnpremultiplyTest, PremultipliedPixelsBecomeStraight) {
    // Native-endian ARGB32: alpha in the high byte.
    const uint32_t pixels[3] = {0x80800000u, 0x00000000u, 0xFF00FF00u};
    std::vector<uint8_t> rgba;
    // The stride is 12 bytes, three pixels of four. The first pixel has alpha 128 and a
    // premultiplied red of 128, so the straight red is 128 * 255 / 128 = 255. The second has alpha
    // 0, where there is nothing to divide by, and gives zeros. The third is opaque and keeps its
    // values. The output order is red, green, blue, alpha.
    UnpremultiplyArgb32(reinterpret_cast<const uint8_t*>(pixels), 12, {3, 1}, rgba);
    EXPECT_THAT(rgba, ::testing::ElementsAre(255, 0, 0, 128, 0, 0, 0, 0, 0, 255, 0, 255));
}

TEST_F(RenderTest, AtlasPagesUploadOncePerDirtyFrameAndNotWhenShownAgain) {
    Build("", "<div id='a'>abc</div>");
    EXPECT_EQ(render.generated, 1);
    Element* a = document->GetElementById("a");
    a->SetInnerRML("xyz");
    Frame();
    EXPECT_EQ(render.generated, 2) << "new glyphs: one upload of the dirty page";
    EXPECT_EQ(render.released.size(), 1u) << "the old texture is released first";
    // The first glyphs are still in the atlas although no text has used them for a frame, so
    // showing them again leaves the page unchanged.
    a->SetInnerRML("abc");
    Frame();
    EXPECT_EQ(render.generated, 2) << "known glyphs upload nothing";
    EXPECT_EQ(GetAtlasPageCount(), 1);
}

TEST_F(RenderTest, DpChangeClearsTheGlyphsAndDrawsTextAgain) {
    Build("", "<div id='a'>abc</div>");
    const int generated = render.generated;
    context->SetDensityIndependentPixelRatio(2.0f);
    Frame();
    EXPECT_EQ(render.generated, generated + 1) << "a fresh page with the glyphs at the new size";
    // The page with the old size is gone and not kept beside the new one, or the count would be 2.
    EXPECT_EQ(GetTextureStatistics().atlas_pages, 1);
    EXPECT_EQ(Raster().At(12, 15), document->GetElementById("a")->GetComputedValues().color())
        << "text drawn from the new page over the red box";
}

TEST_F(RenderTest, HiddenDocumentsCostNothing) {
    Build("", "<div id='a'>x</div>");
    // Shows that the document did draw before it was hidden. Without this, the empty list below
    // would prove nothing.
    ASSERT_FALSE(render.geometry.empty());
    document->Hide();
    Frame();
    EXPECT_TRUE(render.geometry.empty());
}

TEST_F(RenderTest, OverflowClipIsTheScissorOfTheChildren) {
    Build("#a { overflow: hidden; } #c { width: 300px; height: 10px; background-color: #00ff00; }",
          "<div id='a'><div id='c'/></div>");
    // The box and its child need different scissors, so they cannot share a call. The box comes
    // first and is not clipped by its own overflow.
    ASSERT_EQ(render.geometry.size(), 2u);
    EXPECT_FALSE(render.geometry[0].scissor.has_value());
    ASSERT_TRUE(render.geometry[1].scissor.has_value());
    // The four values are left, top, width and height: the box from 10, 10 to 110, 60. The child
    // is 300 px wide and is cut at the box's right edge.
    EXPECT_EQ(*render.geometry[1].scissor, (std::array<int, 4>{10, 10, 100, 50}));
}

TEST_F(RenderTest, ClipsStayInsideTheContext) {
    Build("#big { position: absolute; left: -50px; top: 20px; width: 2000px; height: 100px; overflow: hidden; }"
          "#c { height: 10px; background-color: #00ff00; }",
          "<div id='big'><div id='c'/></div>");
    // #big has no background, so the one call is that of its child.
    ASSERT_EQ(render.geometry.size(), 1u);
    ASSERT_TRUE(render.geometry[0].scissor.has_value());
    // The box spans x -50 to 1950 and the context is 1000 px wide, so the clip is cut on both
    // sides to start at 0 with a width of 1000. Vertically it already fits and stays at 20 with a
    // height of 100.
    EXPECT_EQ(*render.geometry[0].scissor, (std::array<int, 4>{0, 20, 1000, 100}));
}

TEST_F(RenderTest, DebuggerOutlinesTheHoveredBox) {
    Build("", "<div id='a'/>");
    ASSERT_TRUE(Debugger::Initialise(context));
    Debugger::SetVisible(true);
    EXPECT_TRUE(Debugger::IsVisible());
    // The point lies inside #a. The move comes before the frame, so the outline is drawn for the
    // box now under the mouse.
    context->ProcessMouseMove(50, 30, 0);
    Frame();
    ASSERT_EQ(render.geometry.size(), 2u);
    EXPECT_EQ(render.geometry[1].texture, 0u);
    // x 10 is the left edge of #a, where the outline covers the red of the box.
    EXPECT_EQ(Raster().At(10, 30), (Colourb{255, 0, 255, 255}));
    Debugger::SetVisible(false);
    Frame();
    EXPECT_EQ(render.geometry.size(), 1u);
}

} // namespace

namespace {

// The settings page with the UI's sheets: after the first frame, a frame with no change replays
// at most 30 batches and does nothing else; the whole page fits one atlas page.
TEST_F(RenderTest, SettingsPageFrameWithNoChangeOnlyReplays) {
    auto base = quarndoc::Factory::InstanceStyleSheetString(quarndoc_testing::kBaseSheetText, "base");
    auto page = quarndoc::Factory::InstanceStyleSheetString(quarndoc_testing::kSettingsPageSheet, "page");
    document->SetStyleSheetContainer(base->CombineStyleSheetContainer(*page));
    document->SetInnerRML(quarndoc_testing::SettingsPageMarkup(60));
    context->Update();
    context->Render();
    context->ResetStats();
    render.geometry.clear();
    context->Update();
    context->Render();
    // All counters start at their defaults and only the number of draw calls is taken over from
    // the real frame. Comparing the whole struct then fails when some other compared counter shows
    // work.
    Stats expected;
    expected.render_geometry_calls = context->GetStats().render_geometry_calls;
    EXPECT_EQ(context->GetStats(), expected);
    // A page that drew nothing would also meet the upper limit, so at least one call is required.
    EXPECT_GT(expected.render_geometry_calls, 0);
    EXPECT_LE(expected.render_geometry_calls, 30);
    EXPECT_EQ(GetTextureStatistics().atlas_pages, 1);
}

} // namespace

namespace {

// Changes to the settings page after its first frame, one frame each, draw what the page laid
// out and batched afresh in the final state draws; a last change that keeps every vertex count
// rewrites the batches in place, one that does not builds them from the changed element on.
TEST_F(RenderTest, ChangedSettingsPageDrawsWhatAFreshPageDraws) {
    using Step = void (*)(ElementDocument*);
    // All steps but the last prepare the page, with a frame after each. Only the frame after the
    // last step is counted, so in_place describes that step: true for one rewrite, false for one
    // build.
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool in_place;
    };
    static Element* (*const knob)(ElementDocument*) = [](ElementDocument* d) {
        return d->GetElementById("row-3")->GetChild(3)->GetChild(0);
    };
    static Element* (*const footer)(ElementDocument*) = [](ElementDocument* d) {
        Element* window = d->GetElementById("window");
        return window->GetChild(window->GetNumChildren() - 1);
    };
    // Changes only the colour of a border, which leaves the number of vertices as it was.
    // Different alphas make a second call on the same row a real change.
    static void (*const border)(ElementDocument*, int, uint8_t) = [](ElementDocument* d, int row, uint8_t alpha) {
        Element* r = d->GetElementById("row-" + std::to_string(row));
        r->GetChild(r->GetNumChildren() - 1)
            ->SetProperty(PropertyId::BorderTopColor, Property(Colourb{29, 93, 226, alpha}, Unit::COLOUR));
    };
    // Owns the removed row between two steps. The row has to outlive the frame drawn without it,
    // until the next step moves it back into the list.
    static ElementPtr taken;
    // Used as a first step, so that the list has a fixed height and a scroll range in an earlier
    // frame than the one that sets its offset.
    const Step scrolls = [](ElementDocument* d) {
        d->GetElementById("scroll")->SetProperty("height", "300px");
        d->GetElementById("scroll")->SetProperty("overflow-y", "auto");
    };
    const Case cases[] = {
        {"border colour", {[](ElementDocument* d) { border(d, 7, 77); }}, true},
        {"text colour",
         {[](ElementDocument* d) {
             d->GetElementById("row-0")->GetChild(0)->SetProperty(PropertyId::Color,
                                                                  Property(Colourb{250, 0, 0, 255}, Unit::COLOUR));
         }},
         true},
        {"absolute box moved",
         {[](ElementDocument* d) { knob(d)->SetProperty(PropertyId::Left, Property(7.0f, Unit::PX)); }},
         true},
        {"box gains a background",
         {[](ElementDocument* d) { footer(d)->GetChild(0)->SetPseudoClass(PseudoClass::Hover, true); }},
         false},
        {"box early on gains a background",
         {[](ElementDocument* d) {
             // The row had no background to recolour, so this adds vertices and the batches cannot
             // keep their layout.
             d->GetElementById("row-1")->SetProperty(PropertyId::BackgroundColor,
                                                     Property(Colourb{9, 9, 9, 255}, Unit::COLOUR));
         }},
         false},
        {"box becomes opaque",
         {[](ElementDocument* d) {
             Element* row = d->GetElementById("row-30");
             row->GetChild(row->GetNumChildren() - 1)->SetProperty(PropertyId::Opacity, Property(0.5f, Unit::NUMBER));
         }},
         false},
        // Later frames pass by subtrees painted by earlier rewrites and builds.
        {"rows recoloured one after another",
         {[](ElementDocument* d) { border(d, 5, 77); },
          [](ElementDocument* d) {
              d->GetElementById("row-40")->GetChild(0)->SetProperty(PropertyId::Color,
                                                                    Property(Colourb{0, 250, 0, 255}, Unit::COLOUR));
          },
          [](ElementDocument* d) { border(d, 5, 120); }},
         true},
        {"absolute box moved again",
         {[](ElementDocument* d) { knob(d)->SetProperty(PropertyId::Left, Property(3.0f, Unit::PX)); },
          [](ElementDocument* d) { knob(d)->SetProperty(PropertyId::Left, Property(9.0f, Unit::PX)); }},
         true},
        {"hover moves between buttons",
         {[](ElementDocument* d) { footer(d)->GetChild(0)->SetPseudoClass(PseudoClass::Hover, true); },
          [](ElementDocument* d) {
              // Both changes fall into one frame: the first button loses its background while the
              // second gains one.
              footer(d)->GetChild(0)->SetPseudoClass(PseudoClass::Hover, false);
              footer(d)->GetChild(1)->SetPseudoClass(PseudoClass::Hover, true);
          }},
         false},
        {"after a build from the middle, a row before it recoloured",
         {[](ElementDocument* d) {
              // This builds the batches from row 20 on. The next steps recolour a row behind that
              // point and then one ahead of it, and the last must still find its vertices in the
              // part that was kept.
              d->GetElementById("row-20")->SetProperty(PropertyId::BackgroundColor,
                                                       Property(Colourb{9, 9, 9, 255}, Unit::COLOUR));
          },
          [](ElementDocument* d) { border(d, 50, 90); }, [](ElementDocument* d) { border(d, 10, 90); }},
         true},
        // A moved box's whole subtree is painted at its new place.
        {"list scrolled",
         {scrolls, [](ElementDocument* d) { d->GetElementById("scroll")->SetScrollTop(100); },
          [](ElementDocument* d) { d->GetElementById("scroll")->SetScrollTop(260); }},
         true},
        {"scrolled list, then a row recoloured",
         {scrolls, [](ElementDocument* d) { d->GetElementById("scroll")->SetScrollTop(100); },
          [](ElementDocument* d) { border(d, 3, 200); }},
         true},
        {"window faded",
         {[](ElementDocument* d) { d->GetElementById("window")->SetProperty("opacity", "0.5"); }},
         true},
        {"row pushed down by a taller one",
         {[](ElementDocument* d) { d->GetElementById("row-8")->SetProperty("height", "70px"); }},
         true},
        {"row hidden and shown again",
         {[](ElementDocument* d) { d->GetElementById("row-10")->SetProperty("display", "none"); },
          [](ElementDocument* d) { d->GetElementById("row-10")->RemoveProperty(PropertyId::Display); }},
         false},
        {"row taken out and put back",
         {[](ElementDocument* d) { taken = d->GetElementById("scroll")->RemoveChild(d->GetElementById("row-4")); },
          [](ElementDocument* d) {
              d->GetElementById("scroll")->InsertBefore(std::move(taken), d->GetElementById("row-5"));
          }},
         false},
        {"row moved to the end",
         {[](ElementDocument* d) {
             Element* scroll = d->GetElementById("scroll");
             // The row passes straight from one call to the other within a single step. The set of
             // boxes stays the same, but their painting order changes, so the batches are built
             // again.
             scroll->AppendChild(scroll->RemoveChild(d->GetElementById("row-4")));
         }},
         false},
        {"transformed toggle's knob moved",
         {[](ElementDocument* d) {
              // The transform sits on the knob's parent, and the knob then moves inside it. The
              // move must be painted in the parent's untransformed space to match the fresh page.
              SetTransform(knob(d)->GetParentNode(), {Rotate2D{30}, Translate2D{4, 2, Unit::PX}});
          },
          [](ElementDocument* d) { knob(d)->SetProperty(PropertyId::Left, Property(5.0f, Unit::PX)); }},
         true},
        {"list opened, then a row recoloured",
         {[](ElementDocument* d) { static_cast<ElementFormControlSelect*>(d->GetElementById("quality"))->Open(); },
          [](ElementDocument* d) { border(d, 7, 66); }},
         true},
    };
    auto base = quarndoc::Factory::InstanceStyleSheetString(quarndoc_testing::kBaseSheetText, "base");
    auto page = quarndoc::Factory::InstanceStyleSheetString(quarndoc_testing::kSettingsPageSheet, "page");
    document->SetStyleSheetContainer(base->CombineStyleSheetContainer(*page));
    // Like the recording in the test above, but with the texture handle, so both runs must also
    // draw from the same textures. Floats are stored in arrays so that whole recordings can be
    // compared with ==.
    auto record = [&] {
        Frame();
        std::vector<std::tuple<std::vector<std::array<float, 4>>, std::vector<Colourb>, std::vector<int>,
                               std::optional<std::array<int, 4>>, TextureHandle>>
            calls;
        for (const auto& c : render.geometry) {
            std::vector<std::array<float, 4>> points;
            std::vector<Colourb> colours;
            for (const Vertex& v : c.vertices) {
                points.push_back({v.position.x, v.position.y, v.tex_coord.x, v.tex_coord.y});
                colours.push_back(v.colour);
            }
            calls.emplace_back(points, colours, c.indices, c.scissor, c.texture);
        }
        return calls;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        document->SetInnerRML(quarndoc_testing::SettingsPageMarkup(60));
        Frame();
        // Writing i + 1 on the left avoids subtracting from an unsigned size. With a single step
        // the loop does not run.
        for (size_t i = 0; i + 1 < c.steps.size(); ++i) {
            c.steps[i](document);
            Frame();
        }
        // Reset after the preparing frames, so that the counters below cover the last step alone.
        context->ResetStats();
        c.steps.back()(document);
        const auto changed = record();
        EXPECT_EQ(context->GetStats().batch_rewrites, c.in_place ? 1 : 0);
        EXPECT_EQ(context->GetStats().batch_builds, c.in_place ? 0 : 1);

        // The same page in the same state, every box laid out and the batches built again.
        document->SetInnerRML(quarndoc_testing::SettingsPageMarkup(60));
        Frame();
        for (const Step& step : c.steps) {
            step(document);
            Frame();
        }
        // A different width and back makes the last frame lay out and batch the whole page again.
        // It ends at the size the first run used, so the coordinates can be compared.
        context->SetDimensions({999, 1000});
        Frame();
        context->SetDimensions({1000, 1000});
        context->ResetStats();
        const auto fresh = record();
        // Proves that the reference did not come from a rewrite. Otherwise the test could compare
        // the in-place path with itself.
        EXPECT_EQ(context->GetStats().batch_rewrites, 0);
        ASSERT_FALSE(fresh.empty());
        EXPECT_TRUE(changed == fresh);
    }
}

} // namespace
