// The mod UI exports through the guest calling convention: argument decoding, id resolution,
// results in v0 and f0, and the fatal stops for every misuse.
#include "api_fixture.h"

#include "quarnui/value_widgets.h"

#include "kalvane/error_handling.h"

#include <bit>
#include <cmath>
#include <functional>

namespace {

using namespace quarnui_testing;
using harness::Args;
using quarndoc::PropertyId;

// Floats travel through integer argument registers and stack words as raw bits, so the tests pack
// them by bit pattern, not by numeric conversion. 12.5f becomes 0x41480000, where a plain cast
// would hand the export the integer 12.
uint32_t f(float value) { return std::bit_cast<uint32_t>(value); }

// Texts are applied with the context's per-frame work.
std::string text_of(quarnui::ContextId context, quarnui::Element* element) {
    context.process_updates();
    quarndoc::Element* base = element->get_base();
    // An element with no document child reads as empty text, so GetChild(0) is asked for only when
    // a child exists.
    if (base->GetNumChildren() == 0) return {};
    // The cast is unchecked. The element passed in must have a text node as its first document
    // child, as the labels in these tests do.
    return static_cast<quarndoc::ElementText*>(base->GetChild(0))->GetText();
}

// Tests use create() for exports that take a context in a0 and a parent in a1, and the inherited
// call() for the rest. Both go through the export's name with guest register values, and element()
// then turns the returned id into the native object, so results are checked on the real element as
// well as in the registers.
class ModUiExports : public ApiFixture {
protected:
    quarnui::Element* element(uint32_t id) { return quarnui::ResourceId{id}.as_element(); }
    // args is a private copy whose a0 and a1 are overwritten here, so callers fill in only a2, a3
    // and the stack words. The id in v0 is returned unchecked, and a test that depends on it
    // asserts on it or on the element behind it.
    uint32_t create(const char* name, uint32_t parent, Args args = {}) {
        args.a0 = ctx.value;
        args.a1 = parent;
        return call(name, args).v0_u32();
    }
    // Guest addresses of the scratch areas the tests write to. They lie 0x1000 bytes apart, so
    // what is planted from kText on has to stay under 4096 bytes or it runs into the pointer array
    // at kArray.
    static constexpr uint32_t kText = 0x80100000u;
    static constexpr uint32_t kArray = 0x80101000u;
};

// Every name a mod may import, each with a native function behind it.
TEST_F(ModUiExports, TheTableHoldsAllHundredAndThreeNames) {
    const char* const names[] = {"quarnui_create_context",
                                 "quarnui_open_context",
                                 "quarnui_close_context",
                                 "quarnui_context_root",
                                 "quarnui_show_context",
                                 "quarnui_hide_context",
                                 "quarnui_set_context_captures_input",
                                 "quarnui_set_context_captures_mouse",
                                 "quarnui_create_style",
                                 "quarnui_create_element",
                                 "quarnui_destroy_element",
                                 "quarnui_create_button",
                                 "quarnui_create_label",
                                 "quarnui_create_textinput",
                                 "quarnui_create_passwordinput",
                                 "quarnui_create_labelradio",
                                 "quarnui_create_slider",
                                 "quarnui_set_text",
                                 "quarnui_get_input_value_u32",
                                 "quarnui_get_input_value_float",
                                 "quarnui_get_input_text",
                                 "quarnui_set_input_value_u32",
                                 "quarnui_set_input_value_float",
                                 "quarnui_set_input_text",
                                 "quarnui_set_nav_auto",
                                 "quarnui_set_nav_none",
                                 "quarnui_set_nav",
                                 "quarnui_register_callback",
                                 "quarnui_set_visibility",
                                 "quarnui_set_position",
                                 "quarnui_set_cursor",
                                 "quarnui_set_display",
                                 "quarnui_set_justify_content",
                                 "quarnui_set_flex_direction",
                                 "quarnui_set_align_items",
                                 "quarnui_set_overflow",
                                 "quarnui_set_overflow_x",
                                 "quarnui_set_overflow_y",
                                 "quarnui_set_font_style",
                                 "quarnui_set_font_weight",
                                 "quarnui_set_text_align",
                                 "quarnui_set_drag",
                                 "quarnui_set_tab_index",
                                 "quarnui_set_left",
                                 "quarnui_set_top",
                                 "quarnui_set_right",
                                 "quarnui_set_bottom",
                                 "quarnui_set_width",
                                 "quarnui_set_height",
                                 "quarnui_set_min_width",
                                 "quarnui_set_min_height",
                                 "quarnui_set_max_width",
                                 "quarnui_set_max_height",
                                 "quarnui_set_padding",
                                 "quarnui_set_padding_left",
                                 "quarnui_set_padding_top",
                                 "quarnui_set_padding_right",
                                 "quarnui_set_padding_bottom",
                                 "quarnui_set_margin",
                                 "quarnui_set_margin_left",
                                 "quarnui_set_margin_top",
                                 "quarnui_set_margin_right",
                                 "quarnui_set_margin_bottom",
                                 "quarnui_set_border_width",
                                 "quarnui_set_border_left_width",
                                 "quarnui_set_border_top_width",
                                 "quarnui_set_border_right_width",
                                 "quarnui_set_border_bottom_width",
                                 "quarnui_set_border_radius",
                                 "quarnui_set_border_top_left_radius",
                                 "quarnui_set_border_top_right_radius",
                                 "quarnui_set_border_bottom_left_radius",
                                 "quarnui_set_border_bottom_right_radius",
                                 "quarnui_set_flex_basis",
                                 "quarnui_set_font_size",
                                 "quarnui_set_letter_spacing",
                                 "quarnui_set_line_height",
                                 "quarnui_set_gap",
                                 "quarnui_set_row_gap",
                                 "quarnui_set_column_gap",
                                 "quarnui_set_opacity",
                                 "quarnui_set_flex_grow",
                                 "quarnui_set_flex_shrink",
                                 "quarnui_set_background_color",
                                 "quarnui_set_border_color",
                                 "quarnui_set_border_left_color",
                                 "quarnui_set_border_top_color",
                                 "quarnui_set_border_right_color",
                                 "quarnui_set_border_bottom_color",
                                 "quarnui_set_color",
                                 "quarnui_set_width_auto",
                                 "quarnui_set_height_auto",
                                 "quarnui_set_margin_auto",
                                 "quarnui_set_margin_left_auto",
                                 "quarnui_set_margin_top_auto",
                                 "quarnui_set_margin_right_auto",
                                 "quarnui_set_margin_bottom_auto",
                                 "quarnui_set_flex_basis_auto",
                                 "quarnui_create_texture_rgba32",
                                 "quarnui_create_texture_image_bytes",
                                 "quarnui_destroy_texture",
                                 "quarnui_create_imageview",
                                 "quarnui_set_imageview_texture"};
    // A name added to or dropped from the list without changing the count stops the build, so the
    // test's title and its list can't drift apart.
    static_assert(std::size(names) == 103);
    // EXPECT rather than ASSERT lets the loop go on, so one run reports each name that has no
    // function behind it.
    for (const char* name : names) EXPECT_NE(quarn::overlays::get_base_export(name), nullptr) << name;
}

TEST_F(ModUiExports, GuestStringsAreReadWithTheByteOrderRule) {
    // Eleven characters fill two guest words and part of a third, so a reader that ignored the
    // byte order would return them shuffled within each word. The characters <&> also have to come
    // back as they are, which shows that the text isn't taken as markup.
    plant(kText, "Hi, mod <&>");
    const uint32_t id = create("quarnui_create_label", kRoot, {.a2 = kText, .a3 = 1});
    EXPECT_EQ(text_of(ctx, element(id)), "Hi, mod <&>");
    // An unaligned start and the empty string.
    plant(kText + 1, "odd");
    // The start lies inside a word. Offset 0x100001 is byte 0x100002 in host memory, because the
    // low two bits are flipped, so a reader that worked from whole words at the start address
    // would fail here.
    call("quarnui_set_text", {.a0 = id, .a1 = kText + 1});
    EXPECT_EQ(text_of(ctx, element(id)), "odd");
    // Only the terminator matters now: "odd" is still in memory right behind it from the step
    // above, so reading has to stop at the very first byte.
    plant(kText, "");
    call("quarnui_set_text", {.a0 = id, .a1 = kText});
    EXPECT_EQ(text_of(ctx, element(id)), "");
}

// The slider's maximum, step and initial value come from sp + 16, + 20 and + 24; the value
// comes back in f0, rounded to the step.
TEST_F(ModUiExports, StackArgumentsAndAFloatResult) {
    // The first four arguments go in registers, yet the calling convention still reserves 16 bytes
    // of stack for them, which is why the fifth argument is at sp + 16. Here .stack carries
    // maximum 10, step 2 and initial value 5.5, while a3 carries the minimum 0.
    const uint32_t id =
        create("quarnui_create_slider", kRoot, {.a2 = 0, .a3 = f(0.0f), .stack = {f(10.0f), f(2.0f), f(5.5f)}});
    auto* slider = dynamic_cast<quarnui::Slider*>(element(id));
    ASSERT_NE(slider, nullptr);
    const harness::Result r = call("quarnui_get_input_value_float", {.a0 = id});
    // 5.5 lies 2.75 steps of 2 above the minimum 0, which rounds to 3 steps and so to 6.0.
    EXPECT_EQ(r.f0, 6.0f);
    // The integer form truncates the same value.
    EXPECT_EQ(call("quarnui_get_input_value_u32", {.a0 = id}).v0_u32(), 6u);
    // a1 is a bit pattern, not an integer: 0x40800000 is 4.0 (as an integer it would clamp to 10).
    call("quarnui_set_input_value_float", {.a0 = id, .a1 = 0x40800000u});
    // 4.0 is already a multiple of the step and inside 0 to 10, so neither rounding nor clamping
    // can hide a wrongly decoded argument.
    EXPECT_EQ(call("quarnui_get_input_value_float", {.a0 = id}).f0, 4.0f);
}

TEST_F(ModUiExports, TheRootIdNamesARootPerExport) {
    // Create exports: the root of the context in a0.
    const uint32_t child = create("quarnui_create_element", kRoot);
    // kRoot is a fixed id and not a resource of its own, so the parent has to come out as the
    // fixture's real root element.
    EXPECT_EQ(element(child)->get_parent(), root);
    // Other exports: the root of the open context.
    const uint8_t red[4] = {200, 10, 20, 255};
    // Bytes are stored mirrored within each 32-bit word, hence the XOR with 3. Red, 200, at guest
    // offset 0x100000 goes to host offset 0x100003, and alpha, 255, at 0x100003 goes to 0x100000.
    // kText is word-aligned, so the four bytes fill exactly one word. The export is then given the
    // colour's address in a1, not a packed value.
    for (int k = 0; k < 4; ++k) rdram[((kText - 0x80000000u) + k) ^ 3] = red[k];
    call("quarnui_set_background_color", {.a0 = kRoot, .a1 = kText});
    EXPECT_EQ(prop(root, PropertyId::BackgroundColor), colour(quarnui::Color{200, 10, 20, 255}));
    // a2 is the unit of the number in a1. Taken together, the tests here pin 0 as px, 1 as dp and
    // 2 as percent.
    call("quarnui_set_width", {.a0 = kRoot, .a1 = f(12.5f), .a2 = 1});
    EXPECT_EQ(prop(root, PropertyId::Width), dp(12.5f));
    // context_root consults no context; using it without one is context error 5.
    quarnui::try_close_current_context();
    // This call has to come while no context is open. It shows that the root id is a constant
    // handed out without any lookup, unlike the setter below, which needs an open context to
    // resolve it.
    EXPECT_EQ(call("quarnui_context_root").v0_u32(), kRoot);
    EXPECT_EQ(fatal_of([&] { call("quarnui_set_width_auto", {.a0 = kRoot}); }),
              "Fatal error in mod - Attempted to get the current UI context with no UI context open.");
    // Puts back the open context the test started with.
    ctx.open();
}

TEST_F(ModUiExports, AnElementWithParentNoneIsCreatedUnattached) {
    const uint32_t id = create("quarnui_create_element", kNone);
    // kNone asks for "no parent" as an argument, but as a result it would mean that no element was
    // made. The steps below resolve the id, so the test stops here if it is kNone.
    ASSERT_NE(id, kNone);
    quarnui::Element* e = element(id);
    EXPECT_EQ(e->get_parent(), nullptr);
    // The UI's own tree and the document's tree are separate, so both are checked for a missing
    // parent.
    EXPECT_EQ(e->get_base()->GetParentNode(), nullptr);
    // Its own setters still work.
    call("quarnui_set_height", {.a0 = id, .a1 = f(50.0f), .a2 = 2});
    EXPECT_EQ(prop(e, PropertyId::Height), percent(50.0f));
}

TEST_F(ModUiExports, TheLabelRadioTakesItsOptionsFromAStringArray) {
    const char* texts[] = {"Low", "Medium", "High"};
    for (uint32_t i = 0; i < 3; ++i) {
        // Each text gets a 64-byte slot, far more than the 7 bytes "Medium" needs with its NUL, so
        // no text overwrites the one before it.
        const uint32_t address = kText + 0x40 * i;
        plant(address, texts[i]);
        // The guest array holds 32-bit guest addresses, 4 bytes apiece: kArray points to "Low",
        // kArray + 4 to "Medium" and kArray + 8 to "High". The radio's a2 is the array's address
        // and its a3 the number of entries.
        quarn::store_u32(rdram, kArray + 4 * i, address);
    }
    auto* radio =
        dynamic_cast<quarnui::Radio*>(element(create("quarnui_create_labelradio", kRoot, {.a2 = kArray, .a3 = 3})));
    ASSERT_NE(radio, nullptr);
    ASSERT_EQ(radio->get_options().size(), 3u);
    EXPECT_EQ(radio->get_input_value_u32(), 0u);
    // The array still holds its three pointers, so an empty option list here proves that the count
    // alone decides how many entries are read, and that a count of 0 is accepted.
    auto* empty =
        dynamic_cast<quarnui::Radio*>(element(create("quarnui_create_labelradio", kRoot, {.a2 = kArray, .a3 = 0})));
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->get_options().empty());
}

