// The table of rendered pixels.
#include <quarndoc_testing/pixel_table.h>

#include <quarndoc/element.h>

#include <fstream>
#include <memory>

namespace quarndoc_testing {

using namespace quarndoc;

// Lists small documents with the colours expected at chosen pixels, worked out by hand from the
// sheets. A case's own sheet comes after kPixelSheet, so its rule wins over a shared one of equal
// weight, as the left of #a does in the centring case. Two cases also change the document by code
// between the first frame and the checked one. The finished table is shared and read-only.
const char* const kPixelSheet =
    "div { display: block; } body { font-family: FakeSans; font-size: 10px; } "
    "#a { position: absolute; left: 10px; top: 10px; width: 100px; height: 50px; background-color: #ff0000; } ";

const char* const kHalvesSvg =
    "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='20' viewBox='0 0 40 20'>"
    "<rect x='0' y='0' width='20' height='20' fill='#ff0000'/><rect x='20' y='0' width='20' height='20' "
    "fill='#0000ff'/></svg>";

namespace {

constexpr Colourb kRed{255, 0, 0, 255};
constexpr Colourb kClear{0, 0, 0, 0};

// Sets a local property, so it replaces a transform the element already had locally; the list
// moves into a new Transform held by shared pointer.
void SetTransform(Element* e, std::vector<TransformPrimitive> primitives) {
    e->SetProperty(PropertyId::Transform,
                   Property(std::make_shared<Transform>(std::move(primitives)), Unit::TRANSFORM));
}

} // namespace

// The local static is built on the first call, so code that asks for the table while globals are
// still being initialised gets a complete one.
const std::vector<PixelCase>& PixelTable() {
    // Probes sit on both sides of an edge. The plain box spans x 10 to 109 and y 10 to 59, so
    // (109, 59) is its last pixel. With the 20px radius the arc's centre is (30, 30); pixel (13,
    // 13) is about 23 away and stays clear. Borders add to the 100 x 50 content, so the right one
    // covers x 115 to 119 and the bottom one y 65 to 69.
    static const std::vector<PixelCase> table{
        PixelCase{"box",
                  "",
                  "<div id='a'/>",
                  nullptr,
                  {{{15, 15}, kRed}, {{5, 5}, kClear}, {{109, 59}, kRed}, {{110, 60}, kClear}}},
        PixelCase{"radius",
                  "#a { border-top-left-radius: 20px; }",
                  "<div id='a'/>",
                  nullptr,
                  {{{10, 10}, kClear}, {{13, 13}, kClear}, {{30, 30}, kRed}, {{109, 10}, kRed}}},
        PixelCase{"border_sides",
                  "#a { border-width: 5px; border-top-color: #ff0000; border-right-color: #00ff00; "
                  "border-bottom-color: #0000ff; border-left-color: #ffff00; background-color: #ffffff; }",
                  "<div id='a'/>",
                  nullptr,
                  {{{60, 12}, kRed},
                   {{117, 35}, {0, 255, 0, 255}},
                   {{60, 67}, {0, 0, 255, 255}},
                   {{12, 35}, {255, 255, 0, 255}},
                   {{60, 35}, {255, 255, 255, 255}}}},
        PixelCase{"overflow_hidden_clips",
                  "#a { overflow: hidden; background-color: #00000000; } #c { width: 300px; height: 20px; "
                  "background-color: #ff0000; }",
                  "<div id='a'><div id='c'/></div>",
                  nullptr,
                  {{{50, 20}, kRed}, {{150, 20}, kClear}}},
        // An absolute box is clipped by its containing block chain only, a fixed one by the context.
        PixelCase{"absolute_escapes_a_clip_outside_its_containing_block",
                  "#clip { overflow: hidden; width: 50px; height: 50px; } #abs { position: absolute; left: 100px; "
                  "top: 100px; width: 20px; height: 20px; background-color: #ff0000; }",
                  "<div id='clip'><div><div id='abs'/></div></div>",
                  nullptr,
                  {{{110, 110}, kRed}}},
        PixelCase{"absolute_in_a_clipping_containing_block_is_clipped",
                  "#a { overflow: hidden; background-color: #00000000; } #abs { position: absolute; left: 90px; "
                  "top: 40px; width: 20px; height: 20px; background-color: #ff0000; }",
                  "<div id='a'><div id='abs'/></div>",
                  nullptr,
                  {{{105, 55}, kRed}, {{115, 55}, kClear}, {{105, 65}, kClear}}},
        PixelCase{"fixed_is_clipped_by_the_context_only",
                  "#a { overflow: hidden; background-color: #00000000; } #fixed { position: fixed; left: 140px; "
                  "top: 140px; width: 20px; height: 20px; background-color: #ff0000; }",
                  "<div id='a'><div id='fixed'/></div>",
                  nullptr,
                  {{{155, 155}, kRed}}},
        // The document paints its own background and border.
        PixelCase{"document_background_and_border",
                  "body { background-color: #0000ff; border-width: 2px; border-color: #ff0000; }",
                  "",
                  nullptr,
                  {{{0, 0}, kRed}, {{1, 100}, kRed}, {{2, 2}, {0, 0, 255, 255}}, {{199, 199}, {0, 0, 255, 255}}}},
        PixelCase{"translate_percent_centres",
                  "#a { left: 100px; }",
                  "<div id='a'/>",
                  [](ElementDocument* doc, const String&, const std::function<void()>&) {
                      // The percentage is of the box's own width: -50% of 100 moves it from x
                      // 100..199 to 50..149, so 149 is red while 150 and 195 are clear.
                      SetTransform(doc->GetElementById("a"), {Translate2D{-50, 0, Unit::PERCENT}});
                  },
                  {{{55, 20}, kRed}, {{149, 20}, kRed}, {{150, 20}, kClear}, {{195, 20}, kClear}}},
        PixelCase{"rotate_180_flips_svg",
                  "svg { display: block; position: absolute; left: 0px; top: 0px; width: 40px; height: 20px; }",
                  "",
                  [](ElementDocument* doc, const String& dir, const std::function<void()>& frame) {
                      const String path = dir + "/halves.svg";
                      // The stream is a temporary, closed at the end of this statement, so the
                      // file is complete before src names it.
                      std::ofstream(path) << kHalvesSvg;
                      ElementPtr svg = doc->CreateElement("svg");
                      svg->SetAttribute("src", path);
                      Element* e = doc->AppendChild(std::move(svg));
                      // Draws the image unturned first, so the checked frame shows a transform set
                      // on an element already drawn.
                      frame();
                      // Half a turn about the centre (20, 10) swaps the halves: what shows at (5,
                      // 10) comes from around (35, 10), which is blue in the file.
                      SetTransform(e, {Rotate2D{180}});
                  },
                  {{{5, 10}, {0, 0, 255, 255}}, {{35, 10}, kRed}}}};
    return table;
}

} // namespace quarndoc_testing
