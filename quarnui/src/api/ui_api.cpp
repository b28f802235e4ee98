// The mod exports for contexts, styles, elements and widgets. An export does no UI work of its
// own: it decodes its guest arguments, resolves ids in the calling thread's open context and
// calls one UI core operation.
#include "quarnui/ui_api.h"

#include "guest_args.h"

#include "quarnui/element.h"
#include "quarnui/label_button.h"
#include "quarnui/ui_context.h"
#include "quarnui/ui_state.h"
#include "quarnui/value_widgets.h"

#include "quarn/heap.h"
#include "quarn/overlays.h"
#include "quarn/rdram.h"

#include <cmath>

namespace quarnui {

namespace api {

// The parent of a create export: none, the root of the context in a0, or an element of the open
// context. A style resource is refused, never used as an element, and so is a text element.
Element* resolve_parent(ContextId context, uint32_t parent) {
    // kNoneId and kRootId are reserved numbers, so both are sorted out before the id lookup. The
    // null pointer is a valid answer here: the create exports hand it on as the parent.
    if (parent == kNoneId) return nullptr;
    // Only this case uses the context argument. Any other id is looked up in the thread's open
    // context, whatever context the mod named in a0.
    if (parent == kRootId) return context.get_root_element();
    Style* style = ResourceId{parent}.operator->();
    // The static_cast below is unchecked, so this test has to come before it.
    if (!style->is_element())
        mod_fatal("quarnui\\src\\api\\ui_api", __LINE__, "resolve_parent",
                  "Fatal error in mod - attempted to create an element under a non-element parent");
    // A text element's next text replaces its document children, which would leave a child
    // resource pointing at a destroyed document element.
    Element* element = static_cast<Element*>(style);
    if (element->can_set_text())
        mod_fatal("quarnui\\src\\api\\ui_api", __LINE__, "resolve_parent",
                  "Fatal error in mod - attempted to create an element under a text element");
    return element;
}

} // namespace api

namespace {

using namespace api;

constexpr const char* kSource = "quarnui\\src\\api\\ui_api";

// A macro so that __LINE__ and __func__ name the place of use in the error report. The prefix is
// joined by literal concatenation, so the message must be a string literal.
#define MOD_FATAL(message) mod_fatal(kSource, __LINE__, __func__, "Fatal error in mod - " message)

// The index counts arguments, not registers: 0 to 3 are a0-a3, and 4 is already the word at sp +
// 16 on the guest stack.
uint32_t a(uint8_t* rdram, CpuContext* ctx, int n) { return arg_u32(rdram, ctx, n); }

// A float a mod gives for a length or a value: non-finite numbers never reach layout.
float finite_arg(uint8_t* rdram, CpuContext* ctx, int n) {
    // The mod's float arrives as the bits of an argument word, so any pattern is possible, NaN and
    // the infinities included. A failure is reported under the name finite_arg, not under the
    // export that asked for the number.
    const float value = arg_f32(rdram, ctx, n);
    if (!std::isfinite(value)) MOD_FATAL("attempted to pass a number that is not finite");
    return value;
}

// The argument is the guest address of four colour bytes, not a packed colour. The bytes fill
// Color in address order: FF 80 00 FF becomes Color{255, 128, 0, 255}.
Color read_color(const uint8_t* rdram, uint32_t address) {
    // One check covers all four loads, and it also ensures that address + 3 cannot wrap.
    check_guest_range(address, 4, "a colour");
    return Color{quarn::load_u8(rdram, address), quarn::load_u8(rdram, address + 1), quarn::load_u8(rdram, address + 2),
                 quarn::load_u8(rdram, address + 3)};
}

// The target of an export other than a create: the root of the open context or a lookup in it.
Style* resolve_target(uint32_t id) {
    // The root here is that of the open context, whereas resolve_parent takes the root of the
    // context it is given. kNoneId has no case of its own and goes to the lookup; resolve_element
    // filters it out beforehand.
    if (id == kRootId) return get_current_context().get_root_element();
    return ResourceId{id}.operator->();
}

// The element an export needs; none, a style or a stale id stops with the export's message.
Element* resolve_element(uint32_t id, const char* function, int line, const char* message) {
    // Tested before the lookup so that kNoneId gets the export's own message. The function name
    // and line are parameters because __func__ and __LINE__ written here would name this helper.
    if (id == kNoneId) mod_fatal(kSource, line, function, message);
    Style* style = resolve_target(id);
    // The lookup also finds style resources, and the cast below holds only for elements.
    if (!style->is_element()) mod_fatal(kSource, line, function, message);
    return static_cast<Element*>(style);
}
// Expands inside the export, so __func__ and __LINE__ are those of the export. The message must be
// a string literal.
#define ELEMENT_OR_FATAL(id, message) resolve_element(id, __func__, __LINE__, "Fatal error in mod - " message)

// The common end of the simple create exports: build a T under the parent, then leave its id in
// v0. The radio and slider exports do these steps themselves because they fill in the widget
// between the two.
template <typename T, typename... Args>
void create_into(CpuContext* ctx, ContextId context, Element* parent, Args&&... args) {
    T* element = context.create_element<T>(parent, std::forward<Args>(args)...);
    set_result_u32(ctx, element->get_resource_id().value);
}

// ---- Contexts ----

void quarnui_create_context(uint8_t*, CpuContext* ctx) { set_result_u32(ctx, create_context().value); }
// Opening comes before any export that looks up an id, since those lookups work in the thread's
// open context. The create exports name their context in a0, yet need the open one too when the
// parent is an ordinary id.
void quarnui_open_context(uint8_t* rdram, CpuContext* ctx) { ContextId{a(rdram, ctx, 0)}.open(); }
void quarnui_close_context(uint8_t* rdram, CpuContext* ctx) { ContextId{a(rdram, ctx, 0)}.close(); }
// Answers with the reserved number without reading a0 or looking anything up, so the result is the
// same for every context. Which root it means is settled when it is used: resolve_parent takes the
// context in a0, resolve_target the open one.
void quarnui_context_root(uint8_t*, CpuContext* ctx) { set_result_u32(ctx, kRootId); }
void quarnui_show_context(uint8_t* rdram, CpuContext* ctx) { show_context(ContextId{a(rdram, ctx, 0)}); }
void quarnui_hide_context(uint8_t* rdram, CpuContext* ctx) { hide_context(ContextId{a(rdram, ctx, 0)}); }
void quarnui_set_context_captures_input(uint8_t* rdram, CpuContext* ctx) {
    // Any non-zero word counts as true, so 2 turns capturing on just as 1 does.
    ContextId{a(rdram, ctx, 0)}.set_captures_input(a(rdram, ctx, 1) != 0);
}
void quarnui_set_context_captures_mouse(uint8_t* rdram, CpuContext* ctx) {
    ContextId{a(rdram, ctx, 0)}.set_captures_mouse(a(rdram, ctx, 1) != 0);
}

// ---- Creating ----

void quarnui_create_style(uint8_t* rdram, CpuContext* ctx) {
    // A style takes no parent. Its id works as the target of the style setters, but resolve_parent
    // and resolve_element refuse it.
    set_result_u32(ctx, ContextId{a(rdram, ctx, 0)}.create_style()->get_resource_id().value);
}

void quarnui_create_element(uint8_t* rdram, CpuContext* ctx) {
    ContextId context{a(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, a(rdram, ctx, 1));
    // The tag is built as a std::string because create_into deduces its argument types and would
    // otherwise forward a character array.
    create_into<Element>(ctx, context, parent, 0u, std::string("div"), false);
}

void quarnui_create_button(uint8_t* rdram, CpuContext* ctx) {
    ContextId context{a(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, a(rdram, ctx, 1));
    // The parent and the text are both settled before the button is created, so a bad id or string
    // stops the program with nothing built.
    const std::string text = read_guest_string(rdram, a(rdram, ctx, 2));
    create_into<Button>(ctx, context, parent, text, ButtonStyle(a(rdram, ctx, 3)), 72);
}

void quarnui_create_label(uint8_t* rdram, CpuContext* ctx) {
    ContextId context{a(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, a(rdram, ctx, 1));
    const std::string text = read_guest_string(rdram, a(rdram, ctx, 2));
    create_into<Label>(ctx, context, parent, text, LabelStyle(a(rdram, ctx, 3)));
}

void quarnui_create_textinput(uint8_t* rdram, CpuContext* ctx) {
    ContextId context{a(rdram, ctx, 0)};
    // The flag is the only difference from quarnui_create_passwordinput, which passes false.
    create_into<TextInput>(ctx, context, resolve_parent(context, a(rdram, ctx, 1)), true);
}

void quarnui_create_passwordinput(uint8_t* rdram, CpuContext* ctx) {
    ContextId context{a(rdram, ctx, 0)};
    create_into<TextInput>(ctx, context, resolve_parent(context, a(rdram, ctx, 1)), false);
}

void quarnui_create_labelradio(uint8_t* rdram, CpuContext* ctx) {
    ContextId context{a(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, a(rdram, ctx, 1));
    // Every string is read before the group exists, so a bad entry stops the program with
    // nothing built.
    std::vector<std::string> texts;
    // Two levels of guest memory: a2 points at a3 words, and each word is the address of one
    // string. A count of 3 reads 12 bytes of addresses and then three strings, each with its own
    // range check.
    for (uint32_t address : read_guest_words(rdram, a(rdram, ctx, 2), a(rdram, ctx, 3)))
        texts.push_back(read_guest_string(rdram, address));
    Radio* radio = context.create_element<Radio>(parent);
    // Options are added in array order, so entry 0 of the mod's array is the first option. A count
    // of 0 leaves a group without options.
    for (const std::string& text : texts) radio->add_option(text);
    set_result_u32(ctx, radio->get_resource_id().value);
}

void quarnui_create_slider(uint8_t* rdram, CpuContext* ctx) {
    ContextId context{a(rdram, ctx, 0)};
    Element* parent = resolve_parent(context, a(rdram, ctx, 1));
    const SliderType type = SliderType(a(rdram, ctx, 2));
    // The minimum is the last register argument, a3. The maximum, step and value are the stack
    // words at sp + 16, sp + 20 and sp + 24. All four are checked before the slider exists.
    const float min = finite_arg(rdram, ctx, 3), max = finite_arg(rdram, ctx, 4);
    const float step = finite_arg(rdram, ctx, 5), value = finite_arg(rdram, ctx, 6);
    Slider* slider = context.create_element<Slider>(parent, type);
    slider->set_min_value(min);
    slider->set_max_value(max);
    slider->set_step_value(step);
    // Set last, so that the slider already has its limits and step when it receives the value.
    slider->set_value(value);
    set_result_u32(ctx, slider->get_resource_id().value);
}

void quarnui_destroy_element(uint8_t* rdram, CpuContext* ctx) {
    const uint32_t parent_id = a(rdram, ctx, 0);
    // The mod names the parent in a0 and the child in a1. kRootId works as the parent, so children
    // of the open context's root can be removed as well.
    Style* parent = resolve_target(parent_id);
    if (!parent->is_element()) MOD_FATAL("attempted to remove child from non-element or element not found in context");
    // The child id is passed on without a lookup here; a false result from remove_child is what
    // reports a child that does not belong to this parent.
    if (!static_cast<Element*>(parent)->remove_child(ResourceId{a(rdram, ctx, 1)}, true))
        MOD_FATAL("attempted to remove child from wrong parent");
}

// ---- Style setters: a0 the target (a style or an element), then the value arguments ----

#define ENUM_SETTER(property, type)                                                                                    \
    void quarnui_set_##property(uint8_t* rdram, CpuContext* ctx) {                                                     \
        Style* target = resolve_target(a(rdram, ctx, 0));                                                              \
        target->set_##property(type(a(rdram, ctx, 1)));                                                                \
    }
// The number is in a1 as float bits and the unit in a2. For example, a1 = 0x41480000 is 12.5, and
// a2 says in which unit. Unlike the float setters, each length needs both arguments.
#define LENGTH_SETTER(property)                                                                                        \
    void quarnui_set_##property(uint8_t* rdram, CpuContext* ctx) {                                                     \
        Style* target = resolve_target(a(rdram, ctx, 0));                                                              \
        target->set_##property(finite_arg(rdram, ctx, 1), Unit(a(rdram, ctx, 2)));                                     \
    }
// Only finiteness is checked here; the number goes to the setter as given, with no range applied.
#define FLOAT_SETTER(property)                                                                                         \
    void quarnui_set_##property(uint8_t* rdram, CpuContext* ctx) {                                                     \
        Style* target = resolve_target(a(rdram, ctx, 0));                                                              \
        target->set_##property(finite_arg(rdram, ctx, 1));                                                             \
    }
// Here a1 is a guest address, see read_color. The colour is read in full before the setter runs,
// so a bad address leaves the target unchanged.
#define COLOR_SETTER(property)                                                                                         \
    void quarnui_set_##property(uint8_t* rdram, CpuContext* ctx) {                                                     \
        Style* target = resolve_target(a(rdram, ctx, 0));                                                              \
        target->set_##property(read_color(rdram, a(rdram, ctx, 1)));                                                   \
    }
// Takes no value argument. The property name carries the _auto ending, so AUTO_SETTER(width_auto)
// makes quarnui_set_width_auto, which calls set_width_auto().
#define AUTO_SETTER(property)                                                                                          \
    void quarnui_set_##property(uint8_t* rdram, CpuContext* ctx) { resolve_target(a(rdram, ctx, 0))->set_##property(); }

// Each line below defines one export. The property is pasted into both names, so this one defines
// quarnui_set_visibility, which calls set_visibility(Visibility(a1)); the name must therefore
// match a Style method. The setters belong to Style, which is why styles and elements are both
// accepted with no is_element test. A new line here also needs its EXPORT entry in kExports.
ENUM_SETTER(visibility, Visibility)
ENUM_SETTER(position, Position)
ENUM_SETTER(cursor, Cursor)
ENUM_SETTER(display, Display)
ENUM_SETTER(justify_content, JustifyContent)
ENUM_SETTER(flex_direction, FlexDirection)
ENUM_SETTER(align_items, AlignItems)
ENUM_SETTER(overflow, Overflow)
ENUM_SETTER(overflow_x, Overflow)
ENUM_SETTER(overflow_y, Overflow)
ENUM_SETTER(font_style, FontStyle)
ENUM_SETTER(font_weight, uint32_t)
ENUM_SETTER(text_align, TextAlign)
ENUM_SETTER(drag, Drag)
ENUM_SETTER(tab_index, TabIndex)

LENGTH_SETTER(left)
LENGTH_SETTER(top)
LENGTH_SETTER(right)
LENGTH_SETTER(bottom)
LENGTH_SETTER(width)
LENGTH_SETTER(height)
LENGTH_SETTER(min_width)
LENGTH_SETTER(min_height)
LENGTH_SETTER(max_width)
LENGTH_SETTER(max_height)
LENGTH_SETTER(padding)
LENGTH_SETTER(padding_left)
LENGTH_SETTER(padding_top)
LENGTH_SETTER(padding_right)
LENGTH_SETTER(padding_bottom)
LENGTH_SETTER(margin)
LENGTH_SETTER(margin_left)
LENGTH_SETTER(margin_top)
LENGTH_SETTER(margin_right)
LENGTH_SETTER(margin_bottom)
LENGTH_SETTER(border_width)
LENGTH_SETTER(border_left_width)
LENGTH_SETTER(border_top_width)
LENGTH_SETTER(border_right_width)
LENGTH_SETTER(border_bottom_width)
LENGTH_SETTER(border_radius)
LENGTH_SETTER(border_top_left_radius)
LENGTH_SETTER(border_top_right_radius)
LENGTH_SETTER(border_bottom_left_radius)
LENGTH_SETTER(border_bottom_right_radius)
LENGTH_SETTER(flex_basis)
LENGTH_SETTER(font_size)
LENGTH_SETTER(letter_spacing)
LENGTH_SETTER(line_height)
LENGTH_SETTER(gap)
LENGTH_SETTER(row_gap)
LENGTH_SETTER(column_gap)

FLOAT_SETTER(opacity)
FLOAT_SETTER(flex_grow)
FLOAT_SETTER(flex_shrink)

COLOR_SETTER(background_color)
COLOR_SETTER(border_color)
COLOR_SETTER(border_left_color)
COLOR_SETTER(border_top_color)
COLOR_SETTER(border_right_color)
COLOR_SETTER(border_bottom_color)
COLOR_SETTER(color)

AUTO_SETTER(width_auto)
AUTO_SETTER(height_auto)
AUTO_SETTER(margin_auto)
AUTO_SETTER(margin_left_auto)
AUTO_SETTER(margin_top_auto)
AUTO_SETTER(margin_right_auto)
AUTO_SETTER(margin_bottom_auto)
AUTO_SETTER(flex_basis_auto)

// ---- Text and input values ----

void quarnui_set_text(uint8_t* rdram, CpuContext* ctx) {
    // The target is resolved before the string is read, so when both are bad the report is about
    // the target.
    Element* element =
        ELEMENT_OR_FATAL(a(rdram, ctx, 0), "attempted to set text of non-element or element not found in context");
    element->set_text(read_guest_string(rdram, a(rdram, ctx, 1)));
}

void quarnui_get_input_value_u32(uint8_t* rdram, CpuContext* ctx) {
    Element* element =
        ELEMENT_OR_FATAL(a(rdram, ctx, 0), "attempted to get value of non-element or element not found in context");
    set_result_u32(ctx, element->get_input_value_u32());
}

void quarnui_get_input_value_float(uint8_t* rdram, CpuContext* ctx) {
    Element* element =
        ELEMENT_OR_FATAL(a(rdram, ctx, 0), "attempted to get value of non-element or element not found in context");
    // The result goes to f0, not v0, so the mod must declare this export as returning a float.
    set_result_f32(ctx, element->get_input_value_float());
}

// The text in a new block of the mod heap, which the mod frees; 0 in v0 when the heap has no
// block of that size (nothing is written then).
void quarnui_get_input_text(uint8_t* rdram, CpuContext* ctx) {
    Element* element = ELEMENT_OR_FATAL(a(rdram, ctx, 0),
                                        "attempted to get input text of non-element or element not found in context");
    // An empty text still gets a block of one byte holding the terminator, so a mod can tell it
    // apart from the 0 that means no block.
    const std::string text = element->get_input_text();
    // One byte is added for the terminator. The size test keeps that sum within 32 bits: a size of
    // 0xFFFFFFFF would otherwise wrap to a request for 0 bytes.
    const uint32_t address =
        text.size() < 0xFFFFFFFFu ? quarn::alloc(rdram, static_cast<uint32_t>(text.size() + 1)) : 0;
    if (address != 0) {
        // Bytes go through store_u8, the counterpart of the load_u8 used by read_guest_string, to
        // keep the guest's byte order. For "abc" the block has 4 bytes: the letters at offsets 0
        // to 2 and the terminator at 3.
        for (size_t i = 0; i < text.size(); ++i) quarn::store_u8(rdram, address + i, uint8_t(text[i]));
        quarn::store_u8(rdram, address + text.size(), 0);
    }
    set_result_u32(ctx, address);
}

void quarnui_set_input_value_u32(uint8_t* rdram, CpuContext* ctx) {
    Element* element =
        ELEMENT_OR_FATAL(a(rdram, ctx, 0), "attempted to set value of non-element or element not found in context");
    // The type inside the braces tells the two value setters apart: uint32_t here, float in
    // quarnui_set_input_value_float. The word is passed on as an integer even if the mod put float
    // bits in it.
    element->set_input_value(InputValue{a(rdram, ctx, 1)});
}

void quarnui_set_input_value_float(uint8_t* rdram, CpuContext* ctx) {
    Element* element =
        ELEMENT_OR_FATAL(a(rdram, ctx, 0), "attempted to set value of non-element or element not found in context");
    // Goes through finite_arg, so NaN or an infinity stops the program before the element is
    // touched.
    element->set_input_value(InputValue{finite_arg(rdram, ctx, 1)});
}

void quarnui_set_input_text(uint8_t* rdram, CpuContext* ctx) {
    Element* element = ELEMENT_OR_FATAL(a(rdram, ctx, 0),
                                        "attempted to set input text of non-element or element not found in context");
    element->set_input_text(read_guest_string(rdram, a(rdram, ctx, 1)));
}

// ---- Navigation and callbacks: the open context is required first (context error 5) ----

#define NAV_ELEMENT(id)                                                                                                \
    ELEMENT_OR_FATAL(id, "attempted to set navigation on non-element or element not found in context")

void quarnui_set_nav_auto(uint8_t* rdram, CpuContext* ctx) {
    // The result is dropped; the call is made for its check alone. Without it, kNoneId with no
    // open context would be reported as a navigation error, because resolve_element rejects that
    // id before it asks for the context.
    get_current_context();
    NAV_ELEMENT(a(rdram, ctx, 0))->set_nav_auto(NavDirection(a(rdram, ctx, 1)));
}

void quarnui_set_nav_none(uint8_t* rdram, CpuContext* ctx) {
    get_current_context();
    NAV_ELEMENT(a(rdram, ctx, 0))->set_nav_none(NavDirection(a(rdram, ctx, 1)));
}

void quarnui_set_nav(uint8_t* rdram, CpuContext* ctx) {
    get_current_context();
    Element* element = NAV_ELEMENT(a(rdram, ctx, 0));
    // The target is a2, after the direction in a1, and has its own message so the report tells
    // which of the two ids was wrong. kNoneId is refused here; removing navigation in a direction
    // is the job of quarnui_set_nav_none.
    Element* target = ELEMENT_OR_FATAL(
        a(rdram, ctx, 2), "attempted to set element navigation to non-element or target element not found in context");
    // Reached only when both ids are elements, so a bad target leaves the first element's
    // navigation as it was.
    element->set_nav(NavDirection(a(rdram, ctx, 1)), target);
}

void quarnui_register_callback(uint8_t* rdram, CpuContext* ctx) {
    // Unlike in the navigation exports the context is kept, because it is handed to the element
    // together with the callback.
    const ContextId context = get_current_context();
    Element* element = ELEMENT_OR_FATAL(
        a(rdram, ctx, 0), "attempted to register callback on non-element or element not found in context");
    // Both words are passed on as plain numbers; this export reads no guest memory through them.
    element->register_callback(context, a(rdram, ctx, 1), a(rdram, ctx, 2));
}

// One row of the export table. The name points at a string literal, so it stays valid for the
// whole run.
struct Export {
    const char* name;
    GameFunction function;
};

// The exported name is the function's own identifier turned into a string, so renaming a function
// also changes the name mods must ask for.
#define EXPORT(name)                                                                                                   \
    { #name, name }

// Defining an export function is not enough: only the functions listed here are registered by
// register_ui_exports.
const Export kExports[] = {
    EXPORT(quarnui_create_context),
    EXPORT(quarnui_open_context),
    EXPORT(quarnui_close_context),
    EXPORT(quarnui_context_root),
    EXPORT(quarnui_show_context),
    EXPORT(quarnui_hide_context),
    EXPORT(quarnui_set_context_captures_input),
    EXPORT(quarnui_set_context_captures_mouse),
    EXPORT(quarnui_create_style),
    EXPORT(quarnui_create_element),
    EXPORT(quarnui_destroy_element),
    EXPORT(quarnui_create_button),
    EXPORT(quarnui_create_label),
    EXPORT(quarnui_create_textinput),
    EXPORT(quarnui_create_passwordinput),
    EXPORT(quarnui_create_labelradio),
    EXPORT(quarnui_create_slider),
    EXPORT(quarnui_set_visibility),
    EXPORT(quarnui_set_position),
    EXPORT(quarnui_set_left),
    EXPORT(quarnui_set_top),
    EXPORT(quarnui_set_right),
    EXPORT(quarnui_set_bottom),
    EXPORT(quarnui_set_width),
    EXPORT(quarnui_set_width_auto),
    EXPORT(quarnui_set_height),
    EXPORT(quarnui_set_height_auto),
    EXPORT(quarnui_set_min_width),
    EXPORT(quarnui_set_min_height),
    EXPORT(quarnui_set_max_width),
    EXPORT(quarnui_set_max_height),
    EXPORT(quarnui_set_padding),
    EXPORT(quarnui_set_padding_left),
    EXPORT(quarnui_set_padding_top),
    EXPORT(quarnui_set_padding_right),
    EXPORT(quarnui_set_padding_bottom),
    EXPORT(quarnui_set_margin),
    EXPORT(quarnui_set_margin_left),
    EXPORT(quarnui_set_margin_top),
    EXPORT(quarnui_set_margin_right),
    EXPORT(quarnui_set_margin_bottom),
    EXPORT(quarnui_set_margin_auto),
    EXPORT(quarnui_set_margin_left_auto),
    EXPORT(quarnui_set_margin_top_auto),
    EXPORT(quarnui_set_margin_right_auto),
    EXPORT(quarnui_set_margin_bottom_auto),
    EXPORT(quarnui_set_border_width),
    EXPORT(quarnui_set_border_left_width),
    EXPORT(quarnui_set_border_top_width),
    EXPORT(quarnui_set_border_right_width),
    EXPORT(quarnui_set_border_bottom_width),
    EXPORT(quarnui_set_border_radius),
    EXPORT(quarnui_set_border_top_left_radius),
    EXPORT(quarnui_set_border_top_right_radius),
    EXPORT(quarnui_set_border_bottom_left_radius),
    EXPORT(quarnui_set_border_bottom_right_radius),
    EXPORT(quarnui_set_background_color),
    EXPORT(quarnui_set_border_color),
    EXPORT(quarnui_set_border_left_color),
    EXPORT(quarnui_set_border_top_color),
    EXPORT(quarnui_set_border_right_color),
    EXPORT(quarnui_set_border_bottom_color),
    EXPORT(quarnui_set_color),
    EXPORT(quarnui_set_cursor),
    EXPORT(quarnui_set_opacity),
    EXPORT(quarnui_set_display),
    EXPORT(quarnui_set_justify_content),
    EXPORT(quarnui_set_flex_grow),
    EXPORT(quarnui_set_flex_shrink),
    EXPORT(quarnui_set_flex_basis),
    EXPORT(quarnui_set_flex_basis_auto),
    EXPORT(quarnui_set_flex_direction),
    EXPORT(quarnui_set_align_items),
    EXPORT(quarnui_set_overflow),
    EXPORT(quarnui_set_overflow_x),
    EXPORT(quarnui_set_overflow_y),
    EXPORT(quarnui_set_font_size),
    EXPORT(quarnui_set_letter_spacing),
    EXPORT(quarnui_set_line_height),
    EXPORT(quarnui_set_font_style),
    EXPORT(quarnui_set_font_weight),
    EXPORT(quarnui_set_text_align),
    EXPORT(quarnui_set_gap),
    EXPORT(quarnui_set_row_gap),
    EXPORT(quarnui_set_column_gap),
    EXPORT(quarnui_set_drag),
    EXPORT(quarnui_set_tab_index),
    EXPORT(quarnui_set_text),
    EXPORT(quarnui_get_input_value_u32),
    EXPORT(quarnui_get_input_value_float),
    EXPORT(quarnui_get_input_text),
    EXPORT(quarnui_set_input_value_u32),
    EXPORT(quarnui_set_input_value_float),
    EXPORT(quarnui_set_input_text),
    EXPORT(quarnui_set_nav_auto),
    EXPORT(quarnui_set_nav_none),
    EXPORT(quarnui_set_nav),
    EXPORT(quarnui_register_callback),
};
// Catches a row dropped or added by accident: with one entry deleted the size is 97 and the build
// stops. It counts rows only, so a function that was never listed, or one listed twice in place of
// another, goes unnoticed. Change the number together with the table.
static_assert(std::size(kExports) == 98);

} // namespace

void register_ui_exports() {
    // The name and function are handed over in table order, one call for each row.
    for (const Export& e : kExports) quarn::overlays::register_base_export(e.name, e.function);
    // The image exports are not rows of kExports and so are not part of the 98. Registering them
    // here means that one call sets up both groups.
    register_ui_image_exports();
}

} // namespace quarnui