// The text in a new mod-heap block of length + 1 bytes, NUL-terminated, in guest byte order.
TEST_F(ModUiExports, GetInputTextAllocatesTheTextAndItsNul) {
    const uint32_t input = create("quarnui_create_textinput", kRoot);
    for (const std::string text : {"name: mod", ""}) {
        SCOPED_TRACE(text);
        // A fresh heap for each round makes the peak request belong to that round alone. Otherwise
        // the 10 bytes asked for in the first round would still be the peak in the second, where 1
        // is expected.
        quarn::init_heap(rdram, kHeapStart);
        plant(kText, text);
        call("quarnui_set_input_text", {.a0 = input, .a1 = kText});
        const uint32_t address = call("quarnui_get_input_text", {.a0 = input}).v0_u32();
        ASSERT_NE(address, 0u);
        // "name: mod" has 9 characters and asks for 10 bytes. The empty text still asks for 1, so
        // the guest gets a real block holding just the NUL and can tell it from a failed
        // allocation, which returns 0.
        EXPECT_EQ(quarn::guest_heap()->peak_request, text.size() + 1);
        EXPECT_EQ(quarn::read_string(rdram, address), text);
        EXPECT_EQ(quarn::load_u8(rdram, address + text.size()), 0);
    }
    // Fault: with no heap block to be had, v0 is 0 and nothing is written.
    quarn::init_heap(rdram, 0x9FFFFF80u);
    // The heap set up above begins only 0x80 bytes before the end of RDRAM. v0 is loaded with a
    // non-zero value first, so reading 0 afterwards proves that the export wrote the result itself
    // and didn't just leave the register alone.
    cpu.gpr[2] = 0x1234;
    EXPECT_EQ(call("quarnui_get_input_text", {.a0 = input}).v0, 0u);
}

TEST_F(ModUiExports, CallbacksReachTheSinkWithTheRegisteringContext) {
    std::vector<quarnui::UICallback> seen;
    // The sink captures the local vector by reference, so it has to be replaced before this test
    // returns. The set_ui_callback_sink(nullptr) call below does that as well as being a step of
    // the test.
    quarnui::set_ui_callback_sink(
        [&](quarnui::ResourceId, const quarnui::Event&, const quarnui::UICallback& c) { seen.push_back(c); });
    const uint32_t id = create("quarnui_create_element", kRoot);
    call("quarnui_register_callback", {.a0 = id, .a1 = 0x80200000u, .a2 = 7});
    // A second registration on the same element adds to the first and doesn't replace it. One
    // click then yields two entries, in the order they were registered.
    call("quarnui_register_callback", {.a0 = id, .a1 = 0x80200100u, .a2 = 8});
    element(id)->handle_event({quarnui::EventType::Click, quarnui::EventClick{1, 2}});
    ASSERT_EQ(seen.size(), 2u);
    // The mod never passes a context when it registers, so the one seen here was recorded by the
    // export itself.
    EXPECT_EQ(seen[0].context, ctx);
    EXPECT_EQ(seen[0].function, 0x80200000u);
    EXPECT_EQ(seen[1].user_data, 8u);
    // With no consumer nothing is kept.
    quarnui::set_ui_callback_sink(nullptr);
    // The element still has both registrations, so the same click would add two more entries if a
    // sink were set.
    element(id)->handle_event({quarnui::EventType::Click, quarnui::EventClick{1, 2}});
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ModUiExports, StyleSettersTakeEachValueForm) {
    const uint32_t style = call("quarnui_create_style", {.a0 = ctx.value}).v0_u32();
    // The style is resolved once and the reference kept, so each check below reads the same object
    // that the calls change through its id.
    const quarnui::Style& s = *quarnui::ResourceId{style}.operator->();
    call("quarnui_set_margin_left", {.a0 = style, .a1 = f(3.0f), .a2 = 0});
    EXPECT_EQ(prop(s, PropertyId::MarginLeft), quarndoc::Property(3.0f, quarndoc::Unit::PX));
    // Opacity is a plain number, so there is no unit in a2, and the property has to come out as
    // NUMBER rather than as a length.
    call("quarnui_set_opacity", {.a0 = style, .a1 = f(0.5f)});
    EXPECT_EQ(prop(s, PropertyId::Opacity), quarndoc::Property(0.5f, quarndoc::Unit::NUMBER));
    call("quarnui_set_display", {.a0 = style, .a1 = 5});
    // For the enum and auto forms the test asks only whether the property is now set, not which
    // value it holds.
    EXPECT_TRUE(prop(s, PropertyId::Display).has_value());
    call("quarnui_set_width_auto", {.a0 = style});
    EXPECT_TRUE(prop(s, PropertyId::Width).has_value());
}

// Each export's own message, with nothing changed by the refused call.
TEST_F(ModUiExports, MisusesStopWithTheirMessages) {
    // A style is a live resource that isn't an element, while kNone names no resource at all. The
    // rows use one or the other, so both ways of not being an element are covered.
    const uint32_t style = call("quarnui_create_style", {.a0 = ctx.value}).v0_u32();
    const uint32_t a = create("quarnui_create_element", kRoot);
    // a and b are siblings under the root, so asking a to remove b names two real elements whose
    // relation is wrong. That sets this case apart from an id that isn't an element.
    const uint32_t b = create("quarnui_create_element", kRoot);
    plant(kText, "x");
    struct Row {
        const char* name;
        Args args;
        const char* message;
    };
    const std::string p = "Fatal error in mod - ";
    const Row rows[] = {
        {"quarnui_destroy_element",
         {.a0 = style, .a1 = a},
         "attempted to remove child from non-element or element not found in context"},
        {"quarnui_destroy_element", {.a0 = a, .a1 = b}, "attempted to remove child from wrong parent"},
        {"quarnui_set_text",
         {.a0 = kNone, .a1 = kText},
         "attempted to set text of non-element or element not found in context"},
        {"quarnui_set_text",
         {.a0 = style, .a1 = kText},
         "attempted to set text of non-element or element not found in context"},
        {"quarnui_get_input_value_u32",
         {.a0 = style},
         "attempted to get value of non-element or element not found in context"},
        {"quarnui_get_input_value_float",
         {.a0 = kNone},
         "attempted to get value of non-element or element not found in context"},
        {"quarnui_get_input_text",
         {.a0 = style},
         "attempted to get input text of non-element or element not found in context"},
        {"quarnui_set_input_value_u32",
         {.a0 = kNone},
         "attempted to set value of non-element or element not found in context"},
        {"quarnui_set_input_value_float",
         {.a0 = style},
         "attempted to set value of non-element or element not found in context"},
        {"quarnui_set_input_text",
         {.a0 = style, .a1 = kText},
         "attempted to set input text of non-element or element not found in context"},
        {"quarnui_register_callback",
         {.a0 = kNone},
         "attempted to register callback on non-element or element not found in context"},
        {"quarnui_set_nav_auto",
         {.a0 = style},
         "attempted to set navigation on non-element or element not found in context"},
        {"quarnui_set_nav_none",
         {.a0 = kNone},
         "attempted to set navigation on non-element or element not found in context"},
        {"quarnui_set_nav",
         {.a0 = a, .a1 = 0, .a2 = style},
         "attempted to set element navigation to non-element or target element not found in context"},
        {"quarnui_set_imageview_texture", {.a0 = style}, "attempted to set texture of non-element"},
        // The style setters send none through the lookup: context error 13.
        {"quarnui_set_width_auto", {.a0 = kNone}, "Failed to get a UI resource from the current open UI context."},
    };
    for (const Row& row : rows) {
        // The trace names the export, as rows share messages and the text alone wouldn't tell
        // which row failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fatal_of([&] { call(row.name, row.args); }), p + row.message);
    }
    // Both elements are still attached, so neither refused destroy call took anything out of the
    // tree before it stopped.
    EXPECT_EQ(root->get_children().size(), 2u);
}

// Faults 1 and 3: addresses outside the committed RDRAM, unterminated strings, huge counts and a
// style as the parent are refused before anything is built.
TEST_F(ModUiExports, BadGuestInputIsRefusedBeforeAnythingIsBuilt) {
    const uint32_t style = call("quarnui_create_style", {.a0 = ctx.value}).v0_u32();
    plant(kText, "text");
    // The label has no parent on purpose. Attached to the root, it would break the later checks
    // that the root has no children.
    const uint32_t label = create("quarnui_create_label", kNone, {.a2 = kText, .a3 = 0});
    // A string that runs to the end of the committed RDRAM with no NUL.
    const uint32_t end = 0x80000000u + uint32_t(quarn::rdram_committed_size);
    // The fill serves two rows. A string starting at end - 64 meets no NUL, and the array entry at
    // end - 4 reads as the pointer 0x61616161, as 'a' is 0x61. With all bytes equal, the byte
    // order within a word makes no difference, so a plain memset will do.
    std::memset(rdram + quarn::rdram_committed_size - 64, 'a', 64);
    struct Row {
        const char* what;
        const char* name;
        Args args;
        std::string message;
    };
    const std::string outside = " is outside RDRAM";
    // The rows leave a0 out, as the loop fills in the context. In the huge count row, 0x40000000
    // entries of 4 bytes make 4294967296 bytes, which is 2 to the power 32. In 32 bits that
    // product would wrap to 0 and look like an empty array, so the size has to be worked out in a
    // wider type.
    const Row rows[] = {
        {"string at 0", "quarnui_create_label", {.a1 = kRoot, .a2 = 0}, "a string at 0x00000000 (1 bytes)" + outside},
        {"low string",
         "quarnui_create_button",
         {.a1 = kRoot, .a2 = 0x1000},
         "a string at 0x00001000 (1 bytes)" + outside},
        {"string past RDRAM",
         "quarnui_create_label",
         {.a1 = kRoot, .a2 = end},
         "a string at 0xA0000000 (1 bytes)" + outside},
        {"unterminated", "quarnui_create_label", {.a1 = kRoot, .a2 = end - 64}, "the string at 0x9FFFFFC0 has no end"},
        {"huge radio count",
         "quarnui_create_labelradio",
         {.a1 = kRoot, .a2 = kArray, .a3 = 0x40000000u},
         "a string array at 0x80101000 (4294967296 bytes)" + outside},
        {"radio entry outside",
         "quarnui_create_labelradio",
         {.a1 = kRoot, .a2 = end - 4, .a3 = 1},
         "a string at 0x61616161 (1 bytes)" + outside},
        {"style as parent",
         "quarnui_create_element",
         {.a1 = style},
         "attempted to create an element under a non-element parent"},
        {"style as image parent",
         "quarnui_create_imageview",
         {.a1 = style},
         "attempted to create an element under a non-element parent"},
        // A label's next text would destroy the child's document element.
        {"label as parent",
         "quarnui_create_element",
         {.a1 = label},
         "attempted to create an element under a text element"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The table is const, so the context goes into a copy of the row's arguments.
        Args args = row.args;
        args.a0 = ctx.value;
        EXPECT_EQ(fatal_of([&] { call(row.name, args); }), "Fatal error in mod - " + row.message);
    }
    // Had an export built its element first and checked its input afterwards, the refused call
    // would have left a child here.
    EXPECT_TRUE(root->get_children().empty());
    // A colour and a stack word outside RDRAM.
    EXPECT_EQ(fatal_of([&] { call("quarnui_set_color", {.a0 = kRoot, .a1 = end - 2}); }),
              "Fatal error in mod - a colour at 0x9FFFFFFE (4 bytes)" + outside);
    // sp itself is inside RDRAM, but the slider's first stack argument, at sp + 16, is exactly the
    // first address outside it. Addresses are sign-extended because the guest's registers are 64
    // bits wide: 0x9FFFFFF0 is held as 0xFFFFFFFF9FFFFFF0.
    cpu.gpr[29] = quarn::sign_extend(end - 16);
    EXPECT_EQ(fatal_of([&] {
                  // The function is taken from the table and its registers set by hand, gpr 4 and
                  // 5 being a0 and a1, so that it runs with the stack pointer chosen above.
                  GameFunction fn = quarn::overlays::get_base_export("quarnui_create_slider");
                  cpu.gpr[4] = ctx.value;
                  cpu.gpr[5] = quarn::sign_extend(kRoot);
                  fn(rdram, &cpu);
              }),
              "Fatal error in mod - a stack argument at 0xA0000000 (4 bytes)" + outside);
    // Checked again, because the slider call came after the first check.
    EXPECT_TRUE(root->get_children().empty());
}

TEST_F(ModUiExports, NonFiniteNumbersNeverReachLayout) {
    const uint32_t id = create("quarnui_create_element", kRoot);
    const std::string message = "Fatal error in mod - attempted to pass a number that is not finite";
    // NaN and the two infinities are each sent by three routes: a length in a1, a plain number in
    // a1, and the slider's maximum on the stack. A check that covered only one kind of argument
    // would miss the others.
    for (float bad : {NAN, INFINITY, -INFINITY}) {
        EXPECT_EQ(fatal_of([&] { call("quarnui_set_width", {.a0 = id, .a1 = f(bad), .a2 = 1}); }), message);
        EXPECT_EQ(fatal_of([&] { call("quarnui_set_opacity", {.a0 = id, .a1 = f(bad)}); }), message);
        EXPECT_EQ(fatal_of([&] {
                      create("quarnui_create_slider", kRoot, {.a3 = f(0.0f), .stack = {f(bad), f(1.0f), f(0.0f)}});
                  }),
                  message);
    }
    // The width was never set before, so any value here would have come from one of the refused
    // calls.
    EXPECT_FALSE(prop(element(id), PropertyId::Width).has_value());
    // The one child is the element made at the top. None of the three refused sliders was
    // attached.
    EXPECT_EQ(root->get_children().size(), 1u);
}

using ModUiExportsDeathTest = ModUiExports;

// The other tests catch the fatal stop inside the process through fatal_of. This one lets the stop
// run to its end in a child process, and so checks the exit status and the text printed on the way
// out. GoogleTest runs suites whose names end in DeathTest before the others, which is what the
// alias is for.
TEST_F(ModUiExportsDeathTest, MisusesEndTheProgramWithStatus1) {
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement, instead of going on from a fork of a process that may already have threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected output is a regular expression. The four backslashes in the source match a
    // single one in the printed path, and [0-9]+ stands for the line number, so edits to the API
    // source that move the call don't break the test.
    EXPECT_EXIT(
        die_with([&] { call("quarnui_set_text", {.a0 = kNone, .a1 = kText}); }), ::testing::ExitedWithCode(1),
        "Fatal error in mod - attempted to set text of non-element or element not found in context\n"
        "Exiting with exit status '1'\\. Function quarnui_set_text, at file quarnui\\\\src\\\\api\\\\ui_api:[0-9]+");
    // The parentheses in the message are escaped because they would otherwise form a group. The
    // call runs in the child process, so nothing it does reaches this test's own context.
    EXPECT_EXIT(die_with([&] { create("quarnui_create_label", kRoot, {.a2 = 0x10}); }), ::testing::ExitedWithCode(1),
                "Fatal error in mod - a string at 0x00000010 \\(1 bytes\\) is outside RDRAM\n");
}

} // namespace
